#include "faults/stalled_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>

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
  ChildOptions server;
  server.argv = {STALL_FS, mountPoint};
  if (!options.source.empty()) server.argv.push_back("--fsname=" + options.source);
  if (!options.subtype.empty()) server.argv.push_back("--subtype=" + options.subtype);
  for (const std::string& argument : options.arguments) server.argv.push_back(argument);
  if (options.holdRequests) server.argv.push_back("--hold");
  // The server dies with the test, and its death aborts the connection: nothing stays stuck.
  std::unique_ptr<ChildProcess> started = ChildProcess::Start(server, why);
  if (!started) return nullptr;
  std::unique_ptr<StalledMount> mount(new StalledMount(std::move(started), mountPoint));
  if (!mount->AwaitLine("mounted", std::chrono::seconds(10))) {
    *why = "stall_fs could not mount " + mountPoint;
    return nullptr;
  }
  mount->connection_ = ConnectionOf(mountPoint);
  // A first request, answered: the server has then taken the kernel's greeting (FUSE_INIT), which
  // a stall right after mounting would otherwise hold back, and with it every request.
  struct stat root {};
  static_cast<void>(::stat(mountPoint.c_str(), &root));
  return mount;
}

StalledMount::~StalledMount() { Release(); }

bool StalledMount::AwaitLine(const std::string& wanted, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const std::optional<std::string> line = server_->ReadLine(left);
    if (!line) return false;
    if (*line == wanted) return true;
  }
}

bool StalledMount::Stall() {
  return !released_ && ::kill(server_->Pid(), SIGUSR1) == 0 &&
         AwaitLine("stalled", std::chrono::seconds(10));
}

bool StalledMount::Resume() {
  return !released_ && ::kill(server_->Pid(), SIGUSR2) == 0 &&
         AwaitLine("resumed", std::chrono::seconds(10));
}

void StalledMount::Release() {
  if (released_) return;
  released_ = true;
  // Every request waiting on the connection fails at once, those the server has read included.
  if (!connection_.empty()) {
    const std::string abort = std::string(kControlFolder) + "/" + connection_ + "/abort";
    const int fd = ::open(abort.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (::write(fd, "1", 1) != 1) {
        // Then the unmount and the server's end below release the waiting requests.
      }
      ::close(fd);
    }
  }
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
  ::kill(server_->Pid(), SIGKILL);
  server_->Wait(std::chrono::seconds(10));
}

}  // namespace faults
