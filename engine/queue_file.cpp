#include "engine/queue_file.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "system/block_freeing.h"
#include "system/drive_answer.h"
#include "system/file_io.h"

namespace engine {
namespace {

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Removes a test file that no one holds; false when one holds it (or it is not ours). A process
// killed a moment ago may hold its lock a little longer, while the kernel tears down its queues
// and lets the file go: a held file is asked again for that long.
bool RemoveLeftover(const std::string& path, const std::atomic<bool>& stop) {
  constexpr std::int64_t kReleaseNs = 1'000'000'000;
  const std::int64_t until = Now() + kReleaseNs;
  while (!sys::DeleteFileA(path.c_str())) {
    if (sys::GetLastError() != sys::ERROR_SHARING_VIOLATION || Now() >= until ||
        stop.load(std::memory_order_relaxed)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

QueueFileOpening OpenQueueFile(const std::string& path, const std::atomic<bool>& stop) {
  QueueFileOpening opening;
  sys::DirectFileError fileError = sys::DirectFileError::None;
  opening.file = sys::DirectFile::Create(path, &fileError, &opening.errnoValue);
  bool locksRefused = false;
  if (fileError == sys::DirectFileError::Exists) {
    locksRefused = sys::LocksRefusedAt(path);
  }
  if (fileError == sys::DirectFileError::Exists && !locksRefused &&
      RemoveLeftover(path, stop)) {
    opening.leftoverRemoved = true;
    sys::WaitForPendingDeletions(path.c_str(), sys::DriveAnswerMs());
    opening.file = sys::DirectFile::Create(path, &fileError, &opening.errnoValue);
  }
  switch (fileError) {
    case sys::DirectFileError::None:
      break;
    case sys::DirectFileError::Exists:
      opening.error = QueueRunError::FileExists;
      opening.errnoValue = locksRefused ? ENOLCK : 0;
      break;
    case sys::DirectFileError::DirectIoRefused:
      opening.error = QueueRunError::DirectIoRefused;
      break;
    case sys::DirectFileError::Other:
      opening.error = QueueRunError::CannotCreateFile;
      break;
  }
  return opening;
}

FreeingHandover::~FreeingHandover() {
  if (disk.empty() || !file) return;
  try {
    sys::FreeBlocks(disk, file.RemoveName(), folder);
  } catch (...) {
    // The descriptor went with the failed call and was closed: the blocks are freed here.
  }
}

}  // namespace engine
