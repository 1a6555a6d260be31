/*
 * Gives root tests a private mount namespace, a command runner with a deadline, and two mount
 * holders that undo their mounts when destroyed. RunCommand is the single path for external
 * programs: LoopMount::Create uses it to run losetup, mkfs and mount in that order, and ~LoopMount
 * uses it to detach the loop device. A LoopMount's mounted_ flag is shared by Create, LazyUnmount,
 * Unmount and the destructor, so each of them unmounts only what is still mounted. KernelMount
 * calls mount(2) directly and undoes it in its destructor.
 */
#include "support/root_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// Handed to posix_spawnp, so children see the current environment, including anything set with
// setenv since the program started.
extern char** environ;

namespace testing_support {

std::string EnterPrivateMountNamespace() {
  if (::geteuid() != 0) return "needs root (loop devices, mounts)";
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("cannot enter a mount namespace of its own: ") + std::strerror(errno);
  }
  // The new namespace starts with the host's propagation; if "/" is shared, later mounts would
  // still appear on the host unless it is first made recursively private.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  }
  return {};
}

int RunCommand(const std::vector<std::string>& argv, std::string* output, int timeoutSeconds) {
  if (argv.empty()) return -1;
  int pipeFds[2] = {-1, -1};
  // With O_CLOEXEC, the child keeps only the copies dup2'd onto 1 and 2, so end of file arrives
  // exactly when those close.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so a command that prompts reads end of file instead of
  // waiting on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd readable{pipeFds[0], POLLIN, 0};
    // Polls in slices of at most 200 ms so the deadline is rechecked: with 1500 ms left it waits
    // 200, and with 80 ms left it waits 80.
    const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
    // A real poll error ends reading early, but the exit is still awaited below.
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every writer has closed: the child is done or has detached its output
    if (output != nullptr) output->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  // The output may end before the program does (it was not asked for, or the program closed it):
  // wait for the exit itself, up to the same deadline.
  int status = 0;
  // Uses WNOHANG every 10 ms rather than a blocking wait, so a child that closed its output but
  // keeps running is still held to the deadline.
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    // After a timeout the child is killed and reaped, so no zombie remains, and the result is -1.
    if (timedOut || std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal has no exit status, so it gives -1.
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The sbin folders are searched even when PATH lacks them. Empty segments, such as those from "::"
// or a trailing colon, are skipped. Letting start reach size() still handles the last segment
// after its colon.
bool HaveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  dirs += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

LoopMount::LoopMount(std::string image, std::string device, std::string mountPoint)
    : image_(std::move(image)), device_(std::move(device)), mountPoint_(std::move(mountPoint)) {}

std::unique_ptr<LoopMount> LoopMount::Create(const std::string& folder, const Options& options,
                                             std::string* why) {
  const auto fail = [why](std::string reason) -> std::unique_ptr<LoopMount> {
    if (why != nullptr) *why = std::move(reason);
    return nullptr;
  };
  // Every prerequisite is checked before anything is created, so these failures leave nothing
  // behind.
  if (::geteuid() != 0) return fail("needs root");
  if (!HaveProgram("losetup")) return fail("losetup is not installed");
  if (!options.mkfs.empty() && !HaveProgram(options.mkfs.front())) {
    return fail(options.mkfs.front() + " is not installed");
  }
  if (!options.mountCommand.empty() && !HaveProgram(options.mountCommand.front())) {
    return fail(options.mountCommand.front() + " is not installed");
  }
  const std::string image = folder + "/image";
  const std::string point = folder + "/mnt";
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create the image file");
    // ftruncate makes a sparse file of sizeBytes (256 MiB by default) without writing its blocks.
    const bool sized = ::ftruncate(fd, options.sizeBytes) == 0;
    ::close(fd);
    if (!sized) return fail("cannot size the image file");
  }
  std::error_code ignored;
  std::filesystem::create_directories(point, ignored);

  std::string device;
  std::vector<std::string> losetup = {"losetup", "--find", "--show"};
  if (options.directIo) losetup.push_back("--direct-io=on");
  losetup.push_back(image);
  // --show prints the device chosen; on failure the same string holds losetup's error text.
  if (RunCommand(losetup, &device, 60) != 0) {
    return fail("no loop device: " + device);
  }
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
  // From here on the object owns the loop device, so every failure below releases it.
  std::unique_ptr<LoopMount> mount(new LoopMount(image, device, point));
  // Once fail returns nullptr, this object is destroyed; with mounted_ false, its destructor skips
  // unmounting but still detaches the device and deletes the image.
  mount->mounted_ = false;

  std::string log;
  if (!options.mkfs.empty()) {
    std::vector<std::string> mkfs = options.mkfs;
    mkfs.push_back(device);
    if (RunCommand(mkfs, &log, 120) != 0) return fail(options.mkfs.front() + " failed: " + log);
  }
  std::vector<std::string> mountArgv;
  // Given a mountCommand, mountType is not used.
  if (!options.mountCommand.empty()) {
    mountArgv = options.mountCommand;
    if (!options.mountOptions.empty()) {
      mountArgv.push_back("-o");
      mountArgv.push_back(options.mountOptions);
    }
  } else {
    mountArgv = {"mount"};
    if (!options.mountType.empty()) {
      mountArgv.push_back("-t");
      mountArgv.push_back(options.mountType);
    }
    if (!options.mountOptions.empty()) {
      mountArgv.push_back("-o");
      mountArgv.push_back(options.mountOptions);
    }
  }
  mountArgv.push_back(device);
  mountArgv.push_back(point);
  log.clear();
  if (RunCommand(mountArgv, &log, 60) != 0) return fail("mount failed: " + log);
  mount->mounted_ = true;
  return mount;
}

bool LoopMount::LazyUnmount() {
  if (!mounted_) return true;
  // If umount2 fails, mounted_ stays true and the destructor tries again.
  mounted_ = ::umount2(mountPoint_.c_str(), MNT_DETACH) != 0;
  return !mounted_;
}

std::unique_ptr<KernelMount> KernelMount::Create(const std::string& source,
                                                const std::string& point, const std::string& type,
                                                const std::string& options, std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(point, error);
  if (::mount(source.c_str(), point.c_str(), type.c_str(), 0, options.c_str()) != 0) {
    *why = "the kernel refused to mount " + type + " (" + std::strerror(errno) + ")";
    return nullptr;
  }
  return std::unique_ptr<KernelMount>(new KernelMount(point));
}

KernelMount::~KernelMount() {
  // Tries a plain unmount first and detaches lazily only if that fails, for instance when the
  // mount is busy.
  if (::umount2(point_.c_str(), 0) != 0) (void)::umount2(point_.c_str(), MNT_DETACH);
}

bool LoopMount::Unmount() {
  // When nothing is mounted, this returns false without calling umount2, so errno is not set by
  // it.
  if (!mounted_ || ::umount2(mountPoint_.c_str(), 0) != 0) return false;
  mounted_ = false;
  return true;
}

LoopMount::~LoopMount() {
  if (mounted_) {
    // A FUSE server may need a moment after its last user is gone; fall back to detaching.
    if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  // The loop device is released once nothing holds it any more (autoclear), even when a lazily
  // unmounted file system still has users.
  RunCommand({"losetup", "--detach", device_}, nullptr, 60);
  ::unlink(image_.c_str());
}

}  // namespace testing_support
