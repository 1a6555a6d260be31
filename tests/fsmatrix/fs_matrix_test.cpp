// The file-system matrix: a real four-row run on each kind of file system a desktop mounts, each
// made afresh on a loop device (or in memory) inside a private mount namespace, so nothing
// mounted here reaches the host. Runs as root; skips each kind with the reason where the kernel
// or a tool lacks it.
//
// For every kind it checks what a person relies on when they pick that drive: it is listed with
// the right type and letter; four workers (1 MiB and 8 KiB blocks, random on) finish with every
// transfer whole; the work file was opened with O_DIRECT where the file system takes it, else
// with the write-through fallback; the file holds count x block bytes of the worker's pattern
// (read back before the window deletes it) and nothing is left after; every time and rate is
// finite and non-zero.
//
// That the transfers were unbuffered is proved by the device's own account: during each phase
// its read (or write) counter rises by at least the bytes the phase moved, so they reached the
// device before the phase ended, whatever the close does afterwards. That holds for the kinds on
// a disk of their own (ext4, xfs, btrfs, the overlay's upper layer, and the fallback made on
// ext4). It cannot be asked of the RAM kinds, which have no device, nor of the FUSE kinds, whose
// server does the device's I/O itself, through the device's page cache as it sees fit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>  // also BLKGETSIZE64; <linux/fs.h> would clash with it
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/RunDisk.h"
#include "engine/phase_plan.h"
#include "engine/run_details.h"
#include "drives/drive_table.h"
#include "system/file_io.h"
#include "system/io_buffer.h"
#include "system/ticks.h"
#include "support/device_counters.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "support/worker_receiver.h"
#include "support/worker_steps.h"

#ifndef FS_IOC_FIEMAP
#define FS_IOC_FIEMAP _IOWR('f', 11, struct fiemap)
#endif

namespace {

namespace fs = std::filesystem;
using drives::DriveType;
using engine::WorkerPhase;
using testing_support::DeviceCounters;
using testing_support::KernelMount;
using testing_support::LoopMount;
using testing_support::TempDir;

// Why the private mount namespace could not be entered; empty when it was.
std::string g_sandboxRefusal = "main() did not try to enter a private mount namespace";

// ---------------------------------------------------------------------------------------------
// The kinds of file system.

enum class Made { OnLoopDevice, InMemory, OverlayOnExt4 };

struct FileSystemKind {
  const char* name;  // the test's name
  Made made;
  std::vector<std::string> mkfs;          // the loop device is appended
  std::vector<std::string> mountCommand;  // a FUSE server instead of mount(2): device, point appended
  std::string mountType;                  // for mount(2)
  std::string mountOptions;
  std::int64_t sizeBytes;
  std::vector<std::string> programs;  // each must be installed, else the kind is skipped
  const char* package;                // where those programs come from
  std::string listedType;             // the drive's file system type in the table
  DriveType driveType;
  // Where the drive table does not list this kind, why; the run then goes on with the mount as
  // a drive of its own, so the rest of the matrix still holds for it.
  const char* unlistedBecause = nullptr;
  // The file layer answers as a file system that refuses O_DIRECT (RefuseDirectIoForTesting).
  bool directIoRefused = false;
};

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

const FileSystemKind kKinds[] = {
    {"ext4", Made::OnLoopDevice, {"mkfs.ext4", "-q", "-F"}, {}, "ext4", "", 256 * kMiB,
     {"mkfs.ext4"}, "e2fsprogs", "ext4", DriveType::Fixed},
    // mkfs.xfs refuses anything smaller than 300 MB.
    {"xfs", Made::OnLoopDevice, {"mkfs.xfs", "-q", "-f"}, {}, "xfs", "", 512 * kMiB,
     {"mkfs.xfs"}, "xfsprogs", "xfs", DriveType::Fixed},
    {"btrfs_zstd", Made::OnLoopDevice, {"mkfs.btrfs", "-q", "-f"}, {}, "btrfs", "compress=zstd",
     256 * kMiB, {"mkfs.btrfs"}, "btrfs-progs", "btrfs", DriveType::Fixed},
    {"tmpfs", Made::InMemory, {}, {}, "tmpfs", "size=128m", 0, {}, "", "tmpfs", DriveType::Ram},
    // Refuses O_DIRECT on every kernel: the write-through fallback on a real file system.
    {"ramfs", Made::InMemory, {}, {}, "ramfs", "", 0, {}, "", "ramfs", DriveType::Ram},
    // The upper layer on a disk file system of its own, so that what the overlay passes down is
    // measured there and not in whatever the temporary folder happens to be (tmpfs on some hosts).
    // Listed as a local drive, as every overlay the user can create files in is.
    {"overlay", Made::OverlayOnExt4, {"mkfs.ext4", "-q", "-F"}, {}, "ext4", "", 256 * kMiB,
     {"mkfs.ext4"}, "e2fsprogs", "overlay", DriveType::Fixed},
    // The write-through fallback on a disk, as where the disk's file system refuses O_DIRECT
    // (overlayfs did on some kernels; none does on current ones): ext4, with the file layer
    // answering as such a file system. Only on a disk can the fallback be shown to reach the
    // device with every transfer.
    {"ext4_no_direct_io", Made::OnLoopDevice, {"mkfs.ext4", "-q", "-F"}, {}, "ext4", "",
     256 * kMiB, {"mkfs.ext4"}, "e2fsprogs", "ext4", DriveType::Fixed, nullptr, true},
    {"exfat_fuse", Made::OnLoopDevice, {"mkfs.exfat"}, {"mount.exfat-fuse"}, "", "", 256 * kMiB,
     {"mkfs.exfat", "mount.exfat-fuse"}, "exfatprogs, exfat-fuse", "fuseblk", DriveType::Fixed},
    {"ntfs_3g", Made::OnLoopDevice, {"mkntfs", "-F", "-Q"}, {"ntfs-3g"}, "", "", 256 * kMiB,
     {"mkntfs", "ntfs-3g"}, "ntfs-3g", "fuseblk", DriveType::Fixed},
    // The FAT of USB sticks, served by a FUSE program that names no device as the mount's source.
    {"vfat_fusefat", Made::OnLoopDevice, {"mkfs.fat"}, {"fusefat", "-o", "rw+"}, "", "",
     256 * kMiB, {"mkfs.fat", "fusefat"}, "dosfstools, fusefat", "fuse.fusefat", DriveType::Fixed,
     "the drive table leaves out FUSE mounts whose source is no device node"},
};

bool IsFuse(const FileSystemKind& kind) { return !kind.mountCommand.empty(); }

// Why the device's counters cannot tell whether this kind's transfers reached it; nullptr where
// they can.
const char* WhyNoDeviceAccount(const FileSystemKind& kind) {
  if (kind.made == Made::InMemory) return "memory is the medium: there is no device to count";
  if (IsFuse(kind)) {
    return "the FUSE server does the device's I/O itself, through the device's page cache as it "
           "sees fit";
  }
  return nullptr;
}

const FileSystemKind& KindNamed(std::string_view name) {
  return *std::find_if(std::begin(kKinds), std::end(kKinds),
                       [&](const FileSystemKind& kind) { return kind.name == name; });
}

void PrintTo(const FileSystemKind& kind, std::ostream* out) { *out << kind.name; }

// ---------------------------------------------------------------------------------------------
// Fixtures of the file systems.

// One file system of the matrix, mounted under a temporary folder; unmounted (and its loop
// devices detached) before the folder is removed, also when a check failed.
class MountedFileSystem {
 public:
  // nullptr with *why set when this kind cannot be made here.
  static std::unique_ptr<MountedFileSystem> Make(const FileSystemKind& kind, std::string* why) {
    for (const std::string& program : kind.programs) {
      if (!testing_support::HaveProgram(program)) {
        *why = program + " is not installed (Debian package " + kind.package + ")";
        return nullptr;
      }
    }
    if (IsFuse(kind) && ::access("/dev/fuse", R_OK | W_OK) != 0) {
      *why = "/dev/fuse is missing: this kernel or container offers no FUSE";
      return nullptr;
    }
    auto made = std::unique_ptr<MountedFileSystem>(new MountedFileSystem);
    const fs::path top = made->folder_.path();
    switch (kind.made) {
      case Made::OnLoopDevice: {
        made->loop_ = MakeLoop(top / "disk", kind, why);
        if (!made->loop_) return nullptr;
        made->mountPoint_ = made->loop_->MountPoint();
        made->device_ = made->loop_->Device();
        made->backingDevice_ = made->device_;
        break;
      }
      case Made::InMemory: {
        made->mountPoint_ = (top / "ram").string();
        made->kernel_ = KernelMount::Create(kind.mountType, made->mountPoint_, kind.mountType,
                                            kind.mountOptions, why);
        if (!made->kernel_) return nullptr;
        break;
      }
      case Made::OverlayOnExt4: {
        made->loop_ = MakeLoop(top / "layers", kind, why);
        if (!made->loop_) return nullptr;
        const fs::path layers = made->loop_->MountPoint();
        made->backingDevice_ = made->loop_->Device();
        for (const char* layer : {"lower", "upper", "work"}) fs::create_directory(layers / layer);
        made->mountPoint_ = (top / "overlay").string();
        made->kernel_ = KernelMount::Create(
            "overlay", made->mountPoint_, "overlay",
            "lowerdir=" + (layers / "lower").string() + ",upperdir=" + (layers / "upper").string() +
                ",workdir=" + (layers / "work").string(),
            why);
        if (!made->kernel_) return nullptr;
        break;
      }
    }
    return made;
  }

  ~MountedFileSystem() {
    kernel_.reset();  // the overlay before the file system that holds its layers
    loop_.reset();
  }
  MountedFileSystem(const MountedFileSystem&) = delete;
  MountedFileSystem& operator=(const MountedFileSystem&) = delete;

  const std::string& MountPoint() const { return mountPoint_; }
  const std::string& Device() const { return device_; }  // the mount's source; empty for none
  // The block device the data ends up on (the layers' for an overlay); empty for none.
  const std::string& BackingDevice() const { return backingDevice_; }

 private:
  MountedFileSystem() = default;

  static std::unique_ptr<LoopMount> MakeLoop(const fs::path& folder, const FileSystemKind& kind,
                                             std::string* why) {
    std::error_code error;
    fs::create_directories(folder, error);
    LoopMount::Options options;
    options.sizeBytes = kind.sizeBytes;
    options.mkfs = kind.mkfs;
    options.mountType = IsFuse(kind) ? "" : kind.mountType;
    options.mountOptions = kind.mountOptions;
    options.mountCommand = kind.mountCommand;
    return LoopMount::Create(folder.string(), options, why);
  }

  TempDir folder_;  // declared first: removed last, after every mount in it is gone
  std::unique_ptr<LoopMount> loop_;
  std::unique_ptr<KernelMount> kernel_;
  std::string mountPoint_;
  std::string device_;
  std::string backingDevice_;
};

// ---------------------------------------------------------------------------------------------
// What the checks read from the file system itself, independently of the program's file layer.

// Whether the file system takes O_DIRECT, asked with a probe file of its own.
bool TakesDirectIo(const fs::path& folder) {
  const fs::path probe = folder / "direct-io-probe";
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_DIRECT | O_CLOEXEC, 0600);
  const bool takes = fd >= 0;
  if (fd >= 0) ::close(fd);
  ::unlink(probe.c_str());
  return takes;
}

// How many pages of a file, or of a block device, are in the page cache, as fincore counts them:
// mincore() over a shared mapping of the whole, which faults nothing in.
struct Residency {
  std::size_t resident = 0;
  std::size_t pages = 0;
};

std::optional<Residency> PageCacheResidency(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::uint64_t length = 0;
  bool sized = ::fstat(fd, &info) == 0;
  if (sized && S_ISBLK(info.st_mode)) {
    sized = ::ioctl(fd, BLKGETSIZE64, &length) == 0;
  } else if (sized) {
    length = static_cast<std::uint64_t>(info.st_size);
  }
  std::optional<Residency> result;
  if (sized && length == 0) result = Residency{};
  if (sized && length > 0) {
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> vector((length + page - 1) / page);
      if (::mincore(map, length, vector.data()) == 0) {
        const auto resident = std::count_if(vector.begin(), vector.end(),
                                            [](unsigned char v) { return (v & 1) != 0; });
        result = Residency{static_cast<std::size_t>(resident), vector.size()};
      }
      ::munmap(map, length);
    }
  }
  ::close(fd);
  return result;
}

// How many of the file's extents the file system stores encoded (compressed), after writing out
// what it still holds; nullopt where it cannot tell (no FIEMAP).
std::optional<int> EncodedExtents(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  constexpr unsigned kExtents = 512;
  std::vector<std::byte> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  std::optional<int> encoded;
  int found = 0;
  std::uint64_t start = 0;
  bool last = false;
  while (!last) {
    std::fill(buffer.begin(), buffer.end(), std::byte{0});
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) break;
    if (map->fm_mapped_extents == 0) {
      encoded = found;
      break;
    }
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      if ((extent.fe_flags & FIEMAP_EXTENT_ENCODED) != 0) ++found;
      last = (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
      start = extent.fe_logical + extent.fe_length;
    }
    if (last) encoded = found;
  }
  ::close(fd);
  return encoded;
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The worker writes from a pattern of distinct random blocks that repeats every 1 MiB: file block
// k gets pattern block k mod n, n = 1 MiB / block size (engine/RunDisk.cpp). The pattern never
// leaves the worker, so it is learnt from the file: its first n blocks must be random bytes (each
// holds every byte value, which a zero-filled, unwritten or hole block never does, and neither
// does any other constant fill) and distinct, and every later block must equal the block n
// before it. Returns what is wrong with the first block that breaks that, or "" for none.
std::string DepartureFromPattern(const std::string& path, std::int32_t blockSize,
                                 std::int32_t count) {
  constexpr std::int32_t kPatternBytes = 1 << 20;
  const std::int32_t patternBlocks = std::max(1, kPatternBytes / blockSize);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "the file cannot be opened: " + std::string(std::strerror(errno));
  std::vector<std::string> blocks;
  std::string block(static_cast<std::size_t>(blockSize), '\0');
  for (std::int32_t k = 0; k < count; ++k) {
    if (::pread(fd, block.data(), block.size(), std::int64_t{k} * blockSize) != blockSize) break;
    blocks.push_back(block);
  }
  // Read through the cache: none of it is to stay there for the checks after the run.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  if (std::ssize(blocks) != count) return "only " + std::to_string(blocks.size()) + " blocks read";
  std::set<std::string> distinct;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::string& data = blocks[static_cast<std::size_t>(k)];
    const std::string at = "block " + std::to_string(k) + " of " + std::to_string(count);
    if (k >= patternBlocks) {
      if (data != blocks[static_cast<std::size_t>(k - patternBlocks)]) {
        return at + " is not block " + std::to_string(k - patternBlocks) +
               " again, as the pattern of " + std::to_string(patternBlocks) + " blocks repeats";
      }
      continue;
    }
    if (data.find_first_not_of('\0') == std::string::npos) {
      return at + " reads as zeros: never written (a hole or an unwritten extent)";
    }
    bool seen[256] = {};
    for (const char byte : data) seen[static_cast<unsigned char>(byte)] = true;
    if (std::count(std::begin(seen), std::end(seen), true) != 256) {
      return at + " lacks some byte values: not the worker's random bytes";
    }
    if (!distinct.insert(data).second) return at + " repeats an earlier pattern block";
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// The device's account of each phase.

// A clock that every worker reads at the start and at the end of each of its phases
// (support/worker_steps.h names the readings). At each of those readings it takes the device's
// counters. The rows take turns at their phases: a worker that reaches the start of one waits
// there until no other row is inside a phase, so what the device counted between a phase's two
// readings is that phase's alone; the test's own reads of the device take a turn too. The rows
// still run side by side otherwise, each holding its file open while another takes its turn, and
// the clock tells the real time, so the rates are real.
class PhaseAccount final : public sys::ClockSource {
 public:
  struct Phase {
    WorkerPhase phase;
    std::optional<DeviceCounters> start;
    std::optional<DeviceCounters> end;
  };

  // device: the block device to count on; empty for none (the phases still take turns).
  PhaseAccount(std::string device, bool random) : device_(std::move(device)), random_(random) {
    sys::SetClockSourceForTesting(this);
  }
  ~PhaseAccount() override { sys::SetClockSourceForTesting(nullptr); }
  PhaseAccount(const PhaseAccount&) = delete;
  PhaseAccount& operator=(const PhaseAccount&) = delete;

  // Starts a worker made suspended, as row `number`: the next thread to read the clock for the
  // first time is that worker's. False when it did not read the clock in time.
  bool Start(engine::TRunDisk& worker, std::int32_t number) {
    std::unique_lock lock(mutex_);
    starting_ = number;
    lock.unlock();
    worker.Resume();
    lock.lock();
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return starting_ == 0; });
  }

  // Runs the test's own I/O on the device while no row is inside a phase, so that it counts in
  // none of them.
  template <class Action>
  auto OutsidePhases(Action action) {
    std::unique_lock lock(mutex_);
    AwaitTurn(lock);
    inside_ = kTest;
    lock.unlock();
    struct Release {
      PhaseAccount& account;
      ~Release() {
        const std::lock_guard relock(account.mutex_);
        account.inside_ = 0;
        account.changed_.notify_all();
      }
    } release{*this};
    return action();
  }

  // False when a turn was taken by force, as the one inside a phase never left it.
  bool TurnsKept() const {
    std::lock_guard lock(mutex_);
    return turnsKept_;
  }

  // The phases row `number` went through, in order, with what the device had counted at each
  // phase's first and last reading.
  std::vector<Phase> PhasesOf(std::int32_t number) const {
    std::lock_guard lock(mutex_);
    const auto it = phases_.find(number);
    return it == phases_.end() ? std::vector<Phase>{} : it->second;
  }

  sys::DWORD TickCount() override {
    std::unique_lock lock(mutex_);
    auto row = rowOf_.find(std::this_thread::get_id());
    if (row == rowOf_.end()) {
      if (starting_ == 0 || std::this_thread::get_id() == owner_) return Now();
      row = rowOf_.emplace(std::this_thread::get_id(), std::exchange(starting_, 0)).first;
      changed_.notify_all();
    }
    const std::int32_t number = row->second;
    const int reading = ++readings_[number];
    for (const WorkerPhase phase : engine::PhasesOf(random_)) {
      using testing_support::Tick;
      using testing_support::TickReadingAt;
      if (reading == TickReadingAt(phase, Tick::PhaseStart, random_)) {
        AwaitTurn(lock);
        inside_ = number;
        phases_[number].push_back({phase, testing_support::ReadDeviceCounters(device_), {}});
      } else if (reading == TickReadingAt(phase, Tick::PhaseEnd, random_)) {
        phases_[number].back().end = testing_support::ReadDeviceCounters(device_);
        inside_ = 0;
        changed_.notify_all();
      }
    }
    return Now();
  }
  std::int64_t CalendarSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

 private:
  static constexpr std::int32_t kTest = -1;  // inside_: the test's own I/O

  // Waits until no one is inside a phase; after a minute (a worker that never ended its phase)
  // takes the turn all the same, rather than hang the run.
  void AwaitTurn(std::unique_lock<std::mutex>& lock) {
    if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return inside_ == 0; })) {
      turnsKept_ = false;
    }
  }

  static sys::DWORD Now() {
    return static_cast<sys::DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
  }

  const std::string device_;
  const bool random_;
  const std::thread::id owner_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int32_t starting_ = 0;  // the row whose thread has yet to read the clock
  std::int32_t inside_ = 0;    // the row inside a phase, kTest, or 0 for none
  bool turnsKept_ = true;
  std::map<std::thread::id, std::int32_t> rowOf_;
  std::map<std::int32_t, int> readings_;
  std::map<std::int32_t, std::vector<Phase>> phases_;
};

// ---------------------------------------------------------------------------------------------
// The window's side of a run.

struct Row {
  std::int32_t number;
  std::int32_t blockSize;
  std::int32_t count;
};

// Four rows on the one drive, random on: two of 1 MiB and two of 8 KiB blocks, the 8 KiB rows
// long enough for the worker's 1 MiB pattern to repeat once. Counts are kept small otherwise, as
// the matrix runs three times in CI (plain, ASan and TSan builds).
const Row kRows[] = {{1, 1 << 20, 16}, {2, 8 << 10, 256}, {3, 1 << 20, 16}, {4, 8 << 10, 256}};

// What the window's stand-in sees of a work file when the worker's report arrives: the worker
// has closed it and waits in its send, so this is what the phases left behind. Then it deletes
// the file as the window does.
struct WorkFileAtReport {
  std::optional<std::uintmax_t> size;
  std::string departureFromPattern;
  std::optional<int> encodedExtents;
  bool identityKnown = false;
  bool deleted = false;
  bool goneAfterDelete = false;
};

WorkFileAtReport LookAndDelete(const drives::DriveTable& table, const engine::TRunDisk& worker,
                               const Row& row) {
  WorkFileAtReport seen;
  const std::string hostPath = table.TranslatePath(worker.FileName()).value_or("");
  std::error_code error;
  const std::uintmax_t size = fs::file_size(hostPath, error);
  if (!error) seen.size = size;
  seen.departureFromPattern = DepartureFromPattern(hostPath, row.blockSize, row.count);
  seen.encodedExtents = EncodedExtents(hostPath);
  // Only the very file the worker's first open reached.
  const std::optional<sys::FileIdentity>& identity = worker.WorkFileIdentity();
  seen.identityKnown = identity.has_value();
  if (identity) seen.deleted = sys::DeleteFileIfSame(worker.FileName(), *identity);
  struct stat info {};
  seen.goneAfterDelete = ::lstat(hostPath.c_str(), &info) != 0 && errno == ENOENT;
  return seen;
}

// The drive at the mount point, checked for its place in the table; nullptr when it is not listed.
const drives::Drive* ListedDrive(const drives::DriveTable& table, const std::string& point) {
  const drives::Drive* c = table.Find('c');
  EXPECT_TRUE(c != nullptr && c->mountPoint == "/") << "the root file system is c:";
  const drives::Drive* drive = nullptr;
  std::vector<std::string> points;  // of the drives after c:, which follow in mount-point order
  for (const drives::Drive& listed : table.drives()) {
    if (listed.mountPoint == point) drive = &listed;
    if (listed.mountPoint != "/") points.push_back(listed.mountPoint);
  }
  if (drive == nullptr) return nullptr;
  std::sort(points.begin(), points.end());
  const auto place = std::find(points.begin(), points.end(), point) - points.begin();
  EXPECT_EQ(drive->letter, static_cast<char>('d' + place))
      << point << " is listed in mount-point order from d:";
  EXPECT_EQ(drive->root, point);
  return drive;
}

// The file layer answers as a file system that refuses O_DIRECT, for the object's lifetime.
class RefusedDirectIo {
 public:
  RefusedDirectIo() { sys::RefuseDirectIoForTesting(true); }
  ~RefusedDirectIo() { sys::RefuseDirectIoForTesting(false); }
  RefusedDirectIo(const RefusedDirectIo&) = delete;
  RefusedDirectIo& operator=(const RefusedDirectIo&) = delete;
};

const char* NameOf(WorkerPhase phase) {
  switch (phase) {
    case WorkerPhase::Write: return "the write";
    case WorkerPhase::RandomWrite: return "the random write";
    case WorkerPhase::Read: return "the read";
    case WorkerPhase::RandomRead: return "the random read";
    default: return "a phase outside the plan";
  }
}

std::string MiB(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + "." + std::to_string(((bytes & (kMiB - 1)) * 10) >> 20) +
         " MiB";
}

// ---------------------------------------------------------------------------------------------

class FileSystemMatrix : public ::testing::TestWithParam<FileSystemKind> {};

TEST_P(FileSystemMatrix, FourRowRunIsUnbufferedWholeAndLeavesNothing) {
  const FileSystemKind& kind = GetParam();
  if (!g_sandboxRefusal.empty()) GTEST_SKIP() << g_sandboxRefusal;
  std::string why;
  const std::unique_ptr<MountedFileSystem> mounted = MountedFileSystem::Make(kind, &why);
  if (!mounted) GTEST_SKIP() << kind.name << " cannot be made here: " << why;
  const std::string& point = mounted->MountPoint();

  // Listed as the drive picker lists it, from this namespace's mount table.
  drives::DriveTable table = drives::HostDriveTable();
  const drives::Drive* drive = ListedDrive(table, point);
  if (drive != nullptr) {
    EXPECT_EQ(drive->fsType, kind.listedType);
    EXPECT_EQ(drive->type, kind.driveType);
    if (!mounted->Device().empty()) {
      EXPECT_EQ(drive->source, mounted->Device());
      // Rows on it share the loop device, also where the file system numbers its mount apart
      // from the device (btrfs).
      EXPECT_EQ(drive->disk, fs::path(mounted->Device()).filename().string());
    }
  } else if (kind.unlistedBecause != nullptr) {
    std::cout << "[ matrix ] " << kind.name << " is not listed: " << kind.unlistedBecause
              << "; measured as a drive of its own\n";
    drives::Drive own;
    own.letter = 'd';
    own.type = kind.driveType;
    own.mountPoint = point;
    own.root = point;
    own.fsType = kind.listedType;
    table = drives::DriveTable::FromDrives({own});
    drive = table.Find('d');
  } else if (table.Find('z') != nullptr) {
    GTEST_SKIP() << "the host has so many mounts that " << point << " gets no letter";
  }
  ASSERT_NE(drive, nullptr) << point << " (" << kind.listedType << ") is not listed as a drive";
  const char letter = drive->letter;
  testing_support::ScopedDriveTable installed(table);

  std::optional<RefusedDirectIo> refused;
  if (kind.directIoRefused) refused.emplace();
  const bool direct = !kind.directIoRefused && TakesDirectIo(point);
  const std::set<std::string> before = Entries(point);
  const std::string& device = mounted->BackingDevice();
  const std::optional<Residency> deviceBefore =
      device.empty() ? std::nullopt : PageCacheResidency(device);
  const char* const noDeviceAccount = WhyNoDeviceAccount(kind);
  if (noDeviceAccount != nullptr) {
    std::cout << "[ matrix ] " << kind.name << ": the device's counters are not checked: "
              << noDeviceAccount << "\n";
  }

  std::uint64_t dataBytes = 0;  // the work files' sizes together
  {
    std::map<std::int32_t, WorkFileAtReport> seen;
    PhaseAccount account(noDeviceAccount == nullptr ? device : "", true);
    testing_support::WorkerReceiver window(
        [&](sys::UINT message, const engine::TRunDisk& worker) {
          if (message != engine::WM_BENCHEND) return;
          seen[worker.Number()] = account.OutsidePhases(
              [&] { return LookAndDelete(table, worker, kRows[worker.Number() - 1]); });
        });
    for (const Row& row : kRows) {
      const std::string path = std::string{letter, ':', '\\'} + "bench00" +
                               std::to_string(row.number) + ".tmp";
      ASSERT_TRUE(account.Start(
          window.Make(path, row.blockSize, row.count, row.number, letter, true), row.number))
          << "row " << row.number << " never read the clock";
    }
    ASSERT_TRUE(window.WaitForReports(std::size(kRows), std::chrono::seconds(180)))
        << "the run did not finish in time";
    EXPECT_TRUE(account.TurnsKept()) << "a row stayed inside a phase for a minute";

    for (const testing_support::WorkerReceiver::Report& report : window.reports()) {
      const auto number = static_cast<std::int32_t>(report.number);
      const Row& row = kRows[number - 1];
      SCOPED_TRACE("row " + std::to_string(number) + ": " + std::to_string(row.count) + " x " +
                   std::to_string(row.blockSize) + " bytes");
      ASSERT_EQ(report.message, engine::WM_BENCHEND);
      const engine::RunDetails& details = report.details;
      EXPECT_TRUE(details.opened);
      EXPECT_EQ(details.cacheDropFallback, !direct)
          << (direct ? "the file system takes O_DIRECT, yet the worker fell back"
                     : "the file system refuses O_DIRECT, yet the worker did not fall back");
      for (const engine::PhaseDetails* phase :
           {&details.write, &details.randomWrite, &details.read, &details.randomRead}) {
        EXPECT_TRUE(phase->ran);
        EXPECT_EQ(phase->whole, row.count) << "every transfer moves the whole block";
      }
      const std::uint64_t fileBytes = std::uint64_t(row.count) * std::uint64_t(row.blockSize);
      dataBytes += fileBytes;

      const WorkFileAtReport& file = seen[number];
      ASSERT_TRUE(file.size.has_value()) << "no work file after the phases";
      EXPECT_EQ(*file.size, fileBytes);
      EXPECT_EQ(file.departureFromPattern, "") << "the file does not hold what the worker wrote";

      // Each phase's transfers reached the device before the phase ended.
      const std::vector<PhaseAccount::Phase> phases = account.PhasesOf(number);
      ASSERT_EQ(phases.size(), engine::PhasesOf(true).size()) << "phases the clock saw";
      std::string counted;
      if (noDeviceAccount == nullptr) {
        for (const PhaseAccount::Phase& phase : phases) {
          ASSERT_TRUE(phase.start && phase.end) << "no counters for " << device;
          const bool writes = engine::Writes(phase.phase);
          const auto moved = static_cast<std::uint64_t>(details.BytesOf(phase.phase));
          const std::uint64_t rose = writes ? phase.end->writtenBytes - phase.start->writtenBytes
                                            : phase.end->readBytes - phase.start->readBytes;
          EXPECT_GE(rose, moved) << NameOf(phase.phase) << " moved " << MiB(moved) << ", yet the "
                                 << (writes ? "write" : "read") << " counter of " << device
                                 << " rose by " << MiB(rose) << " during it";
          counted += (counted.empty() ? "" : " / ") + MiB(rose);
        }
      }
      // The worker's data does not compress, so a compressing file system stores all of it.
      if (file.encodedExtents) {
        EXPECT_EQ(*file.encodedExtents, 0) << "extents stored compressed";
      }
      EXPECT_TRUE(file.identityKnown);
      EXPECT_TRUE(file.deleted);
      EXPECT_TRUE(file.goneAfterDelete);

      const engine::TBenchResult& r = report.result;
      for (const float value : {r.WriteTime, r.WriteRate, r.RandWriteTime, r.RandWriteRate,
                                r.ReadTime, r.ReadRate, r.RandReadTime, r.RandReadRate}) {
        EXPECT_TRUE(std::isfinite(value) && value > 0.0f) << value;
      }
      std::cout << "[ matrix ] " << kind.name << " row " << number << " ("
                << row.blockSize / 1024 << " KiB x " << row.count << "): "
                << (details.cacheDropFallback ? "write-through fallback" : "O_DIRECT")
                << (counted.empty() ? "" : ", device counted " + counted) << ", MB/s "
                << r.WriteRate << " / " << r.RandWriteRate << " / " << r.ReadRate << " / "
                << r.RandReadRate << "\n";
    }
  }

  // Below the file: a kernel file system sends unbuffered transfers past the device's cache too.
  // A FUSE server does its own I/O on the device, as it sees fit; that is only reported.
  if (deviceBefore.has_value()) {
    const std::size_t residentBefore = deviceBefore->resident;
    const std::optional<Residency> deviceAfter = PageCacheResidency(device);
    ASSERT_TRUE(deviceAfter.has_value());
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t grown =
        deviceAfter->resident > residentBefore ? (deviceAfter->resident - residentBefore) * page : 0;
    std::cout << "[ matrix ] " << kind.name << ": the device's cache grew by " << (grown >> 10)
              << " KiB for work files of " << (dataBytes >> 10) << " KiB\n";
    // Metadata and journal blocks may pass through it; the data must not.
    if (!IsFuse(kind)) {
      EXPECT_LT(grown, dataBytes / 4) << "the data rests in the cache of " << device;
    }
  }

  // Nothing of the run is left: the root holds what it held before.
  sys::WaitForPendingDeletions((point + "/bench001.tmp").c_str(), 60000);
  EXPECT_EQ(Entries(point), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileSystemMatrix, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<FileSystemKind>& info) {
                           return std::string(info.param.name);
                         });


// A file system may take O_DIRECT and still pass writes through the page cache: a compressing
// btrfs does, and now and then leaves some pages of the work file there. Closing an unbuffered
// file drops whatever of it is still cached, wherever it came from; here a buffered reader on
// ext4 puts it there.
TEST(UnbufferedFile, ClosingItLeavesNoneOfItInThePageCache) {
  if (!g_sandboxRefusal.empty()) GTEST_SKIP() << g_sandboxRefusal;
  std::string why;
  const std::unique_ptr<MountedFileSystem> mounted = MountedFileSystem::Make(KindNamed("ext4"), &why);
  if (!mounted) GTEST_SKIP() << "ext4 cannot be made here: " << why;
  const std::string path = mounted->MountPoint() + "/bench001.tmp";

  sys::HANDLE file =
      sys::CreateFileA(path.c_str(), sys::GENERIC_READ | sys::GENERIC_WRITE, 0,
                            nullptr, sys::OPEN_ALWAYS,
                            sys::FILE_FLAG_NO_BUFFERING | sys::FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(file, sys::INVALID_HANDLE_VALUE);
  ASSERT_FALSE(sys::UsesCacheDropFallback(file)) << "ext4 takes O_DIRECT";
  sys::IoBuffer buffer = sys::IoBuffer::Allocate(1 << 20);
  ASSERT_TRUE(buffer);
  sys::DWORD written = 0;
  ASSERT_TRUE(sys::WriteFile(file, buffer.data(), 1 << 20, &written, nullptr));

  {
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::vector<char> bytes(1 << 20);
    EXPECT_EQ(::pread(reader, bytes.data(), bytes.size(), 0), ssize_t{1} << 20);
    ::close(reader);
  }
  const std::optional<Residency> before = PageCacheResidency(path);
  ASSERT_TRUE(before.has_value());
  ASSERT_GT(before->resident, 0u) << "the buffered read left nothing cached to drop";

  EXPECT_TRUE(sys::CloseHandle(file));
  const std::optional<Residency> after = PageCacheResidency(path);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->resident, 0u) << "of " << after->pages << " pages, these stayed cached";
  ::unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: unshare(CLONE_NEWNS) is refused to a process with several threads.
  g_sandboxRefusal = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
