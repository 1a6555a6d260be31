#include "desktop/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "desktop/bus_names.h"
#include "desktop/session_bus.h"

namespace desktop {

namespace {
constexpr auto kService = bus::kNotificationsService;
constexpr auto kPath = bus::kNotificationsPath;
constexpr auto kInterface = bus::kNotificationsInterface;
constexpr auto kDefaultAction = bus::kNotificationDefaultAction;
}  // namespace

DesktopNotice::DesktopNotice(const QString& appName, const QString& iconName, const QString& desktopEntry,
                             QObject* parent, int callTimeoutMs)
    : QObject(parent),
      appName_(appName),
      iconName_(iconName),
      desktopEntry_(desktopEntry),
      callTimeoutMs_(callTimeoutMs) {}

void DesktopNotice::Show(const QString& summary, const QString& body) {
  QDBusConnection session = SessionBus();
  if (!session.isConnected()) return;
  Listen();

  QVariantMap hints;
  if (!desktopEntry_.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The default action is the notice's body being clicked; its label is for servers that show it.
  call << appName_ << shownId_ << iconName_ << summary << body
       << QStringList{QString::fromLatin1(kDefaultAction), QStringLiteral("表示")} << hints << -1;
  // The answer comes in order with the service's signals (a watcher would deliver it later), so a
  // notice closed right after it was replaced is seen as closed.
  session.callWithCallback(call, this, SLOT(OnShown(uint)), callTimeoutMs_);
}

void DesktopNotice::OnShown(uint id) { shownId_ = id; }

void DesktopNotice::Listen() {
  if (listening_) return;
  listening_ = true;
  // Any sender: naming the service would make the connection look up its owner and wait.
  QDBusConnection session = SessionBus();
  session.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
              SLOT(OnActionInvoked(uint, QString)));
  session.connect(QString(), kPath, kInterface, QStringLiteral("ActivationToken"), this,
              SLOT(OnActivationToken(uint, QString)));
  session.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
              SLOT(OnClosed(uint, uint)));
}

void DesktopNotice::OnActivationToken(uint id, const QString& token) {
  if (id != 0 && id == shownId_) activationToken_ = token;
}

void DesktopNotice::OnActionInvoked(uint id, const QString& actionKey) {
  if (id == 0 || id != shownId_ || actionKey != QLatin1String(kDefaultAction)) return;
  emit Activated(std::exchange(activationToken_, QString()));
}

void DesktopNotice::OnClosed(uint id, uint /*reason*/) {
  if (id == 0 || id != shownId_) return;
  shownId_ = 0;
  activationToken_.clear();
}

}  // namespace desktop
