/*
 * Reports a progress fraction to the desktop's launcher entry as an Update signal on the session
 * bus, addressed by an application URI built once from the desktop entry name. Show and Clear keep
 * the last value sent in shown_ and shownPermille_, so a repeated value or a Clear with nothing
 * shown sends nothing. Send drops the signal when there is no URI or no connected bus.
 */
#include "desktop/launcher_progress.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "desktop/bus_names.h"
#include "desktop/session_bus.h"

namespace desktop {


LauncherProgress::LauncherProgress(const QString& desktopEntry)
    : appUri_(desktopEntry.isEmpty() ? QString()
                                     : QStringLiteral("application://%1.desktop").arg(desktopEntry)) {}

LauncherProgress::~LauncherProgress() {
  if (!QCoreApplication::closingDown()) Clear();
}

void LauncherProgress::Show(double fraction) {
  const double progress = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  // For example, 0.12345 becomes 123 permille and is sent as 0.123. NaN and infinities show as 0.
  const int permille = static_cast<int>(std::lround(progress * 1000.0));
  if (shown_ && permille == shownPermille_) return;
  shown_ = true;
  shownPermille_ = permille;
  Send(permille / 1000.0, true);
}

void LauncherProgress::Clear() {
  if (!shown_) return;
  shown_ = false;
  shownPermille_ = -1;
  Send(0.0, false);
}

void LauncherProgress::Send(double progress, bool visible) const {
  if (appUri_.isEmpty()) return;
  QDBusConnection bus = SessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage update = QDBusMessage::createSignal(bus::kLauncherEntryPath, bus::kLauncherEntryInterface, QStringLiteral("Update"));
  update << appUri_
         << QVariantMap{{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), visible}};
  bus.send(update);
}

}  // namespace desktop
