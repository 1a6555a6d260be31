#include <liburing.h>
#include <sys/uio.h>

#include <cerrno>
#include <vector>

#include "system/io_queue_engines_linux.h"

namespace platform {
namespace {

class IoUringQueue final : public IoQueue {
 public:
  IoUringQueue(int depth, std::size_t slotBytes, IoBuffer buffers)
      : IoQueue(depth, slotBytes, std::move(buffers)) {}
  ~IoUringQueue() override {
    if (!ready_) return;
    // The ring goes away a moment after its exit, on a kernel worker, and with it what it holds:
    // the buffers' charge against the user's memory-lock limit, and the file, whose file system
    // cannot be unmounted until then. Unregistered first, both are let go at once: the next test's
    // queue can register its own buffers, and a drive can be unmounted as soon as the test ends.
    // Not with requests in flight: older kernels would wait for them here, and a drive that
    // stopped answering never ends them.
    if (inFlight_ == 0) {
      if (buffersRegistered_) {
        while (io_uring_unregister_buffers(&ring_) == -EINTR) {
        }
      }
      if (fileRegistered_) {
        while (io_uring_unregister_files(&ring_) == -EINTR) {
        }
      }
    }
    io_uring_queue_exit(&ring_);
  }

  // 0 or -errno.
  int Open(int fd) {
    // The thread that drives the queue handles its completions only when it asks for them
    // (Reap), not whenever the kernel interrupts it, and the kernel knows one thread alone submits.
    // The ring starts disabled so that thread can be the first that submits, not the one that made
    // it. Kernels before 6.1 know none of this: the ring is then made plain. Completions may
    // outnumber free submission entries for a moment: twice the depth, as io_uring_queue_init
    // gives by default.
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN |
                   IORING_SETUP_COOP_TASKRUN | IORING_SETUP_R_DISABLED;
    int result = io_uring_queue_init_params(static_cast<unsigned>(Depth()), &ring_, &params);
    if (result == -EINVAL) {
      params = {};
      result = io_uring_queue_init_params(static_cast<unsigned>(Depth()), &ring_, &params);
    }
    if (result < 0) return result;
    ready_ = true;
    disabled_ = (params.flags & IORING_SETUP_R_DISABLED) != 0;
    // Registered buffers and file spare the kernel mapping the pages and looking up the file on
    // every request.
    std::vector<iovec> vectors(static_cast<std::size_t>(Depth()));
    for (int slot = 0; slot < Depth(); ++slot) {
      vectors[static_cast<std::size_t>(slot)] = {SlotBuffer(slot), SlotBytes()};
    }
    if (const int registered = io_uring_register_buffers(&ring_, vectors.data(),
                                                         static_cast<unsigned>(vectors.size()));
        registered < 0) {
      return registered;
    }
    buffersRegistered_ = true;
    if (const int registered = io_uring_register_files(&ring_, &fd, 1); registered < 0) {
      return registered;
    }
    fileRegistered_ = true;
    return 0;
  }

  IoQueueEngine Engine() const override { return IoQueueEngine::IoUring; }

  int Submit(std::span<const IoRequest> requests) override {
    if (disabled_) {
      // The first submission: from now on the ring is this thread's.
      if (const int result = io_uring_register(static_cast<unsigned>(ring_.ring_fd),
                                              IORING_REGISTER_ENABLE_RINGS, nullptr, 0);
          result < 0) {
        return result;
      }
      disabled_ = false;
    }
    int queued = 0;
    for (const IoRequest& request : requests) {
      io_uring_sqe* entry = io_uring_get_sqe(&ring_);
      if (entry == nullptr) break;
      if (request.write) {
        io_uring_prep_write_fixed(entry, 0, SlotBuffer(request.slot), request.length,
                                  static_cast<__u64>(request.offset), request.slot);
      } else {
        io_uring_prep_read_fixed(entry, 0, SlotBuffer(request.slot), request.length,
                                 static_cast<__u64>(request.offset), request.slot);
      }
      entry->flags |= IOSQE_FIXED_FILE;
      io_uring_sqe_set_data64(entry, static_cast<__u64>(request.slot));
      ++queued;
    }
    while (true) {
      const int result = io_uring_submit(&ring_);
      if (result == -EINTR) continue;
      // Counted even when the submission failed: which of them the kernel took is then unknown.
      inFlight_ += queued;
      return result < 0 ? result : queued;
    }
  }

  int Reap(std::span<IoCompletion> out, int timeoutMs) override {
    if (disabled_) return 0;  // nothing was ever submitted
    io_uring_cqe* first = nullptr;
    // Without a wait, the kernel must still be asked to post what completed: it does so only when
    // entered for completions.
    if (timeoutMs <= 0) {
      if (const int result = io_uring_get_events(&ring_); result < 0 && result != -EINTR) {
        return result;
      }
    }
    __kernel_timespec wait{timeoutMs / 1000, static_cast<long long>(timeoutMs % 1000) * 1000000};
    const int waited = timeoutMs > 0 ? io_uring_wait_cqe_timeout(&ring_, &first, &wait)
                                     : io_uring_peek_cqe(&ring_, &first);
    if (waited == -ETIME || waited == -EAGAIN || waited == -EINTR) return 0;
    if (waited < 0) return waited;
    unsigned head = 0;
    int stored = 0;
    io_uring_cqe* entry = nullptr;
    io_uring_for_each_cqe(&ring_, head, entry) {
      if (static_cast<std::size_t>(stored) == out.size()) break;
      out[static_cast<std::size_t>(stored++)] = {static_cast<int>(io_uring_cqe_get_data64(entry)),
                                                 entry->res};
    }
    io_uring_cq_advance(&ring_, static_cast<unsigned>(stored));
    inFlight_ -= stored;
    return stored;
  }

 private:
  io_uring ring_{};
  bool ready_ = false;
  bool disabled_ = false;  // made disabled, not yet submitted on
  bool buffersRegistered_ = false;
  bool fileRegistered_ = false;
  int inFlight_ = 0;  // submitted, not yet reaped
};

}  // namespace

std::unique_ptr<IoQueue> OpenIoUringQueue(int fd, int depth, std::size_t slotBytes, int* error) {
  IoBuffer buffers = AllocateSlots(depth, slotBytes);
  if (!buffers) {
    *error = ENOMEM;
    return nullptr;
  }
  auto queue = std::make_unique<IoUringQueue>(depth, slotBytes, std::move(buffers));
  if (const int result = queue->Open(fd); result < 0) {
    *error = -result;
    return nullptr;
  }
  *error = 0;
  return queue;
}

}  // namespace platform
