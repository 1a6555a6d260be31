// What a deep-queue test measured: every loop's bytes, time, latencies and depth, the spread of
// the loops' rates, and the engine it ran on. Rates are kept as bytes and nanoseconds, exactly; the
// double rate is only for comparing and showing. What stands for the test is in queue_figures.h.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/latency_histogram.h"
#include "engine/loop_spread.h"
#include "engine/queue_test.h"
#include "system/io_queue.h"

namespace engine {

// One direction's share of a loop (or of a whole test).
struct QueueDirection {
  std::uint64_t bytes = 0;
  std::uint64_t requests = 0;
  // From each request's submission to its completion, merged over the threads.
  LatencyPercentiles latency;
};

struct QueueLoop {
  std::uint64_t bytes = 0;       // read and written
  std::int64_t nanoseconds = 0;  // from the threads' common start to the last completion
  QueueDirection read;
  QueueDirection write;
  // Requests in flight on one queue, averaged over the loop's time and the threads; below the
  // test's depth when the submitting thread or the kernel could not keep the queue full.
  double meanDepth = 0;
  int depthReached = 0;  // the most in flight on any one queue

  double BytesPerSecond() const {
    return nanoseconds > 0 ? static_cast<double>(bytes) * 1e9 / static_cast<double>(nanoseconds)
                           : 0.0;
  }
};

struct QueueTestResult {
  QueueTest test;
  std::uint64_t seed = 0;  // the random offsets' seed: the same seed repeats them
  sys::IoQueueEngine engine = sys::IoQueueEngine::IoUring;
  // io_uring's buffers registered with the ring, its fastest way; never for libaio.
  bool registeredBuffers = true;
  // Why the test did not run on io_uring with registered buffers (errno: ENOMEM where the
  // memory-lock limit refused the registration, EPERM or ENOSYS where the kernel refused io_uring);
  // 0 when it did, or where it is not known.
  int ioUringError = 0;
  std::vector<QueueLoop> loops;  // the loops that ran to their end, in order
  LoopSpread spread;             // of the loops' BytesPerSecond
  // Over all loops: byte and request totals, latencies of every request.
  QueueDirection read;
  QueueDirection write;
  int depthReached = 0;  // the most in flight on any one queue in any loop

  // Whether it ran on the best way the kernel offers (io_uring, buffers registered).
  bool RanOnBestEngine() const {
    return engine == sys::IoQueueEngine::IoUring && registeredBuffers;
  }
};

}  // namespace engine
