#include <liburing.h>
#include <sys/uio.h>

#include <cerrno>
#include <vector>

#include "system/io_queue_engines_linux.h"

namespace sys {
namespace {

class IoUringQueue final : public IoQueue {
 public:
  IoUringQueue(int depth, std::size_t slotBytes, IoBuffer buffers, int fd)
      : IoQueue(depth, slotBytes, buffers.data()), buffers_(std::move(buffers)), fd_(fd) {}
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

  IoUringRefusal Open(bool registered) {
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
    if (result < 0) return {-result, false};
    ready_ = true;
#ifdef KORVALO_RING_WITHOUT_EXT_ARG
    // A test build: liburing then waits with a timeout request of its own in the ring, as it must
    // on kernels before 5.11, whose completion the ring hands back beside the requests'.
    ring_.features &= ~IORING_FEAT_EXT_ARG;
#endif
    disabled_ = (params.flags & IORING_SETUP_R_DISABLED) != 0;
    if (!registered) return {};
    // Registered buffers and file spare the kernel mapping the pages and looking up the file on
    // every request.
    std::vector<iovec> vectors(static_cast<std::size_t>(Depth()));
    for (int slot = 0; slot < Depth(); ++slot) {
      vectors[static_cast<std::size_t>(slot)] = {SlotBuffer(slot), SlotBytes()};
    }
    if (const int refused = io_uring_register_buffers(&ring_, vectors.data(),
                                                      static_cast<unsigned>(vectors.size()));
        refused < 0) {
      return {-refused, true};
    }
    buffersRegistered_ = true;
    if (const int refused = io_uring_register_files(&ring_, &fd_, 1); refused < 0) {
      return {-refused, true};
    }
    fileRegistered_ = true;
    return {};
  }

  IoQueueKind Kind() const override {
    return buffersRegistered_ ? IoQueueKind::RegisteredIoUring : IoQueueKind::IoUring;
  }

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
    for (const IoRequest& request : requests) {
      io_uring_sqe* entry = io_uring_get_sqe(&ring_);
      if (entry == nullptr) break;
      std::byte* buffer = SlotBuffer(request.slot) + request.bufferOffset;
      if (buffersRegistered_) {
        if (request.write) {
          io_uring_prep_write_fixed(entry, 0, buffer, request.length,
                                    static_cast<__u64>(request.offset), request.slot);
        } else {
          io_uring_prep_read_fixed(entry, 0, buffer, request.length,
                                   static_cast<__u64>(request.offset), request.slot);
        }
        entry->flags |= IOSQE_FIXED_FILE;
      } else if (request.write) {
        io_uring_prep_write(entry, fd_, buffer, request.length,
                            static_cast<__u64>(request.offset));
      } else {
        io_uring_prep_read(entry, fd_, buffer, request.length, static_cast<__u64>(request.offset));
      }
      io_uring_sqe_set_data64(entry, static_cast<__u64>(request.slot));
    }
    const unsigned headBefore = io_uring_smp_load_acquire(ring_.sq.khead);
    int result = 0;
    do {
      result = io_uring_submit(&ring_);
    } while (result == -EINTR);
    // The kernel takes entries in order and may stop early (an entry it refuses outright, no
    // memory for more): what it left stays in the ring, where the next submission, or liburing's
    // own timeout on older kernels, would send it unseen. Taken back, the caller may give those
    // requests again and never finds one in flight twice. Only this thread enters the ring, so
    // the kernel reads nothing between the submission and this.
    const unsigned head = io_uring_smp_load_acquire(ring_.sq.khead);
    const auto taken = static_cast<int>(head - headBefore);
    if (ring_.sq.sqe_tail != head) {
      ring_.sq.sqe_head = ring_.sq.sqe_tail = head;
      io_uring_smp_store_release(ring_.sq.ktail, head);
    }
    inFlight_ += taken;
    if (taken > 0 || result >= 0 || result == -EAGAIN || result == -EBUSY) return taken;
    return result;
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
    unsigned seen = 0;
    int stored = 0;
    io_uring_cqe* entry = nullptr;
    io_uring_for_each_cqe(&ring_, head, entry) {
      if (static_cast<std::size_t>(stored) == out.size()) break;
      ++seen;
      // Where the kernel cannot take a wait's timeout with the wait (before 5.11), liburing puts a
      // timeout request of its own in the ring: its completion is no request of the caller's.
      if (entry->user_data == LIBURING_UDATA_TIMEOUT) continue;
      out[static_cast<std::size_t>(stored++)] = {static_cast<int>(io_uring_cqe_get_data64(entry)),
                                                 entry->res};
    }
    io_uring_cq_advance(&ring_, seen);
    inFlight_ -= stored;
    return stored;
  }

 private:
  IoBuffer buffers_;
  int fd_;
  io_uring ring_{};
  bool ready_ = false;
  bool disabled_ = false;  // made disabled, not yet submitted on
  bool buffersRegistered_ = false;
  bool fileRegistered_ = false;
  int inFlight_ = 0;  // submitted, not yet reaped
};

}  // namespace

std::unique_ptr<IoQueue> OpenIoUringQueue(int fd, int depth, std::size_t slotBytes,
                                          bool registered, IoUringRefusal* refusal) {
  IoBuffer buffers = AllocateSlots(depth, slotBytes);
  if (!buffers) {
    *refusal = {ENOMEM, false};
    return nullptr;
  }
  auto queue = std::make_unique<IoUringQueue>(depth, slotBytes, std::move(buffers), fd);
  *refusal = queue->Open(registered);
  if (refusal->error != 0) return nullptr;
  return queue;
}

}  // namespace sys
