// The signals that ask a program without a window to end (SIGINT from Ctrl+C, SIGTERM, SIGHUP
// when its terminal goes): taken by a thread of their own, so the program stops its run in its
// own loop, which asks for the first (Received); a second ends the process at once, after
// removing the work files it was given, with the status 128 + the signal's number. A signal that
// was ignored when the program started (a background job's SIGINT, SIGHUP under nohup) stays
// ignored.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sys {

class StopSignals {
 public:
  // Blocks the signals in the calling thread, so every thread made later has them blocked too,
  // and starts the signal thread. Create it first thing, before any other thread exists.
  StopSignals();
  // Stops the signal thread and puts back the mask it replaced.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The files a second signal removes (as AbandonFilesForExit does) before it ends the process:
  // the work files of the workers still running. Call whenever they change.
  void KeepFilesToRemove(const std::vector<std::string>& files);
  // The first signal received, 0 while there was none.
  int Received() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// The exit status of a program that ended on `signal`, as a shell reports it: 128 + its number.
constexpr int StatusAfterSignal(int signal) { return 128 + signal; }

}  // namespace sys
