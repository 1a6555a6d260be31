// A program run as a child process for fault tests, with hang guards on everything that waits:
// its standard output is read line by line with a time limit, its end is awaited with one, and
// it is killed and reaped when the object goes. It dies with the test process (PR_SET_PDEATHSIG),
// so a test killed by its own time limit leaves nothing running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace faults {

struct ChildOptions {
  std::vector<std::string> argv;    // argv[0] is the program's path
  int currentFolder = -1;           // a descriptor of the folder to start in (fchdir: no lookup)
  std::vector<int> ignoredSignals;  // ignored in the child from its start, as under nohup
  int shownReportFd = -1;           // handed down as descriptor 3, named in KORVALO_REPORT_SHOWN_FD
  // "NAME=value" entries set or replaced in the child's environment. Without XDG_DATA_HOME here
  // or a test's own folder there already, the child gets a data folder of its own, so a program
  // run as a child never writes the user's history.
  std::vector<std::string> environment;
  bool secondUser = false;               // runs as the second user (see second_user.h)
  bool withInput = false;                // its standard input is a pipe the test writes with Send
  int standardErrorFd = -1;              // its standard error; else the test's own
};

class ChildProcess {
 public:
  // nullptr with *why set when it cannot be started.
  static std::unique_ptr<ChildProcess> Start(const ChildOptions& options, std::string* why);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Writes to the child's standard input (withInput); false when it cannot be written.
  bool Send(const std::string& bytes);
  // The next line of standard output without its newline; nullopt on timeout or at its end.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // The wait status once the child has ended; nullopt when it is still running at the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Everything read from standard output so far, and what is left unread once it has ended.
  std::string Output();

 private:
  ChildProcess(pid_t pid, int out, int in, std::unique_ptr<testing_support::TempDir> data)
      : pid_(pid), out_(out), in_(in), data_(std::move(data)) {}
  bool ReadSome(int timeoutMs);

  pid_t pid_;
  int out_;
  int in_;                // -1 without input
  std::string buffered_;  // read but not yet returned as a line
  std::string all_;
  std::optional<int> status_;
  // The child's own data folder, where the test gave it none; removed after the child is reaped.
  std::unique_ptr<testing_support::TempDir> data_;
};

// "exited 0", "killed by signal 15", ...
std::string DescribeStatus(int status);

}  // namespace faults
