// For tests that need root: a private mount namespace, commands run with a hang guard, and file
// systems on loop devices that are taken down again whatever the test did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Enters a mount namespace of the process's own and makes every mount in it private, so nothing
// mounted by the test reaches the host and the host's mounts stay as they are. Call at the start
// of main(), before any thread starts (unshare refuses a process with threads). Returns "" on
// success, else why it cannot be done, for the tests to skip with.
std::string EnterPrivateMountNamespace();

// Runs argv (no shell) and waits for it: the exit status, or -1 when it could not be started,
// was killed by a signal or outlived timeoutSeconds (it is then killed). Standard output and
// error go to *output when given, else to /dev/null.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               int timeoutSeconds = 120);

// Whether a program of that name is on PATH (or, given with a '/', exists and is executable).
bool HaveProgram(const std::string& name);

// A kernel mount (tmpfs, ramfs, overlay) made with mount(2) on a folder it creates if need be,
// unmounted (lazily where it is busy) when the object goes.
class KernelMount {
 public:
  // nullptr with *why set when the kernel refuses the mount.
  static std::unique_ptr<KernelMount> Create(const std::string& source, const std::string& point,
                                             const std::string& type, const std::string& options,
                                             std::string* why);
  ~KernelMount();
  KernelMount(const KernelMount&) = delete;
  KernelMount& operator=(const KernelMount&) = delete;

 private:
  explicit KernelMount(std::string point) : point_(std::move(point)) {}
  std::string point_;
};

// A file system on a loop device over a sparse image file in a folder, mounted at folder/mnt.
class LoopMount {
 public:
  struct Options {
    std::int64_t sizeBytes = std::int64_t{256} << 20;
    std::vector<std::string> mkfs;          // e.g. {"mkfs.ext4", "-q", "-F"}; device appended
    std::string mountType;                  // for mount(8) -t; empty with mountCommand
    std::string mountOptions;               // mount(8) -o, e.g. "discard" or "compress=zstd"
    std::vector<std::string> mountCommand;  // instead of mount(8), e.g. {"mount.exfat-fuse"};
                                            // device and mount point are appended
    // The loop device passes transfers to the image's disk with direct I/O, instead of through
    // the host's page cache (for benches that time the device).
    bool directIo = false;
  };

  // nullptr with *why set when the file system cannot be made or mounted here.
  static std::unique_ptr<LoopMount> Create(const std::string& folder, const Options& options,
                                           std::string* why);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  const std::string& MountPoint() const { return mountPoint_; }
  const std::string& Device() const { return device_; }
  // Detaches the mount from the tree now (umount -l), as a vanishing drive does; the destructor
  // then only releases the loop device.
  bool LazyUnmount();
  // Unmounts now, as a user ejecting the drive does: false (errno set, EBUSY while something
  // still holds a file on it) when the file system stays mounted.
  bool Unmount();

 private:
  LoopMount(std::string image, std::string device, std::string mountPoint);

  std::string image_;
  std::string device_;
  std::string mountPoint_;
  bool mounted_ = true;
};

}  // namespace testing_support
