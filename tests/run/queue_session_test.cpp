#include "run/queue_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "support/manual_ticker.h"
#include "support/scripted_queue.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/block_freeing.h"
#include "system/drive_answer.h"
#include "wording/queue_texts.h"

namespace {

namespace fs = std::filesystem;
using engine::QueueMix;
using engine::OffsetOrder;
using engine::QueueTest;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
// Far above what any case needs, even under sanitizers on a loaded machine.
constexpr std::chrono::seconds kGuard(60);

const QueueTest kRandomRead{OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 4, 1};
const QueueTest kSequentialWrite{OffsetOrder::Sequential, QueueMix::Write, 70, 64 << 10, 2, 1};

run::QueueOrder SmallOrder(const testing_support::TempDir& dir, std::vector<QueueTest> tests) {
  run::QueueOrder order;
  order.settings.folder = dir.str();
  order.settings.fileBytes = 8 * kMiB;
  order.settings.loops = 1;
  order.settings.loopNanoseconds = 200'000'000;
  order.tests = std::move(tests);
  return order;
}

// Calls Look() as an owner's timer would until the session has ended; false at the guard.
bool LookUntilEnded(run::QueueSession& session) {
  const Clock::time_point until = Clock::now() + kGuard;
  while (session.Look()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Fires the session's ticker as its owner's loop would until the ticker stops; false at the guard.
bool TickUntilStopped(testing_support::ManualTicker& ticker) {
  const Clock::time_point until = Clock::now() + kGuard;
  while (ticker.Fire()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits until the session measures loop `loop` of test `test`; false when it ended or at the guard.
bool AwaitMeasuring(const run::QueueSession& session, std::size_t test, int loop) {
  const Clock::time_point until = Clock::now() + kGuard;
  while (Clock::now() < until) {
    const run::QueueSessionProgress now = session.Progress();
    if (!now.running) return false;
    if (now.phase == engine::QueueProgress::Phase::Measuring && now.test == test &&
        now.loop == loop) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(QueueSession, RunsEveryTestOnItsThreadAndTellsTheEndOnceWithTheDrive) {
  const testing_support::TempDir dir;
  run::QueueSession session;
  std::vector<run::QueueSessionEnd> ends;
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  run::QueueOrder order = SmallOrder(dir, {kRandomRead, kSequentialWrite});
  order.drive =
      testing_support::MakeDrive('d', drives::DriveType::Fixed, dir.str(), "/dev/vdq", "ext4");

  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  EXPECT_TRUE(session.Running());
  EXPECT_EQ(session.WorkFiles(), std::vector<std::string>{(dir / engine::kQueueFileName).string()});
  ASSERT_TRUE(LookUntilEnded(session));
  EXPECT_FALSE(session.Look()) << "an ended session is told once";

  ASSERT_EQ(ends.size(), 1u);
  const run::QueueSessionEnd& end = ends.front();
  ASSERT_EQ(end.outcome.error, engine::QueueRunError::None) << "errno " << end.outcome.errnoValue;
  ASSERT_EQ(end.outcome.tests.size(), 2u);
  EXPECT_EQ(end.outcome.tests[0].test, kRandomRead);
  EXPECT_EQ(end.outcome.tests[1].test, kSequentialWrite);
  EXPECT_GT(end.outcome.tests[1].write.bytes, 0u);
  ASSERT_TRUE(end.drive.has_value());
  EXPECT_EQ(end.drive->letter, 'd');
  EXPECT_FALSE(end.givenUp);
  EXPECT_TRUE(fs::is_empty(dir.path())) << "the test file is removed";
  EXPECT_TRUE(session.WorkFiles().empty());
  EXPECT_FALSE(session.Progress().running);
}

// A test file its folder will not let go (chattr +a) stays, and the end says so, as the strip
// tells it.
TEST(QueueSession, ATestFileThatCannotBeRemovedIsToldWithTheEnd) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: chattr +a";
  const testing_support::TempDir dir;
  if (std::system(("chattr +a '" + dir.str() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +a is refused here";
  }
  const std::string file = (dir / engine::kQueueFileName).string();
  struct Undo {
    std::string folder, file;
    ~Undo() {
      if (std::system(("chattr -a '" + folder + "'").c_str()) != 0) ADD_FAILURE() << "chattr -a";
      fs::remove(file);
    }
  } undo{dir.str(), file};
  run::QueueSession session;
  std::vector<run::QueueSessionEnd> ends;
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  ASSERT_EQ(session.Start(SmallOrder(dir, {kRandomRead})), run::QueueStart::Started);
  ASSERT_TRUE(LookUntilEnded(session));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends.front().outcome.error, engine::QueueRunError::None);
  EXPECT_EQ(ends.front().fileLeftError, EPERM);
  EXPECT_TRUE(fs::exists(file));
  const std::vector<std::string> strip = wording::QueueStripEndTexts(ends.front());
  ASSERT_EQ(strip.size(), 1u);
  EXPECT_NE(strip.front().find("作業ファイル " + file + " を削除できませんでした（アクセスが許可されていません）"),
            std::string::npos)
      << strip.front();

  // The next session, whose file goes, says nothing of the earlier one's.
  if (std::system(("chattr -a '" + dir.str() + "'").c_str()) != 0) FAIL() << "chattr -a";
  fs::remove(file);
  ASSERT_EQ(session.Start(SmallOrder(dir, {kRandomRead})), run::QueueStart::Started);
  ASSERT_TRUE(LookUntilEnded(session));
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_FALSE(ends.back().fileLeftError.has_value());
}

// The session keeps its own time: its ticker tells the progress while it runs and the end once,
// and stops when nothing is left to look at; no one outside calls Look.
TEST(QueueSession, ItsTickerTellsTheProgressAndTheEndThenStops) {
  const testing_support::TempDir dir;
  testing_support::ManualTicker ticker;
  run::QueueSession session({}, {}, &ticker);
  std::vector<run::QueueSessionProgress> told;
  std::vector<run::QueueSessionEnd> ends;
  session.AddProgressListener([&](const run::QueueSessionProgress& now) { told.push_back(now); });
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  EXPECT_FALSE(session.Ticking()) << "nothing to look at before a start";

  ASSERT_EQ(session.Start(SmallOrder(dir, {kRandomRead, kSequentialWrite})),
            run::QueueStart::Started);
  EXPECT_TRUE(session.Ticking());
  EXPECT_EQ(ticker.Period(), run::QueueSession::kTickPeriod);
  ASSERT_TRUE(TickUntilStopped(ticker));

  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends.front().outcome.error, engine::QueueRunError::None);
  EXPECT_EQ(ends.front().outcome.tests.size(), 2u);
  EXPECT_FALSE(session.Running());
  EXPECT_FALSE(session.Ticking());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  ASSERT_FALSE(told.empty()) << "the progress is told at each tick while the session runs";
  for (const run::QueueSessionProgress& now : told) {
    EXPECT_TRUE(now.running);
    EXPECT_EQ(now.tests, 2u);
  }
}

// A session started from an end listener (a next batch) goes on being ticked: the ticker stops only
// once nothing runs.
TEST(QueueSession, ASessionStartedAsTheLastEndsIsTickedToo) {
  const testing_support::TempDir dir;
  testing_support::ManualTicker ticker;
  run::QueueSession session({}, {}, &ticker);
  const run::QueueOrder order = SmallOrder(dir, {kRandomRead});
  std::vector<run::QueueStart> restarts;
  int ends = 0;
  session.AddListener([&](const run::QueueSessionEnd&) {
    if (++ends == 1) restarts.push_back(session.Start(order));
  });
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  ASSERT_TRUE(TickUntilStopped(ticker));
  EXPECT_EQ(restarts, std::vector<run::QueueStart>{run::QueueStart::Started});
  EXPECT_EQ(ends, 2) << "the second session's end is told by the ticker as well";
  EXPECT_FALSE(session.Running());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The test file's blocks are freed on its disk's freeing thread, where rows started on that disk
// afterwards wait for them, not on the session's thread as the file closes.
TEST(QueueSession, FreesTheTestFilesBlocksOnItsDisksFreeingThread) {
  const testing_support::TempDir dir;
  std::atomic<int> freed{0};
  sys::SetBlockFreeingForTesting([&freed](sys::UniqueFd& file) {
    ++freed;
    file.reset();
  });
  run::QueueSession session;
  run::QueueOrder order = SmallOrder(dir, {kRandomRead});
  order.drive =
      testing_support::MakeDrive('d', drives::DriveType::Fixed, dir.str(), "/dev/vdq", "ext4");
  order.drive->disk = "queue-session-test";
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  ASSERT_TRUE(LookUntilEnded(session));
  EXPECT_TRUE(sys::WaitForFreedBlocks("queue-session-test", kGuard));
  sys::SetBlockFreeingForTesting({});
  EXPECT_EQ(freed.load(), 1);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(QueueSession, StopEndsAMeasuringSessionWithinASecondLeavingNothing) {
  const testing_support::TempDir dir;
  run::QueueSession session;
  std::vector<run::QueueSessionEnd> ends;
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  run::QueueOrder order = SmallOrder(dir, {kRandomRead, kRandomRead});
  order.settings.loops = 3;
  order.settings.loopNanoseconds = 60'000'000'000;
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  ASSERT_TRUE(AwaitMeasuring(session, 0, 0));

  const Clock::time_point asked = Clock::now();
  session.Stop();
  EXPECT_TRUE(session.Progress().stopping);
  ASSERT_TRUE(LookUntilEnded(session));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  EXPECT_LT(took.count(), 1000) << "the stop took " << took.count() << " ms";

  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends.front().outcome.error, engine::QueueRunError::Stopped);
  EXPECT_FALSE(ends.front().givenUp);
  EXPECT_TRUE(fs::is_empty(dir.path())) << "the test file is removed";
}

struct EngineCase {
  const char* name;
  sys::IoQueueKind kind;  // what the kernel gives
  int ioUringError;
  int libAioError;
  engine::QueueRunError error;
};

// The session's queue factory makes its tests' queues: here one that answers as a kernel that
// refuses io_uring, or both engines, would.
TEST(QueueSession, TheEngineThatRanIsNamedInTheOutcome) {
  const EngineCase cases[] = {
      {"io_uring", sys::IoQueueKind::RegisteredIoUring, 0, 0, engine::QueueRunError::None},
      {"io_uring refused", sys::IoQueueKind::LibAio, EPERM, 0, engine::QueueRunError::None},
      {"both refused", sys::IoQueueKind::LibAio, ENOSYS, ENOSYS,
       engine::QueueRunError::NoQueue},
  };
  for (const EngineCase& c : cases) {
    const testing_support::TempDir dir;
    run::QueueSession session;
    session.SetQueueFactory([&c](const sys::DirectFile& file,
                                 const sys::IoQueueOptions& options) {
      sys::IoQueueOpening opening;
      if (c.libAioError == 0) {
        sys::IoQueueOptions given = options;
        given.best = c.kind;
        opening = sys::OpenIoQueue(file, given);
      }
      opening.ioUringError = c.ioUringError;
      opening.libAioError = c.libAioError;
      return opening;
    });
    std::vector<run::QueueSessionEnd> ends;
    session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
    ASSERT_EQ(session.Start(SmallOrder(dir, {kRandomRead})), run::QueueStart::Started) << c.name;
    ASSERT_TRUE(LookUntilEnded(session)) << c.name;
    ASSERT_EQ(ends.size(), 1u) << c.name;
    const engine::QueueRunOutcome& outcome = ends.front().outcome;
    ASSERT_EQ(outcome.error, c.error) << c.name;
    if (c.error == engine::QueueRunError::None) {
      ASSERT_EQ(outcome.tests.size(), 1u) << c.name;
      EXPECT_EQ(outcome.tests.front().engine, sys::EngineOf(c.kind)) << c.name;
      EXPECT_EQ(outcome.tests.front().ioUringError, c.ioUringError) << c.name;
    } else {
      EXPECT_EQ(outcome.ioUringError, c.ioUringError) << c.name;
      EXPECT_EQ(outcome.libAioError, c.libAioError) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;
  }
}

// Each test's result reaches the test listeners as the test ends, while the session goes on, each
// once and in order, all before the end is told: the window fills a cell as its test ends.
TEST(QueueSession, TellsEachTestAsItEndsBeforeTheEnd) {
  const testing_support::TempDir dir;
  run::QueueSession session;
  std::vector<std::string> heard;  // "test 0", ..., "end"
  std::vector<engine::QueueTest> told;
  bool toldWhileRunning = false;
  session.AddTestListener([&](const run::QueueSessionTest& test) {
    heard.push_back("test " + std::to_string(test.index));
    told.push_back(test.result.test);
    EXPECT_EQ(test.filePath, (dir / engine::kQueueFileName).string());
    toldWhileRunning |= session.Progress().running && test.index == 0;
  });
  session.AddListener([&](const run::QueueSessionEnd&) { heard.push_back("end"); });
  const run::QueueOrder order = SmallOrder(dir, {kRandomRead, kSequentialWrite, kRandomRead});
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  ASSERT_TRUE(AwaitMeasuring(session, 1, 0));
  // The first test has ended: a look tells it now, not at the session's end.
  session.Look();
  EXPECT_EQ(heard, std::vector<std::string>{"test 0"});
  ASSERT_TRUE(LookUntilEnded(session));
  EXPECT_EQ(heard, (std::vector<std::string>{"test 0", "test 1", "test 2", "end"}));
  EXPECT_EQ(told, order.tests);
  EXPECT_TRUE(toldWhileRunning);
}

// A drive that completes nothing for the drive-answer limit, with no stop asked: the session is
// given up on by itself, says why, and keeps the tests that ended before; its thread is left to
// the drive, and its disk takes no other session meanwhile.
TEST(QueueSession, GivesUpWithoutAStopOnADriveThatStopsAnswering) {
  const testing_support::TempDir dir;
  sys::SetDriveAnswerMsForTesting(300);
  run::QueueSession session;
  // The second test's first queue answers one request and then nothing.
  auto made = std::make_shared<int>(0);
  session.SetQueueFactory([made](const sys::DirectFile& file,
                                 const sys::IoQueueOptions& options) {
    using Answer = testing_support::QueueStep::Answer;
    const bool silent = (*made)++ == 1;
    return testing_support::ScriptedQueues(
        silent ? std::vector<testing_support::QueueStep>{{Answer::Whole}, {Answer::Silent}}
               : std::vector<testing_support::QueueStep>{},
        nullptr)(file, options);
  });
  std::vector<run::QueueSessionEnd> ends;
  std::size_t testsTold = 0;
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  session.AddTestListener([&](const run::QueueSessionTest&) { ++testsTold; });
  run::QueueOrder order = SmallOrder(dir, {kRandomRead, kRandomRead, kRandomRead});
  order.settings.loopNanoseconds = 50'000'000;
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  ASSERT_TRUE(LookUntilEnded(session));
  sys::SetDriveAnswerMsForTesting(0);
  ASSERT_EQ(ends.size(), 1u);
  const run::QueueSessionEnd& end = ends.front();
  EXPECT_EQ(end.outcome.error, engine::QueueRunError::DriveNotAnswering);
  EXPECT_EQ(end.outcome.tests.size(), 1u) << "the test that ended before is kept";
  EXPECT_EQ(testsTold, 1u);
  EXPECT_NE(wording::QueueEndText(end).find("応答しない"), std::string::npos)
      << wording::QueueEndText(end);
}

TEST(QueueSession, RefusesAStartItCannotMeasureHonestly) {
  const testing_support::TempDir dir;
  const drives::Drive drive =
      testing_support::MakeDrive('d', drives::DriveType::Fixed, dir.str(), "/dev/vdq", "ext4");
  run::QueueOrder onDrive = SmallOrder(dir, {kRandomRead});
  onDrive.drive = drive;

  struct Case {
    const char* name;
    std::function<void(run::QueueOrder&)> change;
    std::vector<std::string> busyDisks;
    run::QueueStart expected;
  };
  const Case cases[] = {
      {"rows measure on the same disk",
       {},
       {"other", drive.DeviceKey()},
       run::QueueStart::RowsOnDisk},
      {"no tests",
       [](run::QueueOrder& order) { order.tests.clear(); },
       {},
       run::QueueStart::BadOrder},
      {"ten loops",
       [](run::QueueOrder& order) { order.settings.loops = 10; },
       {},
       run::QueueStart::BadOrder},
      {"a depth of 0",
       [](run::QueueOrder& order) { order.tests[0].depth = 0; },
       {},
       run::QueueStart::BadOrder},
  };
  for (const Case& c : cases) {
    run::QueueSession session;
    run::QueueOrder order = onDrive;
    if (c.change) c.change(order);
    EXPECT_EQ(session.Start(order, c.busyDisks), c.expected) << c.name;
    EXPECT_FALSE(session.Running()) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Rows on another disk do not keep it from starting; a second session waits for the first.
  run::QueueSession session;
  run::QueueOrder longOrder = onDrive;
  longOrder.settings.loopNanoseconds = 60'000'000'000;
  ASSERT_EQ(session.Start(longOrder, {"other"}), run::QueueStart::Started);
  EXPECT_EQ(session.Disk(), drive.DeviceKey());
  EXPECT_EQ(session.Start(onDrive), run::QueueStart::AlreadyRunning);
  session.Stop();
  ASSERT_TRUE(LookUntilEnded(session));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The time left counts the loops still to run at their full time, the pauses between tests, and
// what is left of the current loop.
// Another program's claim on the disk (sys::DiskClaim, as its rows or its session hold it)
// refuses the start, saying which; once it is let go the session starts, and holds the disk alone
// until its thread is done.
TEST(QueueSession, ADiskMeasuredByAnotherProgramRefusesTheStart) {
  const testing_support::TempDir dir;
  run::QueueOrder order = SmallOrder(dir, {kRandomRead});
  order.drive =
      testing_support::MakeDrive('d', drives::DriveType::Fixed, dir.str(), "/dev/vdq", "ext4");
  const std::string disk = order.drive->DeviceKey();
  struct Case {
    const char* name;
    sys::DiskClaimKind held;
    run::QueueStart expected;
  };
  const Case cases[] = {
      {"its rows", sys::DiskClaimKind::Shared, run::QueueStart::RowsOnDisk},
      {"its session", sys::DiskClaimKind::Sole, run::QueueStart::SessionOnDisk},
  };
  sys::DiskClaimHolder holder = sys::DiskClaimHolder::None;
  for (const Case& c : cases) {
    const sys::DiskClaim elsewhere = sys::DiskClaim::Take(disk, c.held, &holder);
    ASSERT_TRUE(elsewhere) << c.name;
    run::QueueSession session;
    EXPECT_EQ(session.Start(order), c.expected) << c.name;
    EXPECT_FALSE(session.Running()) << c.name;
  }
  run::QueueSession session;
  order.settings.loopNanoseconds = 60'000'000'000;
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  EXPECT_FALSE(sys::DiskClaim::Take(disk, sys::DiskClaimKind::Shared, &holder));
  EXPECT_EQ(holder, sys::DiskClaimHolder::Session);
  session.Stop();
  ASSERT_TRUE(LookUntilEnded(session));
  EXPECT_TRUE(sys::DiskClaim::Take(disk, sys::DiskClaimKind::Shared, &holder));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(QueueSession, TimeLeftCountsTheLoopsAndPausesStillToCome) {
  const testing_support::TempDir dir;
  std::atomic<std::int64_t> nowMs{1'000'000};
  run::QueueSession session([&nowMs] { return nowMs.load(); });
  run::QueueOrder order = SmallOrder(dir, {kRandomRead, kRandomRead, kRandomRead});
  order.settings.loops = 4;
  order.settings.loopNanoseconds = 30'000'000'000;
  order.settings.pauseNanoseconds = 2'000'000'000;
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  ASSERT_TRUE(AwaitMeasuring(session, 0, 0));

  // The first loop of three tests of four 30 s loops, two 2 s pauses between them.
  run::QueueSessionProgress progress = session.Progress();
  EXPECT_EQ(progress.tests, 3u);
  EXPECT_EQ(progress.loops, 4);
  ASSERT_TRUE(progress.msLeft.has_value());
  EXPECT_EQ(*progress.msLeft, 3 * 4 * 30'000 + 2 * 2'000);
  EXPECT_DOUBLE_EQ(progress.percent, 0.0);

  // 10 s into that loop: 10 s less, and the share spent of the whole.
  nowMs += 10'000;
  progress = session.Progress();
  ASSERT_TRUE(progress.msLeft.has_value());
  EXPECT_EQ(*progress.msLeft, 3 * 4 * 30'000 + 2 * 2'000 - 10'000);
  EXPECT_NEAR(progress.percent, 100.0 * 10'000 / (3 * 4 * 30'000 + 2 * 2'000), 1e-9);

  // A loop that overruns its time counts as at its end, not beyond.
  nowMs += 50'000;
  progress = session.Progress();
  EXPECT_EQ(*progress.msLeft, 3 * 4 * 30'000 + 2 * 2'000 - 30'000);

  session.Stop();
  nowMs += 1;
  ASSERT_TRUE(LookUntilEnded(session));
}

}  // namespace
