/*
 * Starts a child process for the fault tests and talks to it. Start builds argv and the
 * environment before fork. It wires a pipe to the child's standard output, and optionally one to
 * its standard input, places an optional standard error and report descriptor (the latter at fd
 * 3), then execs. ReadLine and Output read the output through ReadSome. Wait polls waitpid up to a
 * deadline and keeps the status once reaped. The destructor kills and reaps a child not yet waited
 * for, with a bound. Unless a data folder is given, each child gets its own XDG_DATA_HOME TempDir,
 * owned by the ChildProcess.
 */
#include "faults/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "faults/second_user.h"

extern char** environ;

namespace faults {

// Returns nullptr with *why set on failure; otherwise the ChildProcess owns the pid, both pipe
// ends and the data folder.
std::unique_ptr<ChildProcess> ChildProcess::Start(const ChildOptions& options, std::string* why) {
  int out[2] = {-1, -1};
  int in[2] = {-1, -1};
  if (options.argv.empty() || ::pipe2(out, O_CLOEXEC) != 0 ||
      (options.withInput && ::pipe2(in, O_CLOEXEC) != 0)) {
    *why = "cannot make a pipe";
    for (const int fd : {out[0], out[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return nullptr;
  }
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& arg : options.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  // Copies the inherited environment, minus any inherited report-descriptor variable, which is set
  // only when a descriptor is passed.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "KORVALO_REPORT_SHOWN_FD=", 24) != 0) environment.emplace_back(*entry);
  }
  // Names fd 3, because the child moves the descriptor there before exec.
  if (options.shownReportFd >= 0) environment.emplace_back("KORVALO_REPORT_SHOWN_FD=3");
  // Each given entry replaces inherited ones of the same name. The name keeps its '=', so "A=1"
  // removes "A=..." but not "AB=...".
  for (const std::string& entry : options.environment) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(entry);
  }
  std::unique_ptr<testing_support::TempDir> data;
  const char* inherited = std::getenv("XDG_DATA_HOME");
  // An inherited data folder whose path marks it as the tests' own is kept, as is one given in
  // options.
  const bool testsOwn = inherited != nullptr && std::strstr(inherited, "/korvalo-test-") != nullptr;
  const bool given =
      testsOwn || std::any_of(options.environment.begin(), options.environment.end(),
                              [](const std::string& e) { return e.rfind("XDG_DATA_HOME=", 0) == 0; });
  if (!given) {
    // Held in the returned object, so the folder outlives the child and is removed with it.
    data = std::make_unique<testing_support::TempDir>();
    // The second user writes there too.
    if (options.secondUser) ::chmod(data->str().c_str(), 01777);
    std::erase_if(environment, [](const std::string& e) { return e.rfind("XDG_DATA_HOME=", 0) == 0; });
    environment.push_back("XDG_DATA_HOME=" + data->str());
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Taken before fork so the child can tell whether its parent died before the death signal was
  // set, since that signal would then never come.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *why = std::string("fork: ") + std::strerror(errno);
    for (const int fd : {out[0], out[1], in[0], in[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return nullptr;
  }
  // Exit codes: 125 when becoming the second user fails, 126 when the working folder cannot be
  // entered, 127 when the parent is gone or exec fails.
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], 1);
    if (options.withInput) ::dup2(in[0], 0);
    if (options.standardErrorFd >= 0) ::dup2(options.standardErrorFd, 2);
    if (options.shownReportFd >= 0) {
      // The copy dup2 makes stays open across exec; one already at 3 only loses FD_CLOEXEC.
      if (options.shownReportFd == 3) {
        ::fcntl(3, F_SETFD, 0);
      } else {
        ::dup2(options.shownReportFd, 3);
      }
    }
    if (options.secondUser) {
      if (!BecomeSecondUser()) ::_exit(125);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a change of user clears it
      if (::getppid() != parent) ::_exit(127);
    }
    if (options.currentFolder >= 0 && ::fchdir(options.currentFolder) != 0) ::_exit(126);
    for (const int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
    // Exec keeps the signal mask, so it is cleared here; signals set to SIG_IGN stay ignored
    // across exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (options.withInput) ::close(in[0]);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out[0], in[1], std::move(data)));
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    // A child stuck in a request of a FUSE server that has read it is not even ended by
    // SIGKILL until the connection is aborted: bounded, so the test itself cannot hang here.
    Wait(std::chrono::seconds(10));
  }
  ::close(out_);
  if (in_ >= 0) ::close(in_);
}

bool ChildProcess::Send(const std::string& bytes) {
  // False when the child was started without input.
  if (in_ < 0) return false;
  // A child that has stopped reading must not hang the test: the pipe holds far more than any
  // test sends.
  return ::write(in_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// False on timeout, a read error or end of file. Data goes both to buffered_, for ReadLine, and to
// all_, for Output.
bool ChildProcess::ReadSome(int timeoutMs) {
  pollfd readable{out_, POLLIN, 0};
  const int ready = ::poll(&readable, 1, timeoutMs);
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t got = ::read(out_, chunk, sizeof(chunk));
  if (got <= 0) return false;
  buffered_.append(chunk, static_cast<std::size_t>(got));
  all_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

// Returns a line without its newline. A partial line stays buffered, and nullopt comes back once
// the deadline passes or the output ends.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return std::nullopt;
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // ECHILD means the child can no longer be waited for; the status is then kept as -1.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      status_ = done == pid_ ? status : -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Drains whatever is ready without waiting and returns all output so far, including lines ReadLine
// already returned.
std::string ChildProcess::Output() {
  while (ReadSome(0)) {
  }
  return all_;
}

// For example, a child that exits with code 1 has status 256, which gives "exited 1".
std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace faults
