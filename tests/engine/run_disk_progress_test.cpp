// The worker's progress as the window polls it, and stopping it part way.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunDisk.h"
#include "engine/worker_progress.h"
#include "system/ticks.h"
#include "support/worker_steps.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "support/worker_receiver.h"

namespace {

namespace fs = std::filesystem;
using engine::WorkerPhase;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;
using testing_support::WatchingClock;
using testing_support::WorkerReceiver;

// Each measured phase makes kCount transfers of kBlock bytes, so a run with the random phases
// plans 4 * kCount, one kCount per phase.
constexpr std::int32_t kBlock = 8192, kCount = 64;

// One entry per tick reading, taken on the worker's thread by the clock's callback.
struct Sample {
  WorkerPhase phase;
  std::int64_t done;
  std::optional<std::int64_t> from;  // where the phase began, as a look sees it
};

// root_ is declared before drives_ so that it already exists when drives_ maps drive 'c' to it;
// paths such as "c:\\bench001.tmp" then land in root_.
class ProgressTest : public ::testing::Test {
 protected:
  TempDir root_;
  ScopedDriveTable drives_{{{'c', root_.str()}}};
};

TEST_F(ProgressTest, PhasesAndTransfersOnlyGoForwardAndReachThePlannedTotal) {
  std::mutex mutex;
  std::vector<Sample> samples;
  engine::TRunDisk* worker = nullptr;
  // The callback runs on the worker's thread at each tick reading, so samples is guarded by mutex;
  // worker is set before Resume, so it is never null when a tick is read.
  WatchingClock clock([&](int) {
    std::lock_guard lock(mutex);
    const engine::ProgressLook look = worker->Progress().Look();
    samples.push_back({look.phase, look.attempted, look.From(look.phase)});
  });
  WorkerReceiver receiver;
  worker = &receiver.Make("c:\\bench001.tmp", kBlock, kCount, 1, 'c', true);
  EXPECT_EQ(worker->Progress().Phase(), WorkerPhase::Starting);
  EXPECT_EQ(worker->Progress().TransfersPlanned(), 4 * kCount);
  worker->Resume();
  ASSERT_TRUE(receiver.WaitForReports(1));
  ASSERT_EQ(receiver.reports().at(0).message, engine::WM_BENCHEND);

  // At each phase's first and last tick: the phase it is in, and the transfers made so far; the
  // phase began at its first tick's count.
  const std::vector<std::pair<WorkerPhase, std::int64_t>> expected = {
      {WorkerPhase::Write, 0},           {WorkerPhase::Write, kCount},
      {WorkerPhase::RandomWrite, kCount}, {WorkerPhase::RandomWrite, 2 * kCount},
      {WorkerPhase::Read, 2 * kCount},    {WorkerPhase::Read, 3 * kCount},
      {WorkerPhase::RandomRead, 3 * kCount}, {WorkerPhase::RandomRead, 4 * kCount},
  };
  // Taken only after the end report, when the worker has read its last tick, so the samples are
  // complete.
  std::lock_guard lock(mutex);
  ASSERT_EQ(samples.size(), expected.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].phase, expected[i].first);
    EXPECT_EQ(samples[i].done, expected[i].second);
    // Entries come in pairs, a phase's first and last tick, so i - i % 2 picks the pair's first:
    // for i = 3 that is entry 2, RandomWrite at kCount, where that phase began.
    EXPECT_EQ(samples[i].from, expected[i - i % 2].second);
  }
  EXPECT_EQ(worker->Progress().Phase(), WorkerPhase::Finished);
  EXPECT_EQ(worker->Progress().TransfersAttempted(), worker->Progress().TransfersPlanned());
  // After the last phase, Finished begins at the full planned count.
  EXPECT_EQ(worker->Progress().Look().From(WorkerPhase::Finished), 4 * kCount);
}

// Run without the random phases, so only write and read have details; each of them made all kCount
// transfers.
TEST_F(ProgressTest, DetailsHoldWhatEachFigureRestsOn) {
  WatchingClock clock([](int) {});
  WorkerReceiver receiver;
  receiver.Start("c:\\bench002.tmp", kBlock, kCount, 2, 'c', false);
  ASSERT_TRUE(receiver.WaitForReports(1));
  const engine::RunDetails& d = receiver.reports().at(0).details;
  EXPECT_EQ(d.blockSize, kBlock);
  EXPECT_EQ(d.count, kCount);
  EXPECT_TRUE(d.opened);
  for (const engine::PhaseDetails* phase : {&d.write, &d.read}) {
    EXPECT_TRUE(phase->ran);
    EXPECT_EQ(phase->whole, kCount);
    EXPECT_EQ(phase->attempted, kCount);
    EXPECT_EQ(phase->ticks, 4);
  }
  EXPECT_FALSE(d.randomWrite.ran);
  EXPECT_FALSE(d.randomRead.ran);
}

// Stopping at the first tick of each phase: the worker makes no transfer of that phase, skips the
// rest, closes its file and says it stopped instead of reporting.
struct StopCase {
  const char* name;
  WorkerPhase phase;  // the phase stopped at its start
  int reading;        // the tick reading at which the stop is asked for
  // Transfers the earlier phases made before the stop, kCount for each of them.
  std::int64_t transfersBefore;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

using testing_support::Tick;
using testing_support::TickReadingAt;

// Each stop is asked for at the reading taken as its phase starts, so no transfer of that phase
// has yet been made.
const StopCase kStops[] = {
    {"write", WorkerPhase::Write, TickReadingAt(WorkerPhase::Write, Tick::PhaseStart, true), 0},
    {"random_write", WorkerPhase::RandomWrite,
     TickReadingAt(WorkerPhase::RandomWrite, Tick::PhaseStart, true), kCount},
    {"read", WorkerPhase::Read, TickReadingAt(WorkerPhase::Read, Tick::PhaseStart, true),
     2 * kCount},
    {"random_read", WorkerPhase::RandomRead,
     TickReadingAt(WorkerPhase::RandomRead, Tick::PhaseStart, true), 3 * kCount},
};

class StopTest : public ProgressTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, TheWorkerStopsAtItsNextTransferAndSaysSo) {
  const StopCase& c = GetParam();
  engine::TRunDisk* worker = nullptr;
  std::atomic<int> readings{0};
  // readings keeps the last reading seen, so the test can check how many ticks the worker took
  // after the stop.
  WatchingClock clock([&](int reading) {
    readings = reading;
    if (reading == c.reading) worker->Progress().RequestStop();
  });
  WorkerReceiver receiver;
  worker = &receiver.Make("c:\\bench001.tmp", kBlock, kCount, 1, 'c', true);
  worker->Resume();
  ASSERT_TRUE(receiver.WaitForReports(1));

  const WorkerReceiver::Report& report = receiver.reports().at(0);
  EXPECT_EQ(report.message, engine::WM_BENCHSTOPPED);
  // Matches the row number 1 passed to Make.
  EXPECT_EQ(report.number, 1u);
  EXPECT_TRUE(report.fileClosed) << "the file is closed before the worker says it stopped";
  EXPECT_TRUE(report.workerWaiting);
  EXPECT_EQ(worker->Progress().TransfersAttempted(), c.transfersBefore);
  // The stopped phase began where it stopped; the worker then ended without the phases after it.
  const engine::ProgressLook look = worker->Progress().Look();
  EXPECT_EQ(look.From(WorkerPhase::Finished), c.transfersBefore);
  for (const WorkerPhase phase : engine::kMeasuredPhases) {
    SCOPED_TRACE(std::string(engine::PhaseKey(phase)));
    // Relies on the order of the measured phases: the ones up to and including the stopped phase
    // have a start, and the later ones do not.
    EXPECT_EQ(look.From(phase).has_value(), phase <= c.phase);
  }
  // One tick after the stop reading, the stopped phase's end, and none after it.
  EXPECT_EQ(readings.load(), c.reading + 1) << "the stopped phase's end is the last tick taken";
  // The file was opened before the stop, unlike the run that is stopped before Resume.
  EXPECT_TRUE(worker->WorkFileIdentity().has_value());
  EXPECT_EQ(receiver.reports().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, StopTest, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop asked for before Resume is seen before any file is made, so the worker has no file
// identity and nothing exists under its name.
TEST_F(ProgressTest, AWorkerStoppedBeforeItBeganMakesNoFile) {
  WorkerReceiver receiver;
  engine::TRunDisk& worker = receiver.Make("c:\\bench004.tmp", kBlock, kCount, 4, 'c', true);
  worker.Progress().RequestStop();
  worker.Resume();
  ASSERT_TRUE(receiver.WaitForReports(1));
  EXPECT_EQ(receiver.reports().at(0).message, engine::WM_BENCHSTOPPED);
  EXPECT_FALSE(worker.WorkFileIdentity().has_value());
  EXPECT_FALSE(fs::exists(root_ / "bench004.tmp"));
}

}  // namespace
