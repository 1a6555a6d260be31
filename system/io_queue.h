// Many unbuffered requests in flight on one file: a queue of a fixed depth, each slot with its own
// aligned buffer, made on io_uring where the kernel allows it and on Linux native AIO (libaio)
// where io_uring is refused (the kernel.io_uring_disabled setting, a container's seccomp profile,
// a kernel built without it). Both are driven the same way: Submit a batch, Reap what completed.
// A queue may be made on one thread and handed to another; from its first Submit on it belongs to
// the thread that made that call, which alone submits and reaps, and which should close it: only
// that thread can give the registered buffers' memory-lock charge back at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "system/direct_file.h"
#include "system/io_buffer.h"

namespace platform {

enum class IoQueueEngine { IoUring, LibAio };

// The engine's name as fio's ioengine option spells it: "io_uring", "libaio".
const char* IoQueueEngineName(IoQueueEngine engine);

struct IoRequest {
  int slot = 0;  // whose buffer: 0 .. depth-1, at most one request in flight per slot
  bool write = false;
  std::int64_t offset = 0;
  std::uint32_t length = 0;  // at most the queue's slot bytes
};

struct IoCompletion {
  int slot = 0;
  std::int64_t result = 0;  // bytes transferred, or -errno
};

class IoQueue {
 public:
  virtual ~IoQueue() = default;
  IoQueue(const IoQueue&) = delete;
  IoQueue& operator=(const IoQueue&) = delete;

  virtual IoQueueEngine Engine() const = 0;
  int Depth() const { return depth_; }
  std::size_t SlotBytes() const { return slotBytes_; }
  std::byte* SlotBuffer(int slot) const { return buffers_.data() + slotBytes_ * slot; }

  // Hands the requests to the kernel; how many it took (the rest were not queued), or -errno.
  virtual int Submit(std::span<const IoRequest> requests) = 0;
  // Stores completed requests in `out`, waiting up to timeoutMs for the first (0: no wait); the
  // number stored, 0 when none completed in the time, or -errno.
  virtual int Reap(std::span<IoCompletion> out, int timeoutMs) = 0;

 protected:
  IoQueue(int depth, std::size_t slotBytes, IoBuffer buffers)
      : depth_(depth), slotBytes_(slotBytes), buffers_(std::move(buffers)) {}

 private:
  int depth_;
  std::size_t slotBytes_;
  IoBuffer buffers_;
};

// Whether a queue's slots are asked for in huge pages: requests of more than a page whose slots
// take half a huge page or more. Otherwise a large request's buffer lies in as many pieces as
// free memory was scattered, and a device may take it as several requests (a 1 MiB read as two
// on a virtual disk here, over a quarter slower). Registered buffers count against the
// memory-lock limit, and a registered huge page counts whole: rounded up, the slots lock at most
// twice their size.
inline bool SlotsInHugePages(int depth, std::size_t slotBytes) {
  const std::size_t bytes = slotBytes * static_cast<std::size_t>(depth > 0 ? depth : 0);
  return slotBytes > kIoAlignment && bytes >= kHugePageBytes / 2;
}

struct IoQueueOptions {
  int depth = 1;
  std::size_t slotBytes = 4096;  // a multiple of kIoAlignment
  // For tests of the fallback: act as if the kernel refused that engine with this errno (EPERM
  // as with kernel.io_uring_disabled, ENOSYS as a seccomp profile answers); 0 asks the kernel.
  int ioUringRefusal = 0;
  int libAioRefusal = 0;
};

struct IoQueueOpening {
  std::unique_ptr<IoQueue> queue;  // null when neither engine could be had
  int ioUringError = 0;            // why io_uring was not used (errno); 0 when it was
  int libAioError = 0;             // why libaio was not used, when it was tried
};

// Tries io_uring (registered buffers and the file registered), then libaio.
IoQueueOpening OpenIoQueue(const DirectFile& file, const IoQueueOptions& options);

}  // namespace platform
