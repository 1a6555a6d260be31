/*
 * Runs an IoQueue on Linux native AIO: each slot keeps one iocb, which Submit fills from the
 * request and hands to io_submit, and Reap collects finished ones with io_getevents. The slot
 * number travels in the iocb's data pointer and comes back in the event, so completions are
 * matched to slots without a lookup. OpenLibAioQueue allocates the slots' buffers, then makes the
 * kernel context sized to the depth.
 */
#include <libaio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "system/io_queue_engines_linux.h"

namespace sys {
namespace {

class LibAioQueue final : public IoQueue {
 public:
  LibAioQueue(int depth, std::size_t slotBytes, IoBuffer buffers, int fd)
      : IoQueue(depth, slotBytes, buffers.data()),
        buffers_(std::move(buffers)),
        fd_(fd),
        blocks_(static_cast<std::size_t>(depth)),
        pointers_(static_cast<std::size_t>(depth)),
        events_(static_cast<std::size_t>(depth)) {}
  ~LibAioQueue() override {
    if (ready_) io_destroy(context_);
  }

  // 0 or -errno (libaio returns errors negated, without errno).
  int Open() {
    // The context takes at most Depth() requests at once, matching the one request per slot the
    // queue allows.
    const int result = io_setup(Depth(), &context_);
    ready_ = result == 0;
    return result;
  }

  IoQueueKind Kind() const override { return IoQueueKind::LibAio; }

  int Submit(std::span<const IoRequest> requests) override {
    // At most depth requests go out per call. pointers_ is filled by position while blocks_ is
    // indexed by slot, so the pointer list stays packed even when the slots are given out of
    // order.
    const std::size_t count = std::min(requests.size(), blocks_.size());
    for (std::size_t i = 0; i < count; ++i) {
      const IoRequest& request = requests[i];
      iocb* block = &blocks_[static_cast<std::size_t>(request.slot)];
      std::byte* buffer = SlotBuffer(request.slot) + request.bufferOffset;
      if (request.write) {
        io_prep_pwrite(block, fd_, buffer, request.length, request.offset);
      } else {
        io_prep_pread(block, fd_, buffer, request.length, request.offset);
      }
      block->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(request.slot));
      pointers_[i] = block;
    }
    std::size_t done = 0;
    // io_submit may take only part of the list. The loop resubmits from the first one not taken,
    // and stops without an error when the kernel is full (EAGAIN) or takes none.
    while (done < count) {
      const int result =
          io_submit(context_, static_cast<long>(count - done), pointers_.data() + done);
      if (result == -EINTR) continue;
      // EAGAIN: the kernel has no room for more now; those in flight make room as they complete.
      if (result == -EAGAIN) break;
      // Once any were taken, the count is returned instead of the error, so the caller knows which
      // requests are in flight.
      if (result < 0) return done > 0 ? static_cast<int>(done) : result;
      if (result == 0) break;
      done += static_cast<std::size_t>(result);
    }
    return static_cast<int>(done);
  }

  int Reap(std::span<IoCompletion> out, int timeoutMs) override {
    // 1500 ms becomes {1 s, 500000000 ns}. With timeoutMs 0 the minimum of events is 0, so
    // io_getevents returns at once with what has already completed.
    timespec wait{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000};
    const long most = static_cast<long>(std::min(out.size(), events_.size()));
    const int got = io_getevents(context_, timeoutMs > 0 ? 1 : 0, most, events_.data(), &wait);
    if (got == -EINTR) return 0;
    if (got < 0) return got;
    for (int i = 0; i < got; ++i) {
      const io_event& event = events_[static_cast<std::size_t>(i)];
      // res holds the byte count, or the negated errno in the same unsigned field.
      out[static_cast<std::size_t>(i)] = {
          static_cast<int>(reinterpret_cast<std::uintptr_t>(event.data)),
          static_cast<std::int64_t>(static_cast<long>(event.res))};
    }
    return got;
  }

 private:
  IoBuffer buffers_;
  int fd_;
  io_context_t context_{};
  bool ready_ = false;
  std::vector<iocb> blocks_;  // one per slot, alive while its request is in flight
  std::vector<iocb*> pointers_;
  std::vector<io_event> events_;
};

}  // namespace

std::unique_ptr<IoQueue> OpenLibAioQueue(int fd, int depth, std::size_t slotBytes, int* error) {
  IoBuffer buffers = AllocateSlots(depth, slotBytes);
  if (!buffers) {
    *error = ENOMEM;
    return nullptr;
  }
  auto queue = std::make_unique<LibAioQueue>(depth, slotBytes, std::move(buffers), fd);
  if (const int result = queue->Open(); result < 0) {
    *error = -result;
    return nullptr;
  }
  *error = 0;
  return queue;
}

}  // namespace sys
