/*
 * Tests the sustained write engine in four ways: the cap on how large its file may grow, how a run
 * ends for each kernel answer and each caller-driven end, a real run through the kernel's queue,
 * and the refusal of out-of-range settings. Runs that need exact kernel answers get them from
 * ScriptedQueues, which feeds chosen answers into RunSustainedWrite's own loop. Each run writes
 * into a fresh TempDir. Each test then checks that the folder is empty, so the write's file must
 * be removed on every end, including a thrown callback and refused settings.
 */
#include "engine/sustained_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scripted_queue.h"
#include "support/temp_dir.h"
#include "system/drive_answer.h"

namespace {

namespace fs = std::filesystem;
using engine::QueueRunError;
using engine::SustainedEnd;
using Answer = testing_support::QueueStep::Answer;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// One row of the cap table: the limit, the file system's free and total bytes (-1 when unknown),
// and the cap expected from SustainedCapBytes.
struct CapCase {
  const char* name;
  engine::SustainedLimit limit;
  std::int64_t freeBytes;
  std::int64_t totalBytes;
  std::int64_t cap;
};

// A limit with only a byte size set and every other field at its default.
engine::SustainedLimit Size(std::int64_t bytes) {
  engine::SustainedLimit limit;
  limit.bytes = bytes;
  return limit;
}

// A limit with only a share of the free space set; Share(1.0) asks for all of it, so only what
// must stay free bounds it.
engine::SustainedLimit Share(double share) {
  engine::SustainedLimit limit;
  limit.shareOfFree = share;
  return limit;
}

// What the file may hold: the least of its limits, and never so much that less than 5 % of the
// file system, or less than 2 GiB, stays free.
TEST(SustainedLimit, TheFileNeverTakesWhatMustStayFree) {
  // Worked rows: "all of it" keeps 5 % of 1000 GiB, which is 50 GiB and above 2 GiB, so 60 - 50 =
  // 10 GiB. "A small drive" keeps max(0.5, 2) = 2 GiB, so 3 - 2 = 1 GiB. With no limit, 80 % of
  // 100 GiB is 80 GiB, below 100 - 10. The first row's extra 5 bytes drop because the cap comes
  // out in whole steps of the last argument's 1 MiB.
  const CapCase cases[] = {
      {"a size, with room", Size(10 * kGiB + 5), 500 * kGiB, 1000 * kGiB, 10 * kGiB},
      {"no limit: 80 % of the free space", {}, 100 * kGiB, 200 * kGiB, 80 * kGiB},
      {"half the free space", Share(0.5), 100 * kGiB, 200 * kGiB, 50 * kGiB},
      {"all of it: 5 % of the file system stays", Share(1.0), 60 * kGiB, 1000 * kGiB, 10 * kGiB},
      {"a size beyond the free space: 5 % stays", Size(100 * kGiB), 60 * kGiB, 1000 * kGiB,
       10 * kGiB},
      {"a small drive: 2 GiB stay", Share(1.0), 3 * kGiB, 10 * kGiB, 1 * kGiB},
      {"less free than must stay", {}, 2 * kGiB, 10 * kGiB, 0},
      {"free space unknown: the size alone", Size(3 * kGiB), -1, -1, 3 * kGiB},
      {"free space unknown and no size", {}, -1, -1, 0},
  };
  // Each row's name goes into the failure message, so a failing row can be told apart from the
  // others.
  for (const CapCase& c : cases) {
    EXPECT_EQ(engine::SustainedCapBytes(c.limit, c.freeBytes, c.totalBytes, 1 << 20), c.cap)
        << c.name;
  }
}

// 16 MiB in 1 MiB requests, four in flight, a point every 2 MiB, so a run that reaches its size
// reports about 8 points.
engine::SustainedSettings SmallWrite(const testing_support::TempDir& dir) {
  engine::SustainedSettings settings;
  settings.folder = dir.str();
  settings.blockSize = 1 << 20;
  settings.depth = 4;
  settings.pointBytes = 2 * kMiB;
  settings.limit.bytes = 16 * kMiB;
  // The temporary folder's file system may be nearly full on a build machine: what must stay free
  // has tests of its own.
  settings.limit.keepFreeShare = 0;
  settings.limit.keepFreeBytes = 0;
  return settings;
}

// Points must rise strictly in bytes and in time and fall on whole requests; starting from zero
// means the first point must also be above zero.
void ExpectWholeSeries(const engine::SustainedOutcome& outcome, std::int32_t block,
                       const std::string& name) {
  std::int64_t bytes = 0, nanoseconds = 0;
  for (const engine::SustainedPoint& point : outcome.points) {
    EXPECT_GT(point.bytes, bytes) << name;
    EXPECT_GT(point.nanoseconds, nanoseconds) << name;
    EXPECT_EQ(point.bytes % block, 0) << name << ": a point of whole requests";
    bytes = point.bytes;
    nanoseconds = point.nanoseconds;
  }
}

// One way a scripted run ends: the script, then the error, end, errno and byte count expected.
struct EndCase {
  const char* name;
  std::vector<testing_support::QueueStep> script;
  QueueRunError error;
  SustainedEnd end;
  int errnoValue;
  // Bytes the outcome holds: -1 for "less than the limit, more than nothing".
  std::int64_t bytes;
};

// Each way a write ends that the kernel decides, through the writer's own loop: what it says, what
// it kept, and that its file is gone.
TEST(SustainedWrite, EndsAsTheDriveAnswersAndLeavesNoFile) {
  // Script steps answer requests in turn. A default step answers whole, as the empty script of the
  // first row shows. In the ENOSPC row five whole answers come first, so some bytes are kept and
  // the run ends as DiskFull with no error and errno 0. After a short transfer of 4096 bytes the
  // run still reaches the full 16 MiB.
  const EndCase cases[] = {
      {"every request whole", {}, QueueRunError::None, SustainedEnd::SizeLimit, 0, 16 * kMiB},
      {"a short transfer: its rest goes again",
       {{Answer::Whole}, {Answer::Short, 4096}},
       QueueRunError::None, SustainedEnd::SizeLimit, 0, 16 * kMiB},
      {"not taken for now", {{Answer::NotTaken}, {Answer::Whole}, {Answer::Again}},
       QueueRunError::None, SustainedEnd::SizeLimit, 0, 16 * kMiB},
      {"a full file system: a clean end",
       {{}, {}, {}, {}, {}, {Answer::Error, 0, ENOSPC}},
       QueueRunError::None, SustainedEnd::DiskFull, 0, -1},
      {"a failed write", {{}, {}, {Answer::Error, 0, EIO}}, QueueRunError::TransferFailed,
       SustainedEnd::None, EIO, -1},
      {"a completion of no request", {{}, {Answer::UnknownTag}}, QueueRunError::TransferFailed,
       SustainedEnd::None, EPROTO, -1},
      {"a drive that stops answering", {{}, {}, {}, {}, {Answer::Silent}},
       QueueRunError::DriveNotAnswering, SustainedEnd::None, 0, -1},
  };
  // Shortens how long a silent drive is waited on, so the Silent row gives up after 300 ms.
  sys::SetDriveAnswerMsForTesting(300);
  for (const EndCase& c : cases) {
    testing_support::TempDir dir;
    const engine::SustainedSettings settings = SmallWrite(dir);
    // Never set: none of these rows ends by a stop.
    const std::atomic<bool> stop{false};
    std::vector<engine::SustainedProgress::Phase> phases;
    const engine::SustainedOutcome outcome = engine::RunSustainedWrite(
        settings, stop, {},
        [&](const engine::SustainedProgress& progress) { phases.push_back(progress.phase); },
        testing_support::ScriptedQueues(c.script, nullptr));
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_EQ(outcome.end, c.end) << c.name;
    EXPECT_EQ(outcome.errnoValue, c.errnoValue) << c.name;
    if (c.bytes >= 0) {
      EXPECT_EQ(outcome.Bytes(), c.bytes) << c.name;
    } else {
      EXPECT_GT(outcome.Bytes(), 0) << c.name << ": what was written before is kept";
      EXPECT_LT(outcome.Bytes(), settings.limit.bytes.value()) << c.name;
    }
    ExpectWholeSeries(outcome, settings.blockSize, c.name);
    EXPECT_EQ(!phases.empty() && phases.back() == engine::SustainedProgress::Phase::NotAnswering,
              c.error == QueueRunError::DriveNotAnswering)
        << c.name << ": a drive given up on is said before the file's removal";
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.name << ": the file is left";
  }
  // Set back after the loop so the 300 ms answer time does not carry into later tests.
  sys::SetDriveAnswerMsForTesting(0);
}

// The caller's ends: a stop keeps what was written and is said as one; the caller's "enough" is a
// clean end; what a callback throws reaches the caller. The file goes on each.
TEST(SustainedWrite, TheCallersEndsKeepWhatWasWrittenAndLeaveNoFile) {
  // The point callback lets two points pass. On the third it throws, sets the stop flag and goes
  // on, or answers false for "enough".
  enum class How { Stop, Enough, Throw };
  const struct {
    const char* name;
    How how;
  } cases[] = {{"stopped", How::Stop}, {"enough", How::Enough}, {"a callback throws", How::Throw}};
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    engine::SustainedSettings settings = SmallWrite(dir);
    settings.limit.bytes = 64 * kMiB;
    std::atomic<bool> stop{false};
    int seen = 0;
    const auto point = [&](const engine::SustainedPoint&) {
      if (++seen < 3) return true;
      if (c.how == How::Throw) throw std::runtime_error("the caller's failure");
      // A stop still returns true, so this end comes from the flag and not from the callback's
      // answer.
      if (c.how == How::Stop) stop = true;
      return c.how != How::Enough;
    };
    engine::SustainedOutcome outcome;
    bool thrown = false;
    // Only std::runtime_error is caught, so thrown is true only in the Throw row.
    try {
      outcome = engine::RunSustainedWrite(settings, stop, point, {},
                                          testing_support::ScriptedQueues({}, nullptr));
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.how == How::Throw) << c.name;
    // Checked before the continue, so the throwing row must also leave no file.
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.name << ": the file is left";
    if (thrown) continue;
    EXPECT_EQ(outcome.error, c.how == How::Stop ? QueueRunError::Stopped : QueueRunError::None)
        << c.name;
    EXPECT_EQ(outcome.end, c.how == How::Enough ? SustainedEnd::Enough : SustainedEnd::None)
        << c.name;
    // The third point sets off each end, so at least three points exist, and 64 MiB is never
    // reached.
    EXPECT_GE(outcome.points.size(), 3u) << c.name;
    EXPECT_LT(outcome.Bytes(), 64 * kMiB) << c.name;
    ExpectWholeSeries(outcome, settings.blockSize, c.name);
  }
}

// Through the kernel's own queue on a real file: the size reached in whole requests, the file's
// blocks given ahead where the file system can, nothing left.
TEST(SustainedWrite, ARealWriteReachesItsSizeInWholeRequests) {
  testing_support::TempDir dir;
  engine::SustainedSettings settings = SmallWrite(dir);
  // 16 MiB in 256 KiB requests is 64 requests; a point every 2 MiB gives at least 8 points.
  settings.blockSize = 256 << 10;
  const std::atomic<bool> stop{false};
  std::int64_t biggestFileSeen = 0;
  const fs::path file = dir.path() / engine::kSustainedFileName;
  const engine::SustainedOutcome outcome =
      engine::RunSustainedWrite(settings, stop, [&](const engine::SustainedPoint&) {
        biggestFileSeen = std::max<std::int64_t>(biggestFileSeen,
                                                 static_cast<std::int64_t>(fs::file_size(file)));
        return true;
      });
  // A file system that refuses direct I/O skips the test rather than failing it.
  if (outcome.error == QueueRunError::DirectIoRefused) {
    GTEST_SKIP() << "the temporary folder's file system offers no unbuffered writes";
  }
  ASSERT_EQ(outcome.error, QueueRunError::None) << "errno " << outcome.errnoValue;
  EXPECT_EQ(outcome.end, SustainedEnd::SizeLimit);
  EXPECT_EQ(outcome.Bytes(), 16 * kMiB);
  // With nothing kept free and room on the drive, the 16 MiB size is the least limit, so it is the
  // cap.
  EXPECT_EQ(outcome.capBytes, 16 * kMiB);
  EXPECT_GE(outcome.points.size(), 8u);
  ExpectWholeSeries(outcome, settings.blockSize, "real");
  EXPECT_GT(outcome.freeBytesBefore, 0);
  EXPECT_GE(outcome.totalBytes, outcome.freeBytesBefore);
  EXPECT_LE(biggestFileSeen, 16 * kMiB) << "the file grew past its limit";
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Each row pushes one field of SmallWrite's valid settings past a bound. Each must be refused as
// BadSettings and must create no file.
TEST(SustainedWrite, RefusesSettingsOutOfRange) {
  testing_support::TempDir dir;
  // Builds a fresh SmallWrite for each row and applies that row's single change to it.
  const auto with = [&](auto change) {
    engine::SustainedSettings settings = SmallWrite(dir);
    change(settings);
    return settings;
  };
  const engine::SustainedSettings cases[] = {
      with([](auto& s) { s.blockSize = 1000; }),
      with([](auto& s) { s.depth = 0; }),
      with([](auto& s) { s.depth = 257; }),
      with([](auto& s) { s.pointBytes = 4096; }),
      with([](auto& s) { s.limit.shareOfFree = 1.5; }),
      with([](auto& s) { s.limit.nanoseconds = 0; }),
      with([](auto& s) { s.limit.bytes = 4096; }),
  };
  for (const engine::SustainedSettings& settings : cases) {
    const std::atomic<bool> stop{false};
    EXPECT_EQ(engine::RunSustainedWrite(settings, stop).error, QueueRunError::BadSettings);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
