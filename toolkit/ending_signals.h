// The signals that ask a program to end (SIGTERM at logout or shutdown, SIGINT from Ctrl+C in the
// starting terminal, SIGHUP when that terminal closes, SIGQUIT) end this one the way closing its
// main window does, so the work files of running workers are removed; then the process ends as
// killed by that signal, so whoever started it sees the usual status.
//
// The signals are blocked in every thread and taken by a thread of their own (signalfd), which
// hands the first one to the event loop: all the usual work is done there, on the GUI thread. When
// the GUI thread has not done it a moment later (it is stuck: in the toolkit, say, on a thread it
// cannot get), the signal thread removes the files it was given itself and ends the process with
// the signal's status, so the program ends within a second whatever the GUI thread does. A second
// ending signal ends it at once the same way. Whichever thread ends the process, the program's
// last words are said first (what it could not finish: history records not written, say). A
// signal that was ignored when the program started (a background job's SIGINT, SIGHUP under
// nohup) stays ignored.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace toolkit {

class EndingSignals {
 public:
  // Blocks the ending signals in the calling thread, so every thread made later has them blocked
  // too, and starts the signal thread. Create it first thing in the program, on the thread that
  // becomes the GUI thread, before any other thread exists, and only one at a time.
  EndingSignals();
  // Stops the signal thread and puts back the mask and the dispositions it replaced.
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // From now on the first ending signal runs `end` on the GUI thread, in the event loop. Call once
  // the application object exists; what watches goes with it.
  void Watch(std::function<void()> end);

  // The files the signal thread removes itself when the GUI thread has not ended the program in
  // time: the work files of the workers that have not reported, in the form AbandonFilesForExit
  // takes. Copied into room kept from the start, so the signal thread needs no memory for them.
  // Call on the GUI thread whenever they change.
  void KeepFilesToRemove(const std::vector<std::string>& files);

  // Said just before an ending signal ends the process, on whichever thread ends it (the signal
  // thread's deadline included): what the ending leaves undone, on stderr. It must not wait on the
  // GUI thread or need anything the GUI thread may destroy. Call on the GUI thread; it replaces
  // the one before.
  void SetLastWords(std::function<void()> lastWords);

  // The first ending signal received, 0 while there was none.
  int Received() const;

  // After an ending signal, how long the GUI thread may still take before it ends the process
  // itself (RaiseIfReceived), before the signal thread would; zero once that is past. Without a
  // signal, the longest there is.
  std::chrono::milliseconds TimeLeft() const;

  // When an ending signal was received: says the last words and ends the process as that signal
  // ends it by default, without a core file (the clean ending has already run). Returns only when
  // none was.
  void RaiseIfReceived() const;

 private:
  struct Shared;  // what the signal thread shares with the GUI thread

  void ReadSignals();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::function<void()> end_;
  std::vector<int> caught_;  // the signals blocked and handled here
};

}  // namespace toolkit
