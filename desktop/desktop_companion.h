// What the desktop learns about a run: the machine stays awake while it runs, the taskbar shows
// its progress, and a long run that ends while the user looks elsewhere leaves a notice that
// brings the main window back. It follows the run's owner as one of its listeners from start-up;
// ending the companion (at program end) releases everything it holds.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "desktop/bus_names.h"
#include "desktop/desktop_notice.h"
#include "desktop/launcher_progress.h"
#include "desktop/sleep_inhibitor.h"
#include "core/measuring_core.h"
#include "run/run_listener.h"

namespace desktop {

class DesktopCompanion : public QObject, private run::RunListener {
  Q_OBJECT

 public:
  // mainWindow is the window a notice brings back and whose activity decides whether a notice is
  // needed. callTimeoutMs bounds every bus call that waits for an answer.
  explicit DesktopCompanion(QWidget* mainWindow, QObject* parent = nullptr,
                            int callTimeoutMs = bus::kCallTimeoutMs);
  ~DesktopCompanion() override;

  SleepInhibitor::State Inhibition() const { return inhibitor_.CurrentState(); }

  // Follows the runs of `core`'s owner, as one of its listeners until the companion ends.
  void Follow(core::MeasuringCore& core);

 public slots:
  // The first worker of a run started.
  void OnRunStarted();
  // fraction: 0..1, all running rows together. Ignored outside a run.
  void OnRunProgress(double fraction);
  // The last worker of the run ended; stopped when the user stopped the run.
  void OnRunEnded(int reports, qint64 elapsedMs, bool stopped);

 private:
  QString PortalWindowId() const;
  bool UserIsAtTheProgram() const;

  void RunBegan() override { OnRunStarted(); }
  void RowEnded(int number, run::RowEnd how, bool runEnded) override;
  void RunTicked() override;
  void BringBackMainWindow(const QString& activationToken);

  QPointer<QWidget> mainWindow_;
  run::RunOwner* owner_ = nullptr;
  bool running_ = false;
  SleepInhibitor inhibitor_;
  LauncherProgress launcher_;
  DesktopNotice notice_;
  // Last: ends first, so the owner tells nothing to a companion half gone.
  core::Listening following_;
};

}  // namespace desktop
