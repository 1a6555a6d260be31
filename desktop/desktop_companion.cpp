#include "desktop/desktop_companion.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "desktop/session_bus.h"
#include "run/notice_policy.h"
#include "run/run_owner.h"
#include "wording/run_status_text.h"

namespace desktop {

DesktopCompanion::DesktopCompanion(QWidget* mainWindow, QObject* parent, int callTimeoutMs)
    : QObject(parent),
      mainWindow_(mainWindow),
      inhibitor_(callTimeoutMs),
      launcher_(QGuiApplication::desktopFileName()),
      notice_(QCoreApplication::applicationName(), QStringLiteral("korvalo"), QGuiApplication::desktopFileName(),
              nullptr, callTimeoutMs) {
  connect(&notice_, &DesktopNotice::Activated, this, &DesktopCompanion::BringBackMainWindow);
  // Qt starts its bus thread at the first use of a bus and waits for it for ever when the thread
  // cannot be made (an address-space limit, say): so the bus is first used here, once the event
  // loop runs and before any run, while a thread can still be had, not at the start of a run.
  QTimer::singleShot(0, this, [] { static_cast<void>(SessionBus()); });
}

// The members' own ends release the inhibition and clear the taskbar progress.
DesktopCompanion::~DesktopCompanion() = default;

void DesktopCompanion::Follow(core::MeasuringCore& core) {
  following_.End();
  owner_ = &core.Owner();
  following_ = core.Listen(*this);
}

void DesktopCompanion::RunTicked() {
  if (owner_->Watch().Running()) OnRunProgress(owner_->Watch().Fraction());
}

void DesktopCompanion::RowEnded(int /*number*/, run::RowEnd /*how*/, bool runEnded) {
  const run::RunWatch& watch = owner_->Watch();
  OnRunProgress(watch.Fraction());
  if (runEnded) OnRunEnded(watch.Reports(), watch.ElapsedMs(owner_->NowMs()), watch.Stopped());
}

void DesktopCompanion::OnRunStarted() {
  running_ = true;
  inhibitor_.Acquire(PortalWindowId());
  launcher_.Show(0.0);
}

// Only between a run's start and its end: a refresh on either side of them would show a progress
// that nothing clears, or move it back.
void DesktopCompanion::OnRunProgress(double fraction) {
  if (running_) launcher_.Show(fraction);
}

void DesktopCompanion::OnRunEnded(int reports, qint64 elapsedMs, bool stopped) {
  running_ = false;
  inhibitor_.Release();
  launcher_.Clear();
  if (!run::WorthANotice(elapsedMs, stopped) || UserIsAtTheProgram()) return;
  notice_.Show(QString::fromStdString(wording::NoticeSummary(reports)),
               QString::fromStdString(wording::NoticeBody(elapsedMs)));
}

QString DesktopCompanion::PortalWindowId() const {
  // The portal knows X11 windows by id; other window systems need an exported handle, which an
  // inhibition can do without.
  if (mainWindow_ == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return QString();
  const QWindow* window = mainWindow_->window()->windowHandle();
  if (window == nullptr) return QString();
  return QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
}

bool DesktopCompanion::UserIsAtTheProgram() const {
  // The main window, or one of the program's dialogs in front of it.
  return QApplication::activeWindow() != nullptr;
}

void DesktopCompanion::BringBackMainWindow(const QString& activationToken) {
  if (mainWindow_ == nullptr) return;
  QWidget* window = mainWindow_->window();
  // Wayland desktops let a window come forward only with the token the notice handed over.
  if (!activationToken.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace desktop
