// The run's progress on the program's taskbar button or dock icon, told to the desktop with the
// launcher entry's Update signal on the session bus. Sending a signal never waits; without a bus
// nothing is sent.
#pragma once

#include <QString>

namespace desktop {

class LauncherProgress {
 public:
  // desktopEntry: the desktop file's name without ".desktop", e.g. "org.example.Program". With an
  // empty name nothing is ever sent.
  explicit LauncherProgress(const QString& desktopEntry);
  ~LauncherProgress();  // clears a shown progress
  LauncherProgress(const LauncherProgress&) = delete;
  LauncherProgress& operator=(const LauncherProgress&) = delete;

  // Shows fraction (clamped to 0..1). Sends only when the shown tenth of a percent changes, so
  // a refresh that moved nothing costs nothing on the bus.
  void Show(double fraction);
  // Hides the progress, if shown.
  void Clear();

  bool Shown() const { return shown_; }

 private:
  void Send(double progress, bool visible) const;

  QString appUri_;
  bool shown_ = false;
  int shownPermille_ = -1;
};

}  // namespace desktop
