// The deep-queue engine on a ring that cannot take a wait's timeout with the wait, as on kernels
// 5.10 and older (no IORING_FEAT_EXT_ARG), which the plain ring is made for: liburing then puts a
// timeout request of its own in the ring for each wait, and its completions come back among the
// requests'. This program's io_uring queue is built with KORVALO_RING_WITHOUT_EXT_ARG, which masks
// the feature on each ring after it is made, so this kernel shows what an old one would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/queue_runner.h"
#include "support/temp_dir.h"
#include "system/direct_file.h"
#include "system/io_queue.h"

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Every completion a queue hands out is one of its requests': none for a slot it never had, and
// as many as were submitted, the waits' timeouts firing among them.
TEST(RingWithoutExtArg, ReapHandsOutTheRequestsCompletionsOnly) {
  const testing_support::TempDir dir;
  sys::DirectFileError error{};
  int errnoValue = 0;
  const sys::DirectFile file =
      sys::DirectFile::Create((dir / "queue.bin").string(), &error, &errnoValue);
  ASSERT_TRUE(file);
  sys::IoQueueOptions options;
  options.depth = 4;
  const sys::IoQueueOpening opening = sys::OpenIoQueue(file, options);
  ASSERT_TRUE(opening.queue);
  ASSERT_EQ(opening.queue->Engine(), sys::IoQueueEngine::IoUring);
  sys::IoQueue& queue = *opening.queue;
  std::vector<sys::IoCompletion> done(4);
  int completed = 0;
  for (int round = 0; round < 50; ++round) {
    const sys::IoRequest request{round % 4, true, (round % 4) * 4096, 4096};
    ASSERT_EQ(queue.Submit(std::span(&request, 1)), 1);
    // Waits with a timeout short enough that some fire before the request is back, and some
    // after, their completions left in the ring for the next reap.
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int got = queue.Reap(done, 1);
      ASSERT_GE(got, 0);
      for (int i = 0; i < got; ++i) {
        ASSERT_EQ(done[static_cast<std::size_t>(i)].slot, round % 4) << "round " << round;
        ASSERT_EQ(done[static_cast<std::size_t>(i)].result, 4096) << "round " << round;
      }
      completed += got;
      if (completed == round + 1) break;
    }
    ASSERT_EQ(completed, round + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A whole run through the runner, as a user's session there makes it.
TEST(RingWithoutExtArg, TestsRunOnIoUringToTheirEnd) {
  const testing_support::TempDir dir;
  engine::QueueSettings settings;
  settings.folder = dir.str();
  settings.fileBytes = 16 * kMiB;
  settings.loops = 2;
  settings.loopNanoseconds = 150'000'000;
  const engine::QueueTest tests[] = {
      {engine::OffsetOrder::Random, engine::QueueMix::Read, 70, 4096, 8, 2},
      {engine::OffsetOrder::Sequential, engine::QueueMix::Write, 70, 128 << 10, 4, 1},
  };
  const std::atomic<bool> stop{false};
  const engine::QueueRunOutcome outcome = engine::RunQueueTests(settings, tests, stop);
  ASSERT_EQ(outcome.error, engine::QueueRunError::None) << "errno " << outcome.errnoValue;
  ASSERT_EQ(outcome.tests.size(), 2u);
  for (const engine::QueueTestResult& result : outcome.tests) {
    EXPECT_EQ(result.engine, sys::IoQueueEngine::IoUring);
    ASSERT_EQ(result.loops.size(), 2u);
    for (const engine::QueueLoop& loop : result.loops) {
      EXPECT_GT(loop.bytes, 0u);
      EXPECT_LE(loop.depthReached, result.test.depth);
      EXPECT_EQ(loop.read.latency.count + loop.write.latency.count,
                loop.read.requests + loop.write.requests);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
