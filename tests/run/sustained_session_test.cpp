/*
 * Tests the sustained write session end to end in a temporary folder, using small orders built by
 * SmallOrder. The first test lets a manual ticker drive the session until it has nothing left to
 * do. It then checks that one end notice arrives, ending at the size limit with levels over every
 * byte written, and that the work file is gone. The second test uses queues from the support code
 * so the write is still running when it is checked. It checks that the disk is claimed against
 * rows and queue sessions, then stops the write and checks what the stop kept. Every wait is
 * bounded by kGuard.
 */
#include "run/sustained_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "support/manual_ticker.h"
#include "support/scripted_queue.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
// Upper bound on each wait loop, so a session that never ends fails the test instead of hanging
// it.
constexpr std::chrono::seconds kGuard(60);

// A small write: 64 KiB blocks, two in flight, a point every MiB, a byte limit of `bytes`, and no
// free space kept back.
run::SustainedOrder SmallOrder(const testing_support::TempDir& dir, std::int64_t bytes) {
  run::SustainedOrder order;
  order.drive =
      testing_support::MakeDrive('d', drives::DriveType::Fixed, dir.str(), "/dev/vdq", "ext4");
  order.settings.folder = dir.str();
  order.settings.blockSize = 64 << 10;
  order.settings.depth = 2;
  order.settings.pointBytes = 1 * kMiB;
  order.settings.limit.bytes = bytes;
  order.settings.limit.keepFreeShare = 0;
  order.settings.limit.keepFreeBytes = 0;
  return order;
}

// Fires the ticker until Fire returns false, sleeping 5 ms between fires; returns false only if
// kGuard passes first.
bool TickUntilStopped(testing_support::ManualTicker& ticker) {
  const Clock::time_point until = Clock::now() + kGuard;
  while (ticker.Fire()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(SustainedSession, WritesOnItsThreadAndTellsTheEndOnceWithItsLevels) {
  const testing_support::TempDir dir;
  testing_support::ManualTicker ticker;
  run::SustainedSession session({}, {}, &ticker);
  std::vector<run::SustainedSessionEnd> ends;
  int progressTold = 0;
  session.AddListener([&](const run::SustainedSessionEnd& end) { ends.push_back(end); });
  session.AddProgressListener([&](const run::SustainedSessionProgress&) { ++progressTold; });
  const run::SustainedOrder order = SmallOrder(dir, 16 * kMiB);
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  EXPECT_EQ(session.Disk(), order.drive->DeviceKey());
  // A second Start while the first write runs is refused rather than starting another.
  EXPECT_EQ(session.Start(order), run::QueueStart::AlreadyRunning);
  ASSERT_TRUE(TickUntilStopped(ticker));
  ASSERT_EQ(ends.size(), 1u);
  const run::SustainedSessionEnd& end = ends.front();
  if (end.outcome.error == engine::QueueRunError::DirectIoRefused) {
    GTEST_SKIP() << "the temporary folder's file system offers no unbuffered writes";
  }
  EXPECT_EQ(end.outcome.error, engine::QueueRunError::None);
  EXPECT_EQ(end.outcome.end, engine::SustainedEnd::SizeLimit);
  EXPECT_FALSE(end.Stopped());
  // With a 16 MiB order and 1 MiB points, the levels cover exactly the bytes ordered.
  EXPECT_EQ(end.levels.bytes, 16 * kMiB);
  EXPECT_FALSE(end.levels.levels.empty());
  EXPECT_EQ(end.filePath, (dir.path() / engine::kSustainedFileName).string());
  EXPECT_FALSE(end.fileLeftError);
  EXPECT_FALSE(session.Running());
  EXPECT_TRUE(session.WorkFiles().empty());
  // The finished write removes its work file, leaving the folder empty.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The disk is the session's alone while it writes: rows and a deep-queue session are refused
// there, in this program and others, and it is refused where they measure. A stop keeps the
// points written before and is said as a stop; the disk is free again afterwards.
TEST(SustainedSession, HoldsItsDiskAloneAndKeepsWhatAStopLeaves) {
  const testing_support::TempDir dir;
  // A 1 GiB limit keeps the write running until the stop; the kept bytes are checked to be below
  // it.
  run::SustainedOrder order = SmallOrder(dir, std::int64_t{1} << 30);
  const std::string disk = order.drive->DeviceKey();
  sys::DiskClaimHolder holder = sys::DiskClaimHolder::None;
  {
    // The refused session and the shared claim live only in this block, so the claim is gone
    // before the real session starts.
    run::SustainedSession refused;
    EXPECT_EQ(refused.Start(order, {disk}), run::QueueStart::RowsOnDisk);
    const sys::DiskClaim rows =
        sys::DiskClaim::Take(disk, sys::DiskClaimKind::Shared, &holder);
    ASSERT_TRUE(rows);
    EXPECT_EQ(refused.Start(order), run::QueueStart::RowsOnDisk);
  }

  run::SustainedSession session;
  session.SetQueueFactory(testing_support::PacedQueues());
  std::vector<run::SustainedSessionEnd> ends;
  session.AddListener([&](const run::SustainedSessionEnd& end) { ends.push_back(end); });
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  const Clock::time_point until = Clock::now() + kGuard;
  // Waits for three points, leaving early if the session ends or the guard passes, so the stop has
  // points to keep.
  while (session.Points().size() < 3 && session.Running() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(session.Points().size(), 3u);
  const run::SustainedSessionProgress progress = session.Progress();
  EXPECT_TRUE(progress.running);
  EXPECT_GT(progress.bytes, 0);
  EXPECT_TRUE(progress.msLeft);
  // While the session writes, a shared claim fails, and the holder is reported as the session.
  EXPECT_FALSE(sys::DiskClaim::Take(disk, sys::DiskClaimKind::Shared, &holder));
  EXPECT_EQ(holder, sys::DiskClaimHolder::Session);
  run::QueueSession queues;
  run::QueueOrder queueOrder;
  queueOrder.drive = order.drive;
  queueOrder.settings.folder = dir.str();
  queueOrder.tests = {{engine::OffsetOrder::Sequential, engine::QueueMix::Read, 70, 1 << 20, 1, 1}};
  EXPECT_EQ(queues.Start(queueOrder), run::QueueStart::SessionOnDisk);
  EXPECT_EQ(session.WorkFiles(),
            std::vector<std::string>{(dir.path() / engine::kSustainedFileName).string()});

  session.Stop();
  // Polls Look until it returns false, bounded by the same deadline as the wait above.
  while (session.Look() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends.front().Stopped());
  EXPECT_FALSE(ends.front().givenUp);
  EXPECT_GE(ends.front().outcome.points.size(), 3u);
  EXPECT_LT(ends.front().outcome.Bytes(), std::int64_t{1} << 30);
  // The levels are computed over exactly the bytes the stopped write kept.
  EXPECT_EQ(ends.front().levels.bytes, ends.front().outcome.Bytes());
  EXPECT_TRUE(sys::DiskClaim::Take(disk, sys::DiskClaimKind::Shared, &holder));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
