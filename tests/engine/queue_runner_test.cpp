#include "engine/queue_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/fio_command.h"
#include "engine/queue_figures.h"
#include "engine/queue_presets.h"
#include "support/rings_held_open.h"
#include "support/scripted_queue.h"
#include "support/temp_dir.h"
#include "support/user_of_its_own.h"
#include "system/drive_answer.h"
#include "system/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using engine::QueueMix;
using engine::OffsetOrder;
using engine::QueueRunError;
using engine::QueueTest;
using sys::UniqueFd;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

engine::QueueSettings SmallRun(const testing_support::TempDir& dir) {
  engine::QueueSettings settings;
  settings.folder = dir.str();
  settings.fileBytes = 16 * kMiB;
  settings.loops = 3;
  settings.loopNanoseconds = 150'000'000;
  return settings;
}

bool FolderEmpty(const testing_support::TempDir& dir) {
  return fs::is_empty(dir.path());
}

struct KindCase {
  const char* name;
  QueueTest test;
};

const KindCase kKinds[] = {
    {"sequential read", {OffsetOrder::Sequential, QueueMix::Read, 70, 64 << 10, 4, 2}},
    {"sequential write", {OffsetOrder::Sequential, QueueMix::Write, 70, 64 << 10, 4, 2}},
    {"sequential mixed", {OffsetOrder::Sequential, QueueMix::Mixed, 70, 64 << 10, 4, 2}},
    {"random read", {OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 8, 2}},
    {"random write", {OffsetOrder::Random, QueueMix::Write, 70, 4 << 10, 8, 2}},
    {"random mixed 70 % reads", {OffsetOrder::Random, QueueMix::Mixed, 70, 4 << 10, 8, 2}},
    {"random read, one request at a time",
     {OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 1, 1}},
};

TEST(QueueRunner, EveryKindAddsUpAndStaysWithinItsDepth) {
  for (const KindCase& c : kKinds) {
    testing_support::TempDir dir;
    const engine::QueueSettings settings = SmallRun(dir);
    const bool sequential = c.test.order == OffsetOrder::Sequential;
    const std::atomic<bool> stop{false};
    std::deque<std::vector<std::int64_t>> offsets;
    const engine::QueueRunOutcome outcome =
        engine::RunQueueTests(settings, {&c.test, 1}, stop, {}, {},
                              testing_support::RecordingQueues(&offsets));
    ASSERT_EQ(outcome.error, QueueRunError::None) << c.name << " errno " << outcome.errnoValue;
    ASSERT_EQ(outcome.tests.size(), 1u) << c.name;
    const engine::QueueTestResult& result = outcome.tests.front();
    EXPECT_EQ(result.engine, sys::IoQueueEngine::IoUring) << c.name;
    ASSERT_EQ(result.loops.size(), 3u) << c.name;
    std::uint64_t readBytes = 0, writeBytes = 0;
    for (const engine::QueueLoop& loop : result.loops) {
      EXPECT_EQ(loop.bytes, loop.read.bytes + loop.write.bytes) << c.name;
      EXPECT_EQ(loop.read.bytes, loop.read.requests * c.test.blockSize) << c.name;
      EXPECT_EQ(loop.write.bytes, loop.write.requests * c.test.blockSize) << c.name;
      EXPECT_EQ(loop.read.latency.count, loop.read.requests) << c.name;
      EXPECT_EQ(loop.write.latency.count, loop.write.requests) << c.name;
      // However small the file, a loop lasts its time: a sequential thread goes through its
      // region again.
      EXPECT_GE(loop.nanoseconds, settings.loopNanoseconds) << c.name;
      EXPECT_GE(loop.depthReached, 1) << c.name;
      EXPECT_LE(loop.depthReached, c.test.depth) << c.name;
      EXPECT_GT(loop.meanDepth, 0) << c.name;
      EXPECT_LE(loop.meanDepth, c.test.depth + 1e-9) << c.name;
      if (c.test.mix == QueueMix::Read) {
        EXPECT_EQ(loop.write.requests, 0u) << c.name;
      }
      if (c.test.mix == QueueMix::Write) {
        EXPECT_EQ(loop.read.requests, 0u) << c.name;
      }
      if (loop.read.requests > 0) {
        EXPECT_LE(loop.read.latency.p50, loop.read.latency.p99) << c.name;
        EXPECT_LE(loop.read.latency.p99, loop.read.latency.max) << c.name;
      }
      readBytes += loop.read.bytes;
      writeBytes += loop.write.bytes;
    }
    EXPECT_EQ(result.read.bytes, readBytes) << c.name;
    EXPECT_EQ(result.write.bytes, writeBytes) << c.name;
    EXPECT_EQ(result.read.latency.count, result.read.requests) << c.name;
    EXPECT_LE(result.spread.min, result.spread.median) << c.name;
    EXPECT_LE(result.spread.median, result.spread.max) << c.name;
    // A sequential thread keeps to its region in order, from its start again once through it
    // and at each loop's start.
    ASSERT_EQ(offsets.size(), static_cast<std::size_t>(c.test.threads)) << c.name;
    if (sequential) {
      const std::int64_t region = settings.fileBytes / c.test.threads;
      for (std::size_t t = 0; t < offsets.size(); ++t) {
        const std::int64_t start = region * static_cast<std::int64_t>(t);
        std::int64_t expected = start;
        for (const std::int64_t offset : offsets[t]) {
          if (offset != expected) {
            ASSERT_EQ(offset, start) << c.name << ": thread " << t;
            expected = start;
          }
          expected = expected + c.test.blockSize == start + region ? start
                                                                   : expected + c.test.blockSize;
        }
      }
    }
    if (c.test.mix == QueueMix::Mixed) {
      const double share = static_cast<double>(result.read.requests) /
                           static_cast<double>(result.read.requests + result.write.requests);
      EXPECT_NEAR(share, 0.70, 0.08) << c.name;
    }
    EXPECT_TRUE(FolderEmpty(dir)) << c.name << ": the test file is removed at the end";
  }
}

TEST(QueueRunner, TheSameSeedRepeatsTheSameOffsets) {
  testing_support::TempDir dir;
  const QueueTest test{OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 4, 2};
  const std::atomic<bool> stop{false};
  const auto offsetsOf = [&](std::uint64_t seed, std::uint64_t* recorded) {
    std::deque<std::vector<std::int64_t>> offsets;
    engine::QueueSettings settings = SmallRun(dir);
    settings.loops = 1;
    settings.seed = seed;
    const engine::QueueRunOutcome outcome = engine::RunQueueTests(
        settings, {&test, 1}, stop, {}, {}, testing_support::RecordingQueues(&offsets));
    EXPECT_EQ(outcome.error, QueueRunError::None);
    if (recorded != nullptr && !outcome.tests.empty()) *recorded = outcome.tests.front().seed;
    return offsets;
  };
  std::uint64_t picked = 0;
  const auto first = offsetsOf(0, &picked);
  ASSERT_NE(picked, 0u) << "a seed picked for the run is recorded";
  EXPECT_LT(picked, std::uint64_t{1} << 63) << "fio takes its randseed as a signed number";
  const auto again = offsetsOf(picked, nullptr);
  const auto other = offsetsOf(picked + 1, nullptr);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(again.size(), 2u);
  for (std::size_t thread = 0; thread < 2; ++thread) {
    // The runs last the same time, not the same number of requests: compare what both made.
    const std::size_t common = std::min(first[thread].size(), again[thread].size());
    ASSERT_GT(common, 100u);
    EXPECT_TRUE(std::equal(first[thread].begin(), first[thread].begin() + common,
                           again[thread].begin()))
        << "thread " << thread;
    EXPECT_NE(std::vector<std::int64_t>(first[thread].begin(), first[thread].begin() + 50),
              std::vector<std::int64_t>(other[thread].begin(), other[thread].begin() + 50));
    for (const std::int64_t offset : first[thread]) {
      ASSERT_EQ(offset % test.blockSize, 0);
      ASSERT_GE(offset, 0);
      ASSERT_LT(offset, 16 * kMiB);
    }
  }
  EXPECT_NE(std::vector<std::int64_t>(first[0].begin(), first[0].begin() + 50),
            std::vector<std::int64_t>(first[1].begin(), first[1].begin() + 50))
      << "each thread draws its own offsets";
}

// The kernel's refusals as the factory's queues report them (the real refusals, by a seccomp
// profile and the memory-lock limit, are io_queue_test's and the limit test below): the test runs
// on the kind the factory gave and names why, or nothing runs and both reasons are said.
TEST(QueueRunner, RunsOnTheKindItGotAndSaysWhyOrWhyNone) {
  struct FallbackCase {
    const char* name;
    sys::IoQueueKind kind;  // what the kernel gives
    int ioUringError;
    int libAioError;
    QueueRunError error;
  };
  const FallbackCase kCases[] = {
      {"io_uring disabled by the sysctl", sys::IoQueueKind::LibAio, EPERM, 0,
       QueueRunError::None},
      {"the registration refused by the memory-lock limit", sys::IoQueueKind::IoUring, ENOMEM,
       0, QueueRunError::None},
      {"neither", sys::IoQueueKind::LibAio, EPERM, ENOSYS, QueueRunError::NoQueue},
  };
  const QueueTest test{OffsetOrder::Random, QueueMix::Mixed, 50, 4 << 10, 4, 2};
  for (const FallbackCase& c : kCases) {
    testing_support::TempDir dir;
    engine::QueueSettings settings = SmallRun(dir);
    settings.loops = 1;
    const auto refusing = [&c](const sys::DirectFile& file,
                               const sys::IoQueueOptions& options) {
      sys::IoQueueOpening opening;
      opening.ioUringError = c.ioUringError;
      opening.libAioError = c.libAioError;
      if (c.libAioError == 0) {
        sys::IoQueueOptions given = options;
        given.best = c.kind;
        opening.queue = sys::OpenIoQueue(file, given).queue;
      }
      return opening;
    };
    const std::atomic<bool> stop{false};
    const engine::QueueRunOutcome outcome =
        engine::RunQueueTests(settings, {&test, 1}, stop, {}, {}, refusing);
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_EQ(outcome.ioUringError, c.ioUringError) << c.name;
    EXPECT_EQ(outcome.libAioError, c.libAioError) << c.name;
    if (c.error == QueueRunError::None) {
      ASSERT_EQ(outcome.tests.size(), 1u) << c.name;
      const engine::QueueTestResult& result = outcome.tests.front();
      EXPECT_EQ(result.engine, sys::EngineOf(c.kind)) << c.name;
      EXPECT_FALSE(result.registeredBuffers) << c.name;
      EXPECT_EQ(result.ioUringError, c.ioUringError) << c.name;
      EXPECT_GT(result.read.requests, 0u) << c.name;
      EXPECT_GT(result.write.requests, 0u) << c.name;
      EXPECT_LE(result.depthReached, 4) << c.name;
    } else {
      EXPECT_TRUE(outcome.tests.empty()) << c.name;
    }
    EXPECT_TRUE(FolderEmpty(dir)) << c.name;
  }
}

// Under a user's memory-lock limit (8 MiB on Debian), as the desktop's user runs it:
// - a limit that holds one test's registered buffers holds a run of such tests: each thread's
//   queue gives its charge back as its test ends, also the queues that threads other than the
//   runner's drove (a ring takes that only from the thread that drove it);
// - a test whose threads' buffers the limit does not hold all together runs wholly on io_uring
//   without registered buffers, as its result says with the limit as the reason, not with them
//   for the first threads and without for the rest.
TEST(QueueRunner, UnderAMemoryLockLimitEachTestRunsOnOneEngine) {
  struct LimitCase {
    const char* name;
    std::vector<QueueTest> tests;  // 2 MiB of slots a thread, in a 5 MiB limit
    bool registered;
  };
  const LimitCase kCases[] = {
      {"three tests of two threads",
       {{OffsetOrder::Sequential, QueueMix::Read, 70, 512 << 10, 4, 2},
        {OffsetOrder::Sequential, QueueMix::Write, 70, 512 << 10, 4, 2},
        {OffsetOrder::Random, QueueMix::Read, 70, 512 << 10, 4, 2}},
       true},
      {"three threads, one too many",
       {{OffsetOrder::Random, QueueMix::Read, 70, 512 << 10, 4, 3}},
       false},
  };
  for (const LimitCase& c : kCases) {
    const int status = testing_support::RunAsUserOfItsOwn(rlim_t{5} << 20, [&] {
      testing_support::TempDir dir;
      engine::QueueSettings settings = SmallRun(dir);
      settings.fileBytes = 24 * kMiB;
      settings.loops = 1;
      settings.loopNanoseconds = 50'000'000;
      testing_support::RingsHeldOpen rings;
      std::size_t heldFor = c.tests.size();
      const auto progress = [&](const engine::QueueProgress& at) {
        if (at.phase == engine::QueueProgress::Phase::Measuring && at.test != heldFor) {
          heldFor = at.test;
          rings.HoldAll();
        }
      };
      const std::atomic<bool> stop{false};
      const engine::QueueRunOutcome outcome =
          engine::RunQueueTests(settings, c.tests, stop, progress);
      if (outcome.error != QueueRunError::None || outcome.tests.size() != c.tests.size()) {
        return 5;
      }
      for (std::size_t i = 0; i < outcome.tests.size(); ++i) {
        const engine::QueueTestResult& result = outcome.tests[i];
        if (result.engine != sys::IoQueueEngine::IoUring ||
            result.registeredBuffers != c.registered) {
          return 10 + static_cast<int>(i);
        }
        // Why the buffers were not registered: the limit, not a refusal of the kernel's.
        if (result.ioUringError != (c.registered ? 0 : ENOMEM)) return 7;
      }
      return FolderEmpty(dir) ? 0 : 6;
    });
    if (status == testing_support::kNotBecomeUser) {
      GTEST_SKIP() << "needs root, to run as a user of its own (the kernel counts locked memory "
                      "per user)";
    }
    if (status == testing_support::kNoFolder) GTEST_SKIP() << "no temporary folder for that user";
    EXPECT_EQ(status, 0) << c.name
                         << ": 5: the run failed; 6: a file was left; 7: the wrong reason for "
                            "unregistered buffers; 1x: test x ran on another kind than expected; "
                            "122: the child threw; -1: it crashed";
  }
}

TEST(QueueRunner, AStopEndsTheRunWithinASecondAndLeavesNoFile) {
  struct StopCase {
    const char* name;
    engine::QueueProgress::Phase phase;  // the stop comes this long after the phase is first told
    int delayMs;
    std::int64_t fileBytes;
  };
  const StopCase kCases[] = {
      // Told after the first 64 MiB of 1 GiB.
      {"while filling the file", engine::QueueProgress::Phase::Filling, 0, 1024 * kMiB},
      {"while measuring", engine::QueueProgress::Phase::Measuring, 300, 16 * kMiB},
  };
  const engine::QueueTest tests[] = {
      {OffsetOrder::Random, QueueMix::Write, 70, 4 << 10, 16, 2},
      {OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 16, 2},
  };
  for (const StopCase& c : kCases) {
    testing_support::TempDir dir;
    engine::QueueSettings settings = SmallRun(dir);
    settings.fileBytes = c.fileBytes;
    settings.loopNanoseconds = 60'000'000'000;
    std::atomic<bool> stop{false};
    std::atomic<bool> told{false};
    std::atomic<std::int64_t> stoppedAt{0};
    std::atomic<bool> measured{false};
    std::thread stopper([&] {
      while (!told) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
      stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
      stop = true;
    });
    const engine::QueueRunOutcome outcome =
        engine::RunQueueTests(settings, tests, stop, [&](const engine::QueueProgress& progress) {
          if (progress.phase == c.phase) told = true;
          if (progress.phase == engine::QueueProgress::Phase::Measuring) measured = true;
        });
    const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
    told = true;  // a run that ended without telling the phase still lets the stopper go
    stopper.join();
    EXPECT_EQ(outcome.error, QueueRunError::Stopped) << c.name;
    EXPECT_EQ(measured.load(), c.phase == engine::QueueProgress::Phase::Measuring) << c.name;
    EXPECT_LT(std::chrono::steady_clock::duration(ended - stoppedAt.load()),
              std::chrono::seconds(1))
        << c.name;
    EXPECT_TRUE(outcome.tests.empty()) << c.name << ": a loop cut short is no result";
    EXPECT_TRUE(FolderEmpty(dir)) << c.name;
  }
}

// At the system's thread limit a test's threads cannot all be started: those already started
// must not wait for the others forever. The limit is the user's process limit, as a user of its
// own in a child process: two tasks, the child and one thread.
TEST(QueueRunner, AThreadThatCannotStartEndsTheRunAndLeavesNoFile) {
  const engine::QueueTest test{OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 4, 4};
  const int status = testing_support::RunAsUserOfItsOwn(rlim_t{8} << 20, [&] {
    testing_support::TempDir dir;
    const rlimit tasks{2, 2};
    if (::setrlimit(RLIMIT_NPROC, &tasks) != 0) return 9;
    const std::atomic<bool> stop{false};
    const engine::QueueRunOutcome outcome = engine::RunQueueTests(SmallRun(dir), {&test, 1}, stop);
    if (outcome.error != QueueRunError::ThreadNotStarted) return 5;
    if (outcome.errnoValue != EAGAIN) return 6;
    if (!outcome.tests.empty()) return 7;
    return FolderEmpty(dir) ? 0 : 8;
  });
  if (status == testing_support::kNotBecomeUser) {
    GTEST_SKIP() << "needs root, to run as a user of its own (the kernel counts tasks per user)";
  }
  if (status == testing_support::kNoFolder) GTEST_SKIP() << "no temporary folder for that user";
  EXPECT_EQ(status, 0) << "5: another outcome; 6: another reason; 7: a result; 8: a file was "
                          "left; 9: no limit; 122: the child threw; -1: it crashed or hung";
}

// The caller's progress callback runs on the runner's threads: what it throws reaches the caller
// once they are done, and the file is gone.
// Each test's result is handed out as the test ends, before the next starts: a run that never
// ends (its drive stopped answering) still tells what it measured.
TEST(QueueRunner, TellsEachTestsResultAsItEnds) {
  const testing_support::TempDir dir;
  const QueueTest tests[] = {{OffsetOrder::Sequential, QueueMix::Read, 70, 1 << 20, 2, 1},
                             {OffsetOrder::Random, QueueMix::Write, 70, 4096, 4, 1}};
  std::vector<engine::QueueTestResult> done;
  std::vector<std::size_t> doneWhenMeasuring;  // how many had ended as each test began
  const std::atomic<bool> stop{false};
  engine::QueueSettings settings = SmallRun(dir);
  settings.loops = 1;
  const engine::QueueRunOutcome outcome = engine::RunQueueTests(
      settings, tests, stop,
      [&](const engine::QueueProgress& now) {
        if (now.phase == engine::QueueProgress::Phase::Measuring && now.loop == 0 &&
            doneWhenMeasuring.size() == now.test) {
          doneWhenMeasuring.push_back(done.size());
        }
      },
      [&](const engine::QueueTestResult& result) { done.push_back(result); });
  if (outcome.error == QueueRunError::DirectIoRefused) GTEST_SKIP() << "no O_DIRECT here";
  ASSERT_EQ(outcome.error, QueueRunError::None);
  ASSERT_EQ(done.size(), 2u);
  for (std::size_t i = 0; i < done.size(); ++i) {
    EXPECT_EQ(done[i].test, tests[i]);
    EXPECT_EQ(done[i].loops.size(), 1u);
    EXPECT_EQ(done[i].spread.median, outcome.tests[i].spread.median);
  }
  EXPECT_EQ(doneWhenMeasuring, (std::vector<std::size_t>{0, 1}));
}

TEST(QueueRunner, AThrowingProgressCallbackReachesTheCallerAndLeavesNoFile) {
  const engine::QueueTest test{OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 4, 2};
  for (const auto phase : {engine::QueueProgress::Phase::Filling,
                           engine::QueueProgress::Phase::Measuring}) {
    testing_support::TempDir dir;
    engine::QueueSettings settings = SmallRun(dir);
    settings.fileBytes = 64 * kMiB;
    const std::atomic<bool> stop{false};
    EXPECT_THROW(engine::RunQueueTests(settings, {&test, 1}, stop,
                                       [&](const engine::QueueProgress& progress) {
                                         if (progress.phase == phase) {
                                           throw std::runtime_error("the caller's own failure");
                                         }
                                       }),
                 std::runtime_error)
        << static_cast<int>(phase);
    EXPECT_TRUE(FolderEmpty(dir)) << static_cast<int>(phase);
  }
}

TEST(QueueRunner, RefusesBadSettings) {
  testing_support::TempDir dir;
  const std::atomic<bool> stop{false};
  const QueueTest good{OffsetOrder::Sequential, QueueMix::Read, 70, 1 << 20, 1, 1};
  struct BadCase {
    const char* name;
    int loops;
    std::int64_t fileBytes;
    QueueTest test;
  };
  const BadCase kCases[] = {
      {"no loops", 0, 16 * kMiB, good},
      {"ten loops", 10, 16 * kMiB, good},
      {"a file below one MiB", 1, kMiB - 1, good},
      {"fewer blocks than threads", 1, 2 * kMiB, {OffsetOrder::Sequential, QueueMix::Read, 70, 1 << 20, 1, 4}},
      {"depth 0", 1, 16 * kMiB, {OffsetOrder::Random, QueueMix::Read, 70, 4096, 0, 1}},
      {"block size not a multiple of 512", 1, 16 * kMiB, {OffsetOrder::Random, QueueMix::Read, 70, 1000, 1, 1}},
      {"read share above 100 %", 1, 16 * kMiB, {OffsetOrder::Random, QueueMix::Mixed, 101, 4096, 1, 1}},
  };
  for (const BadCase& c : kCases) {
    engine::QueueSettings settings = SmallRun(dir);
    settings.loops = c.loops;
    settings.fileBytes = c.fileBytes;
    EXPECT_EQ(engine::RunQueueTests(settings, {&c.test, 1}, stop).error, QueueRunError::BadSettings)
        << c.name;
  }
  EXPECT_TRUE(FolderEmpty(dir));
}

// A file under the test file's name that no one holds was left by a run that ended without
// removing it: removed, as the rows' work files are, and the run goes ahead. Any other stays.
TEST(QueueRunner, RemovesATestFileLeftBehindAndLeavesAnyOther) {
  enum class Planted { Leftover, HeldByARun, SecondName, AnotherUsers, LinkToAFile };
  struct Case {
    const char* name;
    Planted planted;
    bool removed;  // else refused, left as it was
  };
  const Case kCases[] = {
      {"a leftover no one holds", Planted::Leftover, true},
      {"held by a run (its lock)", Planted::HeldByARun, false},
      {"a file with a second name", Planted::SecondName, false},
      {"another user's", Planted::AnotherUsers, false},
      // The link goes, never what it points at.
      {"a symbolic link", Planted::LinkToAFile, true},
  };
  const QueueTest test{OffsetOrder::Random, QueueMix::Read, 70, 4096, 2, 1};
  const std::atomic<bool> stop{false};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir dir;
    const fs::path file = dir / engine::kQueueFileName;
    const fs::path elsewhere = dir / "elsewhere";
    std::ofstream(c.planted == Planted::LinkToAFile ? elsewhere : file) << "left behind";
    UniqueFd holder;
    switch (c.planted) {
      case Planted::Leftover:
        break;
      case Planted::HeldByARun:
        // An open file description of its own: its lock shuts out any other, in this process too.
        holder = UniqueFd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
        break;
      case Planted::SecondName:
        fs::create_hard_link(file, elsewhere);
        break;
      case Planted::AnotherUsers:
        if (::geteuid() != 0) {
          std::printf("[ skipped  ] %s: needs root to give a file to another user\n", c.name);
          continue;
        }
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        break;
      case Planted::LinkToAFile:
        fs::create_symlink(elsewhere, file);
        break;
    }
    const engine::QueueRunOutcome outcome = engine::RunQueueTests(SmallRun(dir), {&test, 1}, stop);
    if (outcome.error == QueueRunError::DirectIoRefused) GTEST_SKIP() << "no O_DIRECT here";
    if (c.removed) {
      EXPECT_EQ(outcome.error, QueueRunError::None);
      EXPECT_TRUE(outcome.leftoverRemoved);
      EXPECT_EQ(outcome.tests.size(), 1u);
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    } else {
      EXPECT_EQ(outcome.error, QueueRunError::FileExists);
      EXPECT_FALSE(outcome.leftoverRemoved);
      EXPECT_EQ(fs::file_size(file), 11u) << "left as it was";
    }
    if (c.planted == Planted::LinkToAFile) {
      EXPECT_EQ(fs::file_size(elsewhere), 11u);
    }
  }
}

// What the kernel may hand back, through a queue of the test's own making: the runner survives
// each, as its user should see it. A short transfer goes again for the rest and counts whole;
// EAGAIN, as a completion or as a submission the kernel did not take, goes again; an error ends
// the test with it; a completion that matches no request in flight (a tag no request has, or one
// no longer in flight) ends it too, as its buffer cannot be trusted; a drive that answers nothing
// for the drive-answer limit is given up on, the caller told before the file goes.
TEST(QueueRunner, SurvivesWhatTheKernelHandsBack) {
  using Answer = testing_support::QueueStep::Answer;
  constexpr std::int32_t kBlock = 64 << 10;
  struct ScriptCase {
    const char* name;
    std::vector<testing_support::QueueStep> script;  // for the first thread's first requests
    QueueRunError error;
    int errnoValue;
  };
  const ScriptCase kCases[] = {
      {"every request whole", {}, QueueRunError::None, 0},
      {"a short transfer", {{Answer::Whole}, {Answer::Short, 12288}}, QueueRunError::None, 0},
      {"a failed transfer", {{Answer::Whole}, {Answer::Error, 0, EIO}},
       QueueRunError::TransferFailed, EIO},
      {"EAGAIN as a completion", {{Answer::Again}, {Answer::Again}}, QueueRunError::None, 0},
      // Each request given again until the loop's time is up, then let go: the loop ends, having
      // measured nothing.
      {"EAGAIN for good", {{Answer::AgainForGood}}, QueueRunError::TransferFailed, EAGAIN},
      {"submissions not taken",
       {{Answer::Whole}, {Answer::NotTaken}, {Answer::NotTaken}, {Answer::NotTaken}},
       QueueRunError::None, 0},
      {"every submission not taken at first",
       {{Answer::NotTaken}, {Answer::NotTaken}, {Answer::NotTaken}},
       QueueRunError::None, 0},
      {"a tag no request has", {{Answer::Whole}, {Answer::UnknownTag}},
       QueueRunError::TransferFailed, EPROTO},
      {"a completion of a request no longer in flight", {{Answer::Twice}},
       QueueRunError::TransferFailed, EPROTO},
      {"a drive that stops answering", {{Answer::Whole}, {Answer::Silent}},
       QueueRunError::DriveNotAnswering, 0},
  };
  const QueueTest test{OffsetOrder::Sequential, QueueMix::Read, 70, kBlock, 4, 1};
  sys::SetDriveAnswerMsForTesting(300);
  // A lambda, so that a case's failed assertion ends that case alone.
  const auto check = [&test](const ScriptCase& c) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir dir;
    engine::QueueSettings settings = SmallRun(dir);
    settings.loops = 2;
    settings.loopNanoseconds = 20'000'000;
    testing_support::SubmissionLog log;
    std::vector<engine::QueueProgress::Phase> phases;
    const std::atomic<bool> stop{false};
    const engine::QueueRunOutcome outcome = engine::RunQueueTests(
        settings, {&test, 1}, stop,
        [&](const engine::QueueProgress& now) { phases.push_back(now.phase); }, {},
        testing_support::ScriptedQueues(c.script, &log));
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.errnoValue, c.errnoValue);
    EXPECT_TRUE(FolderEmpty(dir));
    EXPECT_EQ(!phases.empty() && phases.back() == engine::QueueProgress::Phase::NotAnswering,
              c.error == QueueRunError::DriveNotAnswering);
    if (c.error != QueueRunError::None) {
      EXPECT_TRUE(outcome.tests.empty());
      return;
    }
    ASSERT_EQ(outcome.tests.size(), 1u);
    for (const engine::QueueLoop& loop : outcome.tests.front().loops) {
      EXPECT_GT(loop.read.requests, 0u);
      EXPECT_EQ(loop.read.bytes, loop.read.requests * kBlock) << "only whole blocks count";
      EXPECT_EQ(loop.read.latency.count, loop.read.requests);
      EXPECT_LE(loop.depthReached, test.depth);
    }
    const std::lock_guard lock(log.mutex);
    const std::vector<sys::IoRequest>& sent = log.requests;
    ASSERT_GE(sent.size(), 8u);
    if (c.script.size() > 1 && c.script[1].answer == Answer::Short) {
      // The rest of the second request, from where the transfer stopped, into the same slot.
      const auto rest = std::find_if(sent.begin(), sent.end(), [](const sys::IoRequest& r) {
        return r.bufferOffset != 0;
      });
      ASSERT_NE(rest, sent.end());
      EXPECT_EQ(rest->slot, sent[1].slot);
      EXPECT_EQ(rest->offset, sent[1].offset + 12288);
      EXPECT_EQ(rest->length, static_cast<std::uint32_t>(kBlock - 12288));
      EXPECT_EQ(rest->bufferOffset, 12288u);
    }
    if (!c.script.empty() && c.script[0].answer == Answer::Again) {
      // Each request the kernel asked for again went again, the same.
      for (const std::size_t i : {0, 1}) {
        const auto again = std::find_if(
            sent.begin() + 2, sent.end(), [&](const sys::IoRequest& r) {
              return r.slot == sent[i].slot && r.offset == sent[i].offset &&
                     r.length == sent[i].length;
            });
        EXPECT_NE(again, sent.end()) << "request " << i;
      }
    }
  };
  for (const ScriptCase& c : kCases) check(c);
  sys::SetDriveAnswerMsForTesting(0);
}

// However small the file against the drive's speed, each loop lasts its time: a sequential thread
// goes through its region in order, again and again. (On a queue that answers at once, a 16 MiB
// file is gone through many times in a loop.)
TEST(QueueRunner, ASequentialLoopGoesThroughTheFileAgainForItsTime) {
  const testing_support::TempDir dir;
  engine::QueueSettings settings = SmallRun(dir);
  settings.loops = 1;
  settings.loopNanoseconds = 30'000'000;
  const QueueTest test{OffsetOrder::Sequential, QueueMix::Write, 70, 1 << 20, 4, 1};
  testing_support::SubmissionLog log;
  const std::atomic<bool> stop{false};
  const engine::QueueRunOutcome outcome = engine::RunQueueTests(
      settings, {&test, 1}, stop, {}, {}, testing_support::ScriptedQueues({}, &log));
  ASSERT_EQ(outcome.error, QueueRunError::None);
  const engine::QueueLoop& loop = outcome.tests.at(0).loops.at(0);
  EXPECT_GE(loop.nanoseconds, settings.loopNanoseconds);
  EXPECT_GT(loop.write.bytes, 3 * static_cast<std::uint64_t>(settings.fileBytes));
  const std::lock_guard lock(log.mutex);
  ASSERT_GT(log.requests.size(), 48u);
  for (std::size_t i = 0; i < log.requests.size(); ++i) {
    ASSERT_EQ(log.requests[i].offset, static_cast<std::int64_t>(i % 16) << 20) << i;
    ASSERT_TRUE(log.requests[i].write);
  }
}

TEST(QueueTestName, NamesAsDesktopBenchmarksDo) {
  const std::pair<engine::QueuePreset, std::vector<std::string>> kPresets[] = {
      {engine::QueuePreset::Standard, {"SEQ1M Q8T1", "SEQ1M Q1T1", "RND4K Q32T1", "RND4K Q1T1"}},
      {engine::QueuePreset::Nvme, {"SEQ1M Q8T1", "SEQ128K Q32T1", "RND4K Q32T16", "RND4K Q1T1"}},
      {engine::QueuePreset::RealUse, {"SEQ1M Q1T1", "RND4K Q1T1"}},
  };
  for (const auto& [preset, names] : kPresets) {
    std::vector<std::string> got;
    for (const QueueTest& test : engine::QueuePresetTests(preset)) {
      EXPECT_TRUE(engine::IsValidQueueTest(test));
      got.push_back(engine::QueueTestName(test));
    }
    EXPECT_EQ(got, names);
  }
  EXPECT_EQ(engine::QueueTestName({OffsetOrder::Random, QueueMix::Read, 70, 1536, 2, 3}),
            "RND1536 Q2T3");
}

TEST(FioCommandLine, ReproducesTheTestAsItRan) {
  engine::QueueSettings settings;
  settings.fileBytes = std::int64_t{1} << 30;
  settings.loopNanoseconds = 5'000'000'000;
  struct FioCase {
    QueueTest test;
    sys::IoQueueEngine engine;
    std::int64_t loopNanoseconds;
    std::string expected;
    bool registeredBuffers = true;
  };
  // Every line fills fio's own file first, as the test filled its own, then runs the test.
  const std::string fill =
      "--thread --create_on_open=1 --name=fill --rw=write --bs=1048576 --iodepth=1 ";
  const FioCase kCases[] = {
      {{OffsetOrder::Sequential, QueueMix::Read, 70, 1 << 20, 8, 1}, sys::IoQueueEngine::IoUring,
       5'000'000'000,
       "GLIBC_TUNABLES=glibc.malloc.hugetlb=1 fio --filename='/mnt/a b/korvalo-fio.tmp' "
       "--ioengine=io_uring --direct=1 " + fill + "--size=1073741824 --end_fsync=1 "
       "--name=SEQ1M-Q8T1 --stonewall --rw=read --bs=1048576 --iodepth=8 --numjobs=1 "
       "--size=1073741824 --runtime=5s --time_based --fixedbufs --registerfiles --iomem_align=2097152 "
       "--group_reporting --lat_percentiles=1 --randseed=77 --unlink=1"},
      {{OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 32, 16}, sys::IoQueueEngine::IoUring,
       5'000'000'000,
       "fio --filename='/mnt/a b/korvalo-fio.tmp' --ioengine=io_uring --direct=1 " + fill +
           "--size=1073741824 --end_fsync=1 --name=RND4K-Q32T16 --stonewall --rw=randread --bs=4096 "
           "--iodepth=32 --numjobs=16 --size=1073741824 --runtime=5s --time_based --norandommap "
           "--fixedbufs --registerfiles --group_reporting --lat_percentiles=1 --randseed=77 "
           "--unlink=1"},
      // Threads of a sequential test each take their own region; libaio has no registration.
      {{OffsetOrder::Sequential, QueueMix::Mixed, 70, 128 << 10, 4, 3}, sys::IoQueueEngine::LibAio,
       1'500'000'000,
       "fio --filename='/mnt/a b/korvalo-fio.tmp' --ioengine=libaio --direct=1 " + fill +
           "--size=1073741824 --end_fsync=1 --name=SEQ128K-Q4T3 --stonewall --rw=rw --rwmixread=70 "
           "--bs=131072 --iodepth=4 --numjobs=3 --size=357826560 --offset_increment=357826560 "
           "--runtime=1500ms --time_based --scramble_buffers=0 --group_reporting --lat_percentiles=1 "
           "--randseed=77 --unlink=1"},
      {{OffsetOrder::Random, QueueMix::Write, 70, 4 << 10, 1, 1}, sys::IoQueueEngine::IoUring,
       5'000'000'000,
       "fio --filename='/mnt/a b/korvalo-fio.tmp' --ioengine=io_uring --direct=1 " + fill +
           "--size=1073741824 --end_fsync=1 --name=RND4K-Q1T1 --stonewall --rw=randwrite --bs=4096 --iodepth=1 "
           "--numjobs=1 --size=1073741824 --runtime=5s --time_based --norandommap "
           "--scramble_buffers=0 --fixedbufs --registerfiles --group_reporting "
           "--lat_percentiles=1 --randseed=77 --unlink=1"},
      // Slots of 1 MiB in all, but each request within a page: no huge pages asked for.
      {{OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 256, 1}, sys::IoQueueEngine::IoUring,
       5'000'000'000,
       "fio --filename='/mnt/a b/korvalo-fio.tmp' --ioengine=io_uring --direct=1 " + fill +
           "--size=1073741824 --end_fsync=1 --name=RND4K-Q256T1 --stonewall --rw=randread --bs=4096 "
           "--iodepth=256 --numjobs=1 --size=1073741824 --runtime=5s --time_based --norandommap "
           "--fixedbufs --registerfiles --group_reporting --lat_percentiles=1 --randseed=77 "
           "--unlink=1"},
      {{OffsetOrder::Sequential, QueueMix::Write, 70, 1 << 20, 1, 1}, sys::IoQueueEngine::IoUring,
       5'000'000'000,
       "GLIBC_TUNABLES=glibc.malloc.hugetlb=1 fio --filename='/mnt/a b/korvalo-fio.tmp' "
       "--ioengine=io_uring --direct=1 " + fill + "--size=1073741824 --end_fsync=1 "
       "--name=SEQ1M-Q1T1 --stonewall --rw=write --bs=1048576 --iodepth=1 --numjobs=1 "
       "--size=1073741824 --runtime=5s --time_based --scramble_buffers=0 --fixedbufs --registerfiles "
       "--iomem_align=2097152 --group_reporting --lat_percentiles=1 --randseed=77 --unlink=1"},
      // Buffers not registered (the memory-lock limit): fio registers none either.
      {{OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 32, 1}, sys::IoQueueEngine::IoUring,
       5'000'000'000,
       "fio --filename='/mnt/a b/korvalo-fio.tmp' --ioengine=io_uring --direct=1 " + fill +
           "--size=1073741824 --end_fsync=1 --name=RND4K-Q32T1 --stonewall --rw=randread --bs=4096 "
           "--iodepth=32 --numjobs=1 --size=1073741824 --runtime=5s --time_based --norandommap "
           "--group_reporting --lat_percentiles=1 --randseed=77 --unlink=1",
       false},
  };
  for (const FioCase& c : kCases) {
    engine::QueueTestResult result;
    result.test = c.test;
    result.engine = c.engine;
    result.registeredBuffers = c.registeredBuffers;
    result.seed = 77;
    settings.loopNanoseconds = c.loopNanoseconds;
    EXPECT_EQ(engine::FioCommandLine(result, settings, "/mnt/a b/korvalo-queue.tmp"), c.expected);
  }
}

}  // namespace
