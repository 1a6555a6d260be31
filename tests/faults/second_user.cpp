/*
 * Gives tests a copy of a program that uid and gid 65534 can run, and a way to run it as that
 * user. Make creates a private folder under /tmp, copies the program into it with mode 0755, and
 * runs the copy once with kCanStartSwitch as that user to check it starts. Run forks and, in the
 * child, drops to the second user, changes into the folder and execs the copy, while the parent
 * polls for its end. The destructor removes the folder and the copy.
 */
#include "faults/second_user.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace faults {
namespace {

namespace fs = std::filesystem;

// A folder under the system's temporary folder that everyone may enter and no one else may
// write; "" when none can be made.
std::string MakeOpenFolder(std::string* why) {
  // mkdtemp rewrites the six Xs in place and makes the folder with mode 0700, so chmod opens it to
  // 0755 for the second user.
  std::string pattern = "/tmp/korvalo-second-user-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
    *why = "cannot make a folder for the second user in /tmp: " + std::string(std::strerror(errno));
    return {};
  }
  return pattern;
}

}  // namespace

bool BecomeSecondUser() {
  // The order is needed: setgroups and setresgid need root, so they run before setresuid gives
  // root up.
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(kSecondGroup, kSecondGroup, kSecondGroup) == 0 &&
         ::setresuid(kSecondUser, kSecondUser, kSecondUser) == 0;
}

std::unique_ptr<SecondUserProgram> SecondUserProgram::Make(const std::string& program,
                                                           std::string* why) {
  if (::geteuid() != 0) {
    *why = "only root can start a program as the second user";
    return nullptr;
  }
  std::string folder = MakeOpenFolder(why);
  if (folder.empty()) return nullptr;
  const std::string copy = folder + "/" + fs::path(program).filename().string();
  std::error_code error;
  fs::copy_file(program, copy, error);
  if (error || ::chmod(copy.c_str(), 0755) != 0) {
    *why = "cannot copy " + program + " to " + folder + ": " + error.message();
    fs::remove_all(folder, error);
    return nullptr;
  }
  // From here on the destructor cleans up.
  std::unique_ptr<SecondUserProgram> made(new SecondUserProgram(std::move(folder), copy));
  const std::optional<int> status = made->Run({kCanStartSwitch}, true);
  // The comparison of an optional with 0 is also true for nullopt, so a check run that did not end
  // fails here too.
  if (status != 0) {
    *why = "uid " + std::to_string(kSecondUser) + " cannot run a copy of this test in " +
           made->folder_ +
           (!status         ? " (it did not end)"
            : status == 120 ? " (exit status 120: cannot change user)"
            : status == 121 ? " (exit status 121: cannot execute it there, is /tmp mounted noexec?)"
                            : " (exit status " + std::to_string(*status) + ")");
    return nullptr;
  }
  return made;
}

std::optional<int> SecondUserProgram::Run(const std::vector<std::string>& arguments,
                                          bool quiet) const {
  std::vector<std::string> argv = {path_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (quiet) {
      const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (devNull >= 0) {
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
      }
    }
    // The exit statuses mark where the child stopped: 120 for the change of user, 122 for chdir,
    // 121 for execv, which returns only when it fails.
    if (!BecomeSecondUser()) ::_exit(120);
    if (::chdir(folder_.c_str()) != 0) ::_exit(122);
    ::execv(args[0], args.data());
    ::_exit(121);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  // WNOHANG returns 0 while the child still runs; polling every 5 ms lets the 60-second deadline
  // be checked. A late child is killed and then reaped before returning.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child that ended on a signal has no exit status, so it counts as nullopt.
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

SecondUserProgram::~SecondUserProgram() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(folder_, ignored);
}

}  // namespace faults
