#include "system/block_freeing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "drives/drive_table.h"

namespace sys {
namespace {

// A deleted file waiting to be freed, or a removal waiting to run.
struct Deleted {
  UniqueFd file;
  std::string folder;
  // A removal: run first; what it leaves is freed, or held where `hold` and the disk has not been
  // released since it was handed over (its release count still `releases`).
  std::function<RemovedFile()> remove;
  std::string name;
  bool hold = false;
  std::uint64_t releases = 0;
};

// The sectors the block device below a file system has discarded so far (field 14 of its
// statistics in sysfs); nullopt where the file system sits on no block device of its own (btrfs,
// network file systems, FUSE without a device) or the kernel counts no discards (before 4.18).
std::optional<std::uint64_t> DiscardedSectors(dev_t device) {
  // Made without allocating: called on a freeing thread, where running out of memory must not
  // end the program.
  char path[64];
  std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/stat", major(device), minor(device));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  const char* field = text;
  std::uint64_t value = 0;
  for (int i = 0; i < 14; ++i) {
    char* end = nullptr;
    value = std::strtoull(field, &end, 10);
    if (end == field) return std::nullopt;
    field = end;
  }
  return value;
}

// ext4 mounted with discard sends the device the discards of what a commit freed from a work
// queue of its own (Linux 5.19 and later), so the commit returns while the device is still at
// them, for seconds where gigabytes were freed. Waits until the device's discard counter has
// stood still for a while, for half a minute at most.
void WaitForDiscardsToSettle(dev_t device) {
  constexpr auto kQuiet = std::chrono::milliseconds(200);
  constexpr auto kSlice = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::optional<std::uint64_t> last = DiscardedSectors(device);
  auto lastChange = std::chrono::steady_clock::now();
  while (last && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kSlice);
    const std::optional<std::uint64_t> now = DiscardedSectors(device);
    if (now != last) {
      last = now;
      lastChange = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastChange >= kQuiet) {
      return;
    }
  }
}

struct Disk {
  std::deque<Deleted> held;     // kept until released
  std::deque<Deleted> waiting;  // for the freeing thread
  bool served = false;          // a thread works through `waiting`
  std::uint64_t releases = 0;   // how often the disk was released
  std::optional<std::chrono::steady_clock::time_point> freeingSince;
};

class Freeing {
 public:
  void KeepThread() {
    std::lock_guard lock(mutex_);
    if (keptThread_) return;
    try {
      std::thread([this] { KeptThread(); }).detach();
      keptThread_ = true;
    } catch (const std::exception&) {
      // No thread now either: freeing waits for the next one that can be had.
    }
  }
  void Free(const std::string& disk, Deleted deleted) {
    std::unique_lock lock(mutex_);
    disks_[disk].waiting.push_back(std::move(deleted));
    ServeWaitingDisks(lock);
  }
  void Remove(const std::string& disk, Deleted removal) {
    std::unique_lock lock(mutex_);
    Disk& state = disks_[disk];
    removal.releases = state.releases;
    state.waiting.push_back(std::move(removal));
    ServeWaitingDisks(lock);
  }
  void Hold(const std::string& disk, Deleted deleted) {
    std::unique_lock lock(mutex_);
    disks_[disk].held.push_back(std::move(deleted));
    ServeWaitingDisks(lock);
  }
  void Release(const std::string& disk) {
    std::unique_lock lock(mutex_);
    Disk& state = disks_[disk];
    ++state.releases;
    while (!state.held.empty()) {
      state.waiting.push_back(std::move(state.held.front()));
      state.held.pop_front();
    }
    ServeWaitingDisks(lock);
  }
  bool Holds(const std::string& disk) {
    std::lock_guard lock(mutex_);
    const auto found = disks_.find(disk);
    return found != disks_.end() && !found->second.held.empty();
  }
  bool WaitUntilFreed(const std::string& disk, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ServeWaitingDisks(lock);
    return freed_.wait_for(lock, timeout, [&] { return Idle(disk); });
  }
  std::optional<std::chrono::milliseconds> UnderWayFor(const std::string& disk) {
    std::unique_lock lock(mutex_);
    ServeWaitingDisks(lock);
    const auto found = disks_.find(disk);
    if (found == disks_.end() || !found->second.freeingSince) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - *found->second.freeingSince);
  }
  bool RemovalsWaiting() {
    std::lock_guard lock(mutex_);
    if (removing_ > 0) return true;
    for (const auto& [key, state] : disks_) {
      for (const Deleted& deleted : state.waiting) {
        if (deleted.remove) return true;
      }
    }
    return false;
  }
  std::vector<WaitingRemoval> TakeRemovals() {
    std::vector<WaitingRemoval> taken;
    std::lock_guard lock(mutex_);
    for (auto& [key, state] : disks_) {
      std::erase_if(state.waiting, [&taken, &disk = key](Deleted& deleted) {
        if (!deleted.remove) return false;
        taken.push_back({disk, std::move(deleted.name), std::move(deleted.remove)});
        return true;
      });
    }
    freed_.notify_all();
    return taken;
  }
  bool WaitForRemovals(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return freed_.wait_for(lock, timeout, [this] { return removing_ == 0; });
  }

 private:
  bool Idle(const std::string& disk) const {
    const auto found = disks_.find(disk);
    if (found == disks_.end()) return true;
    const Disk& state = found->second;
    return state.held.empty() && state.waiting.empty() && !state.freeingSince;
  }

  // A disk with work waiting and no thread on it, if any.
  const std::string* UnservedDisk() const {
    for (const auto& [key, state] : disks_) {
      if (!state.served && !state.waiting.empty()) return &key;
    }
    return nullptr;
  }

  // Gives every disk with work waiting a thread: one of its own, else the kept one once it is
  // free. What gets none waits for the next call here, or for a freeing thread to be done.
  void ServeWaitingDisks(std::unique_lock<std::mutex>& /*lock*/) {
    for (auto& [key, state] : disks_) {
      if (state.served || state.waiting.empty()) continue;
      if (refuseThreadsForTesting_) break;
      try {
        std::thread([this, disk = &key] { Serve(disk); }).detach();
        state.served = true;
      } catch (const std::exception&) {
        break;  // no thread to be had (a process or memory limit)
      }
    }
    keptThreadWakes_.notify_one();
  }

  // The keys of disks_ stay for the object's life: a thread refers to its disk by its key there,
  // and copies none (a copy could meet memory running out).
  void Serve(const std::string* disk) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!ServeOneDiskOrLeaveIt(*disk, lock)) return;
      // Done here: a disk that got no thread of its own is served next.
      disk = UnservedDisk();
      if (disk == nullptr) return;
      disks_.find(*disk)->second.served = true;
    }
  }

  [[noreturn]] void KeptThread() {
    std::unique_lock lock(mutex_);
    for (;;) {
      keptThreadWakes_.wait(lock, [this] { return UnservedDisk() != nullptr; });
      const std::string& disk = *UnservedDisk();
      disks_.find(disk)->second.served = true;
      ServeOneDiskOrLeaveIt(disk, lock);
    }
  }

  // ServeOneDisk, where memory running out on the way ends the thread's work on the disk instead
  // of the program: the file in hand is closed (freeing its blocks), and what waits is left to
  // the kept thread. False then.
  bool ServeOneDiskOrLeaveIt(const std::string& disk, std::unique_lock<std::mutex>& lock) {
    try {
      ServeOneDisk(disk, lock);
      return true;
    } catch (const std::bad_alloc&) {
      if (!lock.owns_lock()) lock.lock();
      Disk& state = disks_.find(disk)->second;
      state.served = false;
      state.freeingSince.reset();
      freed_.notify_all();
      keptThreadWakes_.notify_one();
      return false;
    }
  }

  // Works through the disk's waiting files and removals; the disk counts as served until its
  // queue is empty. Called with the mutex locked, and returns with it locked.
  void ServeOneDisk(const std::string& disk, std::unique_lock<std::mutex>& lock) {
    for (;;) {
      Disk& state = disks_[disk];
      if (state.waiting.empty()) {
        state.served = false;
        freed_.notify_all();
        return;
      }
      Deleted deleted = std::move(state.waiting.front());
      state.waiting.pop_front();
      state.freeingSince = std::chrono::steady_clock::now();
      bool free = true;
      if (deleted.remove) {
        ++removing_;
        lock.unlock();
        RemovedFile removed = RunRemoval(deleted.remove);
        deleted.file = std::move(removed.file);
        deleted.folder = std::move(removed.folder);
        deleted.remove = nullptr;
        lock.lock();
        --removing_;
        Disk& now = disks_[disk];
        if (deleted.file.valid() && deleted.hold && now.releases == deleted.releases) {
          now.held.push_back(std::move(deleted));
          free = false;
        }
        freed_.notify_all();
      }
      lock.unlock();
      if (free && deleted.file.valid()) FreeOne(deleted);
      lock.lock();
      disks_[disk].freeingSince.reset();
      freed_.notify_all();
    }
  }

  static RemovedFile RunRemoval(const std::function<RemovedFile()>& remove) {
    try {
      return remove();
    } catch (const std::exception&) {
      // Memory ran out on the way: the file stays, as a refused removal leaves it.
      return RemovedFile{UniqueFd(), std::string()};
    }
  }

  // The last close of an unlinked file frees its blocks; committing the file system then makes
  // it send the discards it owes for them, and the device is left to finish them, so that a later
  // row does not meet them.
  void FreeOne(Deleted& deleted) {
    std::function<void(UniqueFd&)> replaced;
    {
      std::lock_guard lock(mutex_);
      try {
        replaced = freeForTesting_;
      } catch (const std::bad_alloc&) {  // only ever set by tests
      }
    }
    if (replaced) {
      replaced(deleted.file);
      deleted.file.reset();
      return;
    }
    struct stat info {};
    const bool known = ::fstat(deleted.file.get(), &info) == 0;
    deleted.file.reset();
    const int folder = ::open(deleted.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      (void)::syncfs(folder);
      ::close(folder);
    }
    if (known) WaitForDiscardsToSettle(info.st_dev);
  }

  friend void sys::SetBlockFreeingForTesting(std::function<void(UniqueFd&)> free);
  friend void sys::RefuseFreeingThreadsForTesting(bool refuse);

  std::mutex mutex_;
  std::condition_variable freed_;
  std::condition_variable keptThreadWakes_;
  std::map<std::string, Disk> disks_;
  int removing_ = 0;  // removals under way
  bool keptThread_ = false;
  bool refuseThreadsForTesting_ = false;
  std::function<void(UniqueFd&)> freeForTesting_;
};

// Never destroyed: a freeing thread stuck on a dead drive may outlive main().
Freeing& TheFreeing() {
  static Freeing* const freeing = new Freeing;
  return *freeing;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDriveForm(const char* fileName) {
  return fileName != nullptr && fileName[0] != '\0' && fileName[1] == ':';
}

}  // namespace

std::string DiskKeyOfPath(const char* fileName) {
  if (fileName == nullptr) return {};
  const std::shared_ptr<const drives::DriveTable> table = drives::CurrentDriveTable();
  if (IsDriveForm(fileName)) {
    const drives::Drive* drive = table->Find(fileName[0]);
    return drive != nullptr ? drive->DeviceKey() : std::string();
  }
  // A host path: the listed drive whose mount holds it, else its file system's device, asked of
  // its folder. Only tests and benches use host paths.
  if (const std::optional<char> letter = table->DriveOfPath(fileName)) {
    if (const drives::Drive* drive = table->Find(*letter)) return drive->DeviceKey();
  }
  struct stat folder {};
  if (::stat(FolderOf(fileName).c_str(), &folder) != 0) return {};
  return "dev " + std::to_string(folder.st_dev);
}

void KeepFreeingThread() { TheFreeing().KeepThread(); }

void FreeBlocks(const std::string& disk, UniqueFd file, std::string folder) {
  Deleted deleted;
  deleted.file = std::move(file);
  deleted.folder = std::move(folder);
  TheFreeing().Free(disk, std::move(deleted));
}

void RemoveThenFree(const std::string& disk, std::string name,
                    std::function<RemovedFile()> remove, bool hold) {
  Deleted removal;
  removal.remove = std::move(remove);
  removal.name = std::move(name);
  removal.hold = hold;
  TheFreeing().Remove(disk, std::move(removal));
}

bool RemovalsWaiting() { return TheFreeing().RemovalsWaiting(); }

std::vector<WaitingRemoval> TakeWaitingRemovals() { return TheFreeing().TakeRemovals(); }

bool WaitForRemovalsUnderWay(std::chrono::milliseconds timeout) {
  return TheFreeing().WaitForRemovals(timeout);
}

void HoldBlocks(const std::string& disk, UniqueFd file, std::string folder) {
  Deleted deleted;
  deleted.file = std::move(file);
  deleted.folder = std::move(folder);
  TheFreeing().Hold(disk, std::move(deleted));
}

void ReleaseHeldBlocks(const std::string& disk) { TheFreeing().Release(disk); }

bool HoldsBlocks(const std::string& disk) { return TheFreeing().Holds(disk); }

bool WaitForFreedBlocks(const std::string& disk, std::chrono::milliseconds timeout) {
  if (disk.empty()) return true;
  return TheFreeing().WaitUntilFreed(disk, timeout);
}

std::optional<std::chrono::milliseconds> FreeingUnderWayFor(const std::string& disk) {
  return TheFreeing().UnderWayFor(disk);
}

void SetBlockFreeingForTesting(std::function<void(UniqueFd&)> free) {
  Freeing& freeing = TheFreeing();
  std::lock_guard lock(freeing.mutex_);
  freeing.freeForTesting_ = std::move(free);
}

void RefuseFreeingThreadsForTesting(bool refuse) {
  Freeing& freeing = TheFreeing();
  std::unique_lock lock(freeing.mutex_);
  freeing.refuseThreadsForTesting_ = refuse;
  if (!refuse) freeing.ServeWaitingDisks(lock);
}

}  // namespace sys
