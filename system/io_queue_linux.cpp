#include "system/io_queue.h"

#include <cerrno>

#include "system/io_queue_engines_linux.h"

namespace platform {

const char* IoQueueEngineName(IoQueueEngine engine) {
  return engine == IoQueueEngine::IoUring ? "io_uring" : "libaio";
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
  // Any refusal of io_uring falls back, not only ENOSYS and EPERM: a kernel that allows the ring
  // but not the registration (a memory-lock limit) is as good as one without it.
  std::unique_ptr<IoQueue> queue;
  if (options.ioUringRefusal == 0) {
    queue = OpenIoUringQueue(file.descriptor(), options.depth, options.slotBytes,
                             &opening.ioUringError);
  } else {
    opening.ioUringError = options.ioUringRefusal;
  }
  if (!queue) {
    if (options.libAioRefusal == 0) {
      queue = OpenLibAioQueue(file.descriptor(), options.depth, options.slotBytes,
                              &opening.libAioError);
    } else {
      opening.libAioError = options.libAioRefusal;
    }
  }
  opening.queue = std::move(queue);
  return opening;
}

}  // namespace platform
