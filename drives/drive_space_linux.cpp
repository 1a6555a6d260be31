/*
 * Measures drives with statvfs. AskDriveSpace turns one drive's block counts into bytes.
 * AskDriveSpaces starts one detached thread per askable drive and gathers their answers in a
 * shared, reference-counted record until all have reported or the deadline passes.
 */
#include <sys/statvfs.h>

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "drives/drive_space.h"

namespace drives {
namespace {

bool IsServedByFuse(std::string_view fsType) {
  return IsFuseFsType(fsType) || fsType == "virtiofs";
}

std::uint64_t Bytes(std::uint64_t blocks, std::uint64_t blockSize) {
  std::uint64_t bytes = 0;
  // A product beyond 64 bits is clamped to the largest value instead of wrapping: 2^40 blocks of
  // 2^30 bytes gives UINT64_MAX.
  return __builtin_mul_overflow(blocks, blockSize, &bytes)
             ? std::numeric_limits<std::uint64_t>::max()
             : bytes;
}

}  // namespace

bool MayAskDriveSpace(const Drive& drive) {
  return drive.type != DriveType::Network && !IsServedByFuse(drive.fsType);
}

std::optional<DriveSpace> AskDriveSpace(const Drive& drive) {
  if (!MayAskDriveSpace(drive)) return std::nullopt;
  struct statvfs info {};
  if (::statvfs(drive.root.c_str(), &info) != 0) return std::nullopt;
  // Block counts are in units of f_frsize; when it is zero, f_bsize is used instead.
  const std::uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return DriveSpace{Bytes(info.f_blocks, blockSize), Bytes(info.f_bavail, blockSize)};
}

std::map<char, DriveSpace> AskDriveSpaces(const std::vector<Drive>& drives,
                                          std::chrono::milliseconds deadline) {
  // Shared with the asking threads, which may outlive this call.
  struct Answers {
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<char, DriveSpace> spaces;
    int pending = 0;
  };
  const auto answers = std::make_shared<Answers>();
  // The lock is taken before any thread starts and is held until wait_for releases it, so no
  // answer can be written or counted before the wait begins.
  std::unique_lock lock(answers->mutex);
  for (const Drive& drive : drives) {
    if (!MayAskDriveSpace(drive)) continue;
    ++answers->pending;
    // The lambda holds its own shared_ptr and a copy of the drive, so a thread still blocked in
    // statvfs after this call returns writes into a record that is still alive.
    const auto ask = [answers, drive] {
      std::optional<DriveSpace> space;
      try {
        space = AskDriveSpace(drive);
      } catch (const std::bad_alloc&) {  // no memory to ask with: the drive stays unknown
      }
      std::lock_guard done(answers->mutex);
      try {
        if (space) answers->spaces[drive.letter] = *space;
      } catch (const std::bad_alloc&) {  // no memory for the answer: the drive stays unknown
      }
      --answers->pending;
      answers->arrived.notify_all();
    };
    try {
      std::thread(ask).detach();
    } catch (const std::exception&) {  // no thread to be had: that drive stays unknown
      --answers->pending;
    }
  }
  // wait_for returns with the lock held, so the map copied out is consistent; threads that answer
  // later write only into the shared record, never into the returned copy.
  answers->arrived.wait_for(lock, deadline, [&] { return answers->pending == 0; });
  return answers->spaces;
}

}  // namespace drives
