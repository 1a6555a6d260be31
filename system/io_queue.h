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
#include <string_view>

#include "system/direct_file.h"
#include "system/io_buffer.h"

namespace sys {

enum class IoQueueEngine { IoUring, LibAio };

// Each engine's name as fio's ioengine option spells it, in the enum's order: what results and the
// history's records call it.
inline constexpr std::string_view kIoQueueEngineNames[] = {"io_uring", "libaio"};

// The engine's name (kIoQueueEngineNames).
const char* IoQueueEngineName(IoQueueEngine engine);

// How a queue reaches the kernel, best first: io_uring with its slots' buffers and the file
// registered with the ring once (the kernel maps nothing per request), io_uring mapping each
// request's buffer as it goes (where the registration is refused: the memory-lock limit counts
// registered buffers), libaio.
enum class IoQueueKind { RegisteredIoUring, IoUring, LibAio };

IoQueueEngine EngineOf(IoQueueKind kind);

struct IoRequest {
  int slot = 0;  // whose buffer: 0 .. depth-1, at most one request in flight per slot
  bool write = false;
  std::int64_t offset = 0;
  std::uint32_t length = 0;  // at most the queue's slot bytes less bufferOffset
  // Where in the slot's buffer the transfer begins: past the part a short transfer already made.
  std::uint32_t bufferOffset = 0;
};

struct IoCompletion {
  int slot = 0;             // as submitted; anything else is the kernel's or the queue's fault
  std::int64_t result = 0;  // bytes transferred, or -errno
};

class IoQueue {
 public:
  virtual ~IoQueue() = default;
  IoQueue(const IoQueue&) = delete;
  IoQueue& operator=(const IoQueue&) = delete;

  virtual IoQueueKind Kind() const = 0;
  IoQueueEngine Engine() const { return EngineOf(Kind()); }
  int Depth() const { return depth_; }
  std::size_t SlotBytes() const { return slotBytes_; }
  std::byte* SlotBuffer(int slot) const { return slots_ + slotBytes_ * static_cast<std::size_t>(slot); }

  // Hands the requests to the kernel, in order; how many it took (the rest were not queued and
  // never will be: they may be given again), or -errno when it took none for a reason that lasts.
  // 0 when it took none for now (its resources are in use): reap, then give them again.
  virtual int Submit(std::span<const IoRequest> requests) = 0;
  // Stores completed requests in `out`, waiting up to timeoutMs for the first (0: no wait); the
  // number stored, 0 when none completed in the time, or -errno.
  virtual int Reap(std::span<IoCompletion> out, int timeoutMs) = 0;

 protected:
  // `buffers`: depth buffers of slotBytes each, one after another, which the queue keeps alive.
  // (Not named `slots`: Qt defines that word away, which would leave the queue without buffers
  // where this header is read after Qt's.)
  IoQueue(int depth, std::size_t slotBytes, std::byte* buffers)
      : depth_(depth), slotBytes_(slotBytes), slots_(buffers) {}

 private:
  int depth_;
  std::size_t slotBytes_;
  std::byte* slots_;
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
  // The best kind tried: a test whose threads must all run on one kind starts again from the
  // kind its last thread got.
  IoQueueKind best = IoQueueKind::RegisteredIoUring;
};

struct IoQueueOpening {
  std::unique_ptr<IoQueue> queue;  // null when no kind could be had
  // Why the queue is not io_uring with registered buffers (errno): the registration's refusal
  // (ENOMEM: the memory-lock limit) for plain io_uring, the ring's for libaio; 0 when it is, or
  // when no better kind was tried (options.best).
  int ioUringError = 0;
  int libAioError = 0;  // why libaio was not used, when it was tried
};

// Keeps a queue whose requests a drive that stopped answering still holds, never closing it:
// closing would wait for them (libaio's does, for good). The process's end takes it.
void AbandonIoQueue(std::unique_ptr<IoQueue> queue);

// Tries each kind from options.best on: io_uring with registered buffers, io_uring without
// (only where the ring was had and the registration refused), libaio.
IoQueueOpening OpenIoQueue(const DirectFile& file, const IoQueueOptions& options);

}  // namespace sys
