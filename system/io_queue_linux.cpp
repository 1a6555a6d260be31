#include "system/io_queue.h"

#include <cerrno>
#include <mutex>
#include <vector>

#include "system/io_queue_engines_linux.h"

namespace sys {

const char* IoQueueEngineName(IoQueueEngine engine) {
  return kIoQueueEngineNames[engine == IoQueueEngine::IoUring ? 0 : 1].data();
}

IoQueueEngine EngineOf(IoQueueKind kind) {
  return kind == IoQueueKind::LibAio ? IoQueueEngine::LibAio : IoQueueEngine::IoUring;
}

void AbandonIoQueue(std::unique_ptr<IoQueue> queue) {
  static std::mutex mutex;
  static auto* abandoned = new std::vector<std::unique_ptr<IoQueue>>;  // never destroyed
  const std::lock_guard lock(mutex);
  try {
    abandoned->push_back(std::move(queue));
  } catch (...) {
    (void)queue.release();  // no memory to list it: still never closed
  }
}

IoBuffer AllocateSlots(int depth, std::size_t slotBytes) {
  const auto bytes = static_cast<std::int64_t>(slotBytes) * depth;
  return SlotsInHugePages(depth, slotBytes) ? IoBuffer::AllocateInHugePages(bytes)
                                            : IoBuffer::Allocate(bytes);
}

IoQueueOpening OpenIoQueue(const DirectFile& file, const IoQueueOptions& options) {
  IoQueueOpening opening;
  if (!file || options.depth < 1 || options.slotBytes == 0 ||
      options.slotBytes % kIoAlignment != 0) {
    opening.ioUringError = opening.libAioError = EINVAL;
    return opening;
  }
  const int fd = file.descriptor();
  // A ring without registered buffers is tried only where the kernel gave a ring and refused the
  // registration (a memory-lock limit): a kernel that refuses the ring refuses it again.
  bool ringAllowed = true;
  if (options.best == IoQueueKind::RegisteredIoUring) {
    IoUringRefusal refusal;
    opening.queue = OpenIoUringQueue(fd, options.depth, options.slotBytes, true, &refusal);
    opening.ioUringError = refusal.error;
    ringAllowed = refusal.ringMade;
  }
  if (!opening.queue && ringAllowed && options.best != IoQueueKind::LibAio) {
    IoUringRefusal refusal;
    opening.queue = OpenIoUringQueue(fd, options.depth, options.slotBytes, false, &refusal);
    if (options.best == IoQueueKind::IoUring || !opening.queue) {
      if (opening.ioUringError == 0) opening.ioUringError = refusal.error;
    }
  }
  if (!opening.queue) {
    opening.queue =
        OpenLibAioQueue(fd, options.depth, options.slotBytes, &opening.libAioError);
  }
  return opening;
}

}  // namespace sys
