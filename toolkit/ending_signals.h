// The signals that ask a program to end (SIGTERM at logout or shutdown, SIGINT from Ctrl+C in the
// starting terminal, SIGHUP when that terminal closes, SIGQUIT) end this one the way closing its
// main window does, so the work files of running workers are removed; then the process ends as
// killed by that signal, so whoever started it sees the usual status.
//
// The handler only writes the signal's number to a pipe, which the event loop watches; all the
// work is done there, on the GUI thread. A signal that was ignored when the program started (a
// background job's SIGINT, SIGHUP under nohup) stays ignored. Each handler is reset at its first
// delivery, so a second signal of the same kind ends the process at once should the clean
// ending itself hang.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace platform {

class EndingSignals final : public QObject {
  Q_OBJECT

 public:
  // Catches the ending signals; `end` runs on the GUI thread, in the event loop, at the first
  // one. Create it on the GUI thread, once the application object exists, and only one at a time.
  explicit EndingSignals(std::function<void()> end);
  // Puts back the dispositions it replaced.
  ~EndingSignals() override;
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // The first ending signal the event loop has seen, 0 while there was none.
  int Received() const { return received_; }

  // When an ending signal was received: ends the process as that signal ends it by default,
  // without a core file (the clean ending has already run). Returns only when none was.
  void RaiseIfReceived() const;

 private:
  void ReadSignals();

  std::function<void()> end_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<int> caught_;  // the signals whose handler is installed
  int received_ = 0;
};

}  // namespace platform
