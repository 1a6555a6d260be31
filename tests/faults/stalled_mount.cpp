#include "faults/stalled_mount.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace faults {
namespace {

constexpr char kControlFolder[] = "/sys/fs/fuse/connections";

// Field 3 (maj:min) and field 5 (the mount point) of mountinfo's lines; the connection's number
// in the control file system is the minor of a FUSE mount's anonymous device.
std::string ConnectionOf(const std::string& mountPoint) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && point == mountPoint) {
      const std::size_t colon = device.find(':');
      if (colon != std::string::npos) return device.substr(colon + 1);
    }
  }
  return {};
}

bool ControlFolderMounted() {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(" fusectl ") != std::string::npos) return true;
  }
  return false;
}

bool WaitForExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::unique_ptr<StalledMount> StalledMount::Start(const std::string& mountPoint,
                                                  const Options& options, std::string* why) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    *why = "no /dev/fuse here";
    return nullptr;
  }
  if (!ControlFolderMounted()) {
    // Only inside the test's own mount namespace; without it a stalled mount is still taken
    // down by ending its server.
    ::mount("fusectl", kControlFolder, "fusectl", 0, nullptr);
  }
  std::vector<std::string> argv = {STALL_FS, mountPoint};
  if (!options.source.empty()) argv.push_back("--fsname=" + options.source);
  if (!options.subtype.empty()) argv.push_back("--subtype=" + options.subtype);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  int out[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) {
    *why = "cannot make a pipe";
    return nullptr;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *why = std::string("fork: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return nullptr;
  }
  if (pid == 0) {
    // The server dies with the test, and its death aborts the connection: nothing stays stuck.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::unique_ptr<StalledMount> mount(new StalledMount(pid, out[0], mountPoint, {}));
  if (!mount->AwaitLine("mounted", 10000)) {
    *why = "stall_fs could not mount " + mountPoint;
    return nullptr;
  }
  mount->connection_ = ConnectionOf(mountPoint);
  return mount;
}

StalledMount::~StalledMount() {
  Release();
  ::close(out_);
}

bool StalledMount::AwaitLine(const std::string& wanted, int timeoutMs) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (text.find(wanted + "\n") != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char chunk[256];
    const ssize_t got = ::read(out_, chunk, sizeof(chunk));
    if (got <= 0) return false;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

bool StalledMount::Stall() {
  return !released_ && ::kill(server_, SIGUSR1) == 0 && AwaitLine("stalled", 10000);
}

void StalledMount::Release() {
  if (released_) return;
  released_ = true;
  // Every request waiting on the connection fails at once, those the server has read included.
  if (!connection_.empty()) {
    const std::string abort = std::string(kControlFolder) + "/" + connection_ + "/abort";
    const int fd = ::open(abort.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      static_cast<void>(::write(fd, "1", 1));
      ::close(fd);
    }
  }
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
  ::kill(server_, SIGKILL);
  WaitForExit(server_, 10000);
}

}  // namespace faults
