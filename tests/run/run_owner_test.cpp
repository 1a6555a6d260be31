// The run's owner: what a start makes of the rows' settings, the records it keeps, and what it
// does when a drive stops answering (a stop that must still take effect, a disk still freeing an
// earlier work file). Real workers run on temporary folders.
#include "run/run_owner.h"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>
#include <thread>

#include "run/work_order.h"
#include "support/file_contents.h"
#include "support/manual_ticker.h"
#include "support/scripted_worker.h"
#include "support/owner_on_loop.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/block_freeing.h"
#include "system/disk_claim.h"
#include "system/file_io.h"
#include "system/ticks.h"
#include "wording/run_status_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::OwnerOnLoop;
using testing_support::Row;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;
using Event = OwnerOnLoop::Event;

// ---- Work orders ---------------------------------------------------------------------------

struct OrderCase {
  const char* name;
  run::RowSettings row;
  unsigned bytesPerSector;
  run::WorkOrder expected;
};

class WorkOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WorkOrderTest, ARowsSettingsGiveItsWorkersPathSizeAndCount) {
  const OrderCase& c = GetParam();
  const TempDir c_drive;
  const ScopedDriveTable table({{'c', c_drive.str()}}, c.bytesPerSector);
  EXPECT_EQ(run::PlanRow(c.row, *drives::CurrentDriveTable()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorkOrderTest,
    ::testing::Values(
        OrderCase{"DefaultRow", Row(1, 'c', 0, 0, false), 512, {1, 'c', "c:\\bench001.tmp", 8192, 128, false}},
        OrderCase{"NinthRepeatItemIs8192", Row(2, 'c', 8, 9, true), 512,
                  {2, 'c', "c:\\bench002.tmp", 4194304, 8192, true}},
        OrderCase{"ItemsOutsideTheListsCountAsTheFirst", Row(3, 'c', 9, -1, false), 512,
                  {3, 'c', "c:\\bench003.tmp", 8192, 128, false}},
        // Only row 1 rounds down to whole sectors, and only where the sector fits the block.
        OrderCase{"RowOneRoundsToSectors", Row(1, 'c', 0, 0, false), 3000,
                  {1, 'c', "c:\\bench001.tmp", 6000, 128, false}},
        OrderCase{"OtherRowsDoNotRound", Row(4, 'c', 0, 0, false), 3000,
                  {4, 'c', "c:\\bench004.tmp", 8192, 128, false}},
        OrderCase{"ASectorLargerThanTheBlockLeavesIt", Row(1, 'c', 0, 0, false), 16384,
                  {1, 'c', "c:\\bench001.tmp", 8192, 128, false}},
        OrderCase{"ADriveNotListedKeepsItsLetterAndSize", Row(1, 'q', 0, 1, false), 3000,
                  {1, 'q', "q:\\bench001.tmp", 16384, 128, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Runs ----------------------------------------------------------------------------------

class RunOwnerTest : public ::testing::Test {
 protected:
  TempDir drive_;
  ScopedDriveTable table_{{{'c', drive_.str()}}};
};

// A row's record is told before its work file goes, and kept after.
TEST_F(RunOwnerTest, AReportIsKeptAsARecordAndItsFileRemoved) {
  bool fileThereAtReport = false;
  OwnerOnLoop window({}, {}, [&](const run::RunRecord&) {
    fileThereAtReport = fs::exists(drive_ / "bench002.tmp");
  });
  const run::StartOutcome outcome = window.owner().Start({Row(2, 'c', 1, 0, true)});
  EXPECT_EQ(outcome.started, 1);
  EXPECT_EQ(window.owner().Outstanding(), 1);
  ASSERT_TRUE(window.WaitUntilIdle());

  ASSERT_EQ(window.events().size(), 3u);
  EXPECT_EQ(window.events()[0].kind, Event::Began);
  EXPECT_EQ(window.events()[1].kind, Event::Reported);
  EXPECT_EQ(window.events()[2].kind, Event::Ended);
  EXPECT_TRUE(window.events()[2].runEnded);
  EXPECT_TRUE(fileThereAtReport);
  // Removed off this thread: pending until then.
  EXPECT_TRUE(sys::WaitForPendingDeletions("c:\\bench002.tmp", 30000));
  EXPECT_FALSE(fs::exists(drive_ / "bench002.tmp"));

  ASSERT_EQ(window.owner().Records().size(), 1u);
  const run::RunRecord& record = window.owner().Records().front();
  EXPECT_EQ(record.id, 1u);
  EXPECT_EQ(window.owner().Record(1), &record);
  EXPECT_EQ(window.owner().Record(2), nullptr);
  EXPECT_EQ(record.order, (run::WorkOrder{2, 'c', "c:\\bench002.tmp", 8192, 256, true}));
  ASSERT_TRUE(record.drive.has_value());
  EXPECT_EQ(record.drive->root, drive_.str());
  EXPECT_EQ(record.result.Drive, 'c');
  EXPECT_EQ(record.details.write.whole, 256);
  EXPECT_EQ(record.details.randomRead.attempted, 256);
  EXPECT_LE(record.startedUnixMs, record.endedUnixMs);
  EXPECT_GT(record.startedUnixMs, 0);
}

// The rows of one start write the same incompressible bytes, made once for the run: each file's
// first MiB (a whole period of the pattern for both block sizes) is the run's pattern.
TEST_F(RunOwnerTest, TheRowsOfAStartWriteOnePattern) {
  constexpr std::size_t kPeriod = std::size_t{1} << 20;
  std::map<int, std::string> heads;
  OwnerOnLoop window({}, {}, [&](const run::RunRecord& record) {
    std::ifstream in(drive_ / ("bench00" + std::to_string(record.order.number) + ".tmp"),
                     std::ios::binary);
    std::string head(kPeriod, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    heads[record.order.number] = in ? head : std::string();
  });
  // 8 KiB and 128 KiB blocks, 128 of each; the second row with random writes.
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false), Row(3, 'c', 4, 0, true)}).started, 2);
  ASSERT_TRUE(window.WaitUntilIdle());
  ASSERT_EQ(heads.size(), 2u);
  ASSERT_EQ(heads[1].size(), kPeriod) << "row 1's file was shorter than a MiB at its report";
  EXPECT_TRUE(heads[1] == heads[3]) << "the rows wrote different patterns";
  EXPECT_NE(heads[1].compare(0, 4096, heads[1], 4096, 4096), 0) << "not incompressible";
}

// A clock that holds each worker thread at its first reading until that worker is released, as a
// drive that stops answering holds its worker. Workers are counted from 1 in the order they first
// read it.
class HoldingClock final : public sys::ClockSource {
 public:
  HoldingClock() { sys::SetClockSourceForTesting(this); }
  ~HoldingClock() override {
    ReleaseAll();
    sys::SetClockSourceForTesting(nullptr);
  }
  sys::DWORD TickCount() override {
    std::unique_lock lock(mutex_);
    auto found = std::find(threads_.begin(), threads_.end(), std::this_thread::get_id());
    if (found == threads_.end()) {
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
      const int worker = static_cast<int>(threads_.size());
      changed_.wait(lock, [&] { return all_ || released_.count(worker) != 0; });
    }
    return ticks_ += 3;
  }
  std::int64_t CalendarSeconds() override { return 1700000000; }
  // Until `workers` workers have read the clock.
  bool WaitUntilHolding(std::size_t workers) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return threads_.size() >= workers; });
  }
  void Release(int worker) {
    std::lock_guard lock(mutex_);
    released_.insert(worker);
    changed_.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard lock(mutex_);
    all_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread::id> threads_;
  std::set<int> released_;
  bool all_ = false;
  sys::DWORD ticks_ = 5000;
};

// A stop takes effect within its bound whatever the drive does: a worker that has not ended by
// then is given up on (no longer outstanding, named in the strip), and when it does end later,
// its message is not taken for the row's next worker's.
TEST_F(RunOwnerTest, AStopTakesEffectEvenWhenAWorkerDoesNotAnswer) {
  std::int64_t now = 0;
  OwnerOnLoop window([&now] { return now; });
  HoldingClock clock;
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  ASSERT_TRUE(clock.WaitUntilHolding(1));

  window.owner().Stop();
  now = 999;
  window.owner().Look();
  EXPECT_EQ(window.owner().Outstanding(), 1) << "given up on before the bound";
  now = 1000;
  window.owner().Look();
  EXPECT_EQ(window.owner().Outstanding(), 0);
  ASSERT_EQ(window.events().size(), 2u);
  EXPECT_EQ(window.events()[1].kind, Event::Ended);
  EXPECT_EQ(window.events()[1].how, run::RowEnd::LeftBehind);
  EXPECT_TRUE(window.events()[1].runEnded);
  EXPECT_EQ(window.owner().Watch().LeftBehindRows(), std::vector<int>{1});
  EXPECT_EQ(wording::StatusText(window.owner().Watch(), now),
            wording::EndedText(1000, {}, {1}));
  EXPECT_TRUE(window.owner().OutstandingWorkFiles().empty());

  // While the worker given up on still waits, no row starts on its disk: another worker would
  // only wait beside it.
  const TempDir other;
  const ScopedDriveTable both({{'c', drive_.str()}, {'e', other.str()}});
  const run::StartOutcome refused = window.owner().Start({Row(1, 'c', 0, 0, false)});
  EXPECT_EQ(refused.started, 0);
  EXPECT_EQ(refused.workerLeftOnDisk, std::vector<int>{1});
  EXPECT_EQ(window.owner().Outstanding(), 0);
  EXPECT_EQ(wording::StatusText(window.owner().Watch(), now), wording::WorkerLeftOnDiskText({1}));

  // The row starts again on another disk. The worker given up on then ends, stopped, while the
  // row's new worker runs: nothing more happens, and the new worker is still the one that counts.
  ASSERT_EQ(window.owner().Start({Row(1, 'e', 0, 0, false)}).started, 1);
  ASSERT_TRUE(clock.WaitUntilHolding(2));
  clock.Release(1);
  window.PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(window.owner().Outstanding(), 1);
  EXPECT_EQ(window.events().size(), 3u);
  clock.Release(2);
  ASSERT_TRUE(window.WaitUntilIdle());
  ASSERT_EQ(window.events().size(), 5u);
  EXPECT_EQ(window.events()[2].kind, Event::Began);
  EXPECT_EQ(window.events()[3].kind, Event::Reported);
  EXPECT_EQ(window.events()[4].how, run::RowEnd::Reported);
  EXPECT_EQ(window.owner().Records().size(), 1u);

  // Once the worker given up on has ended, its disk takes rows again.
  clock.ReleaseAll();
  EXPECT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  ASSERT_TRUE(window.WaitUntilIdle());
  EXPECT_EQ(window.owner().Records().size(), 2u);
}

// The owner makes its workers with the factory it is given: a scripted worker's report is kept
// as a drive's would be, and nothing is written.
TEST_F(RunOwnerTest, WorkersComeFromTheOwnersFactory) {
  OwnerOnLoop window;
  std::vector<run::WorkOrder> made;
  window.owner().SetWorkerFactory(
      testing_support::ScriptedWorker::Factory([&made](const run::WorkOrder& order) {
        made.push_back(order);
        testing_support::ScriptedWorker::Report report;
        report.result.ReadRate = 42;
        report.result.Drive = order.drive;
        return report;
      }));
  ASSERT_EQ(window.owner().Start({Row(3, 'c', 1, 0, true)}).started, 1);
  ASSERT_TRUE(window.WaitUntilIdle());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], (run::WorkOrder{3, 'c', "c:\\bench003.tmp", 8192, 256, true}));
  ASSERT_EQ(window.owner().Records().size(), 1u);
  EXPECT_EQ(window.owner().Records().front().result.ReadRate, 42.0f);
  EXPECT_EQ(window.Count(Event::Reported), 1);
  EXPECT_EQ(testing_support::NamesIn(drive_.path()), std::vector<std::string>{});
}

// Rows and a deep-queue session never measure one disk at once, whichever program runs each: a
// session elsewhere (its sole claim on the disk, as another program holds it) keeps the rows from
// starting there, and rows running here keep another program's session out until they end.
TEST_F(RunOwnerTest, RowsAndAnotherProgramsSessionDoNotShareADisk) {
  const std::string disk = drives::CurrentDriveTable()->Find('c')->DeviceKey();
  OwnerOnLoop window;
  window.owner().SetWorkerFactory(testing_support::ScriptedWorker::Factory(
      [](const run::WorkOrder&) { return testing_support::ScriptedWorker::Report{}; }));
  sys::DiskClaimHolder holder = sys::DiskClaimHolder::None;
  {
    const sys::DiskClaim session =
        sys::DiskClaim::Take(disk, sys::DiskClaimKind::Sole, &holder);
    ASSERT_TRUE(session);
    const run::StartOutcome refused = window.owner().Start({Row(2, 'c', 1, 0, false)});
    EXPECT_EQ(refused.started, 0);
    EXPECT_EQ(refused.diskMeasuredElsewhere, std::vector<int>{2});
  }
  // The session has ended: the rows start, and hold the disk until they have reported.
  ASSERT_EQ(window.owner().Start({Row(2, 'c', 1, 0, false), Row(3, 'c', 1, 0, false)}).started, 2);
  EXPECT_FALSE(sys::DiskClaim::Take(disk, sys::DiskClaimKind::Sole, &holder));
  EXPECT_EQ(holder, sys::DiskClaimHolder::Rows);
  // Other programs' rows may measure beside them, as this program's own do.
  EXPECT_TRUE(sys::DiskClaim::Take(disk, sys::DiskClaimKind::Shared, &holder));
  ASSERT_TRUE(window.WaitUntilIdle());
  EXPECT_TRUE(sys::DiskClaim::Take(disk, sys::DiskClaimKind::Sole, &holder));
}

// A start runs the orders its plan made, which its room was checked against, even when the
// drives were listed anew while the user was asked about that room.
TEST(RunOwnerPlanTest, AStartRunsTheOrdersItsPlanMade) {
  const TempDir drive;
  auto table = std::make_unique<ScopedDriveTable>(std::map<char, std::string>{{'c', drive.str()}},
                                                  3000);
  OwnerOnLoop window;
  std::vector<run::WorkOrder> made;
  window.owner().SetWorkerFactory(
      testing_support::ScriptedWorker::Factory([&made](const run::WorkOrder& order) {
        made.push_back(order);
        return testing_support::ScriptedWorker::Report{};
      }));
  const run::StartPlan plan = window.owner().Plan({Row(1, 'c', 0, 0, false)});
  ASSERT_EQ(plan.rows.size(), 1u);
  EXPECT_EQ(plan.rows[0].order.blockSize, 6000);

  table.reset();
  table = std::make_unique<ScopedDriveTable>(std::map<char, std::string>{{'c', drive.str()}}, 512);
  ASSERT_EQ(window.owner().Start(plan).started, 1);
  ASSERT_TRUE(window.WaitUntilIdle());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], plan.rows[0].order);
  ASSERT_EQ(window.owner().Records().size(), 1u);
  EXPECT_EQ(window.owner().Records().front().order.blockSize, 6000);
}

// The owner keeps the run's time itself: its ticker runs from the start until nothing is
// outstanding, each tick reads the workers and tells the listeners, and a stop that a worker does
// not answer takes effect through the ticks alone.
TEST_F(RunOwnerTest, TheOwnersTickerMovesTheRunOnAndStopsWithIt) {
  std::int64_t now = 0;
  testing_support::ManualTicker ticker;
  OwnerOnLoop window([&now] { return now; }, {}, {}, &ticker);
  HoldingClock clock;
  EXPECT_FALSE(ticker.Running());
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  EXPECT_TRUE(window.owner().Ticking());
  EXPECT_EQ(ticker.Period(), run::RunOwner::kTickPeriod);
  ASSERT_TRUE(clock.WaitUntilHolding(1));

  window.owner().Stop();
  now = 999;
  ASSERT_TRUE(ticker.Fire());
  EXPECT_EQ(window.ticks(), 1);
  EXPECT_EQ(window.owner().Outstanding(), 1) << "given up on before the bound";
  EXPECT_TRUE(ticker.Running());
  now = 1000;
  ASSERT_TRUE(ticker.Fire());
  EXPECT_EQ(window.ticks(), 2);
  EXPECT_EQ(window.owner().Outstanding(), 0);
  ASSERT_EQ(window.Count(Event::Ended), 1);
  EXPECT_EQ(window.events().back().how, run::RowEnd::LeftBehind);
  EXPECT_FALSE(ticker.Running()) << "ticking on with nothing to look at";

  // Once the worker given up on has ended, a run to its report starts the ticker again, and its
  // last worker's end stops it.
  clock.ReleaseAll();
  int started = 0;
  for (int attempt = 0; attempt < 3000 && started == 0; ++attempt) {
    window.PumpUntil([] { return false; }, std::chrono::milliseconds(10));
    started = window.owner().Start({Row(1, 'c', 0, 0, false)}).started;
  }
  ASSERT_EQ(started, 1);
  EXPECT_TRUE(ticker.Running());
  EXPECT_EQ(ticker.Starts(), 2);
  ASSERT_TRUE(window.WaitUntilIdle());
  EXPECT_EQ(window.Count(Event::Reported), 1);
  // Its work file's removal is looked after until it is done (a removal that fails is said),
  // and then the ticks stop.
  ASSERT_TRUE(sys::WaitForPendingDeletions("c:\\bench001.tmp", 30000));
  if (ticker.Running()) {
    ASSERT_TRUE(ticker.Fire());
  }
  EXPECT_FALSE(ticker.Running()) << "ticking on with nothing to look at";
}

// A work file its folder will not let go (chattr +a) stays, and the strip says so, with the file
// and why, once the owner has looked.
TEST_F(RunOwnerTest, AWorkFileThatCannotBeRemovedIsSaidInTheStrip) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: chattr +a";
  const std::string folder = drive_.str();
  if (std::system(("chattr +a '" + folder + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +a is refused here";
  }
  const std::string path = (drive_ / "bench001.tmp").string();
  struct Undo {
    std::string folder, path;
    ~Undo() {
      if (std::system(("chattr -a '" + folder + "'").c_str()) != 0) ADD_FAILURE() << "chattr -a";
      fs::remove(path);
    }
  } undo{folder, path};
  OwnerOnLoop window;
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  ASSERT_TRUE(window.WaitUntilIdle());
  ASSERT_TRUE(sys::WaitForPendingDeletions("c:\\bench001.tmp", 30000));
  window.owner().Look();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(window.owner().Watch().FilesLeft(), (std::vector<run::LeftFile>{{path, EPERM}}));
  EXPECT_NE(wording::StatusText(window.owner().Watch(), window.owner().NowMs())
                .find("作業ファイル " + path + " を削除できませんでした（アクセスが許可されていません）"),
            std::string::npos)
      << wording::StatusText(window.owner().Watch(), window.owner().NowMs());
}

// A reported row's blocks are held while another row on its disk has still to report, even one
// stuck before its first tick; but not for a row that waits for those very blocks before its
// first phase: holding for it would hold them until its wait gave up.
TEST_F(RunOwnerTest, HeldBlocksWaitForRowsStillToReportButNotForOneWaitingForThem) {
  // Freed as soon as closed: the host disk's discards (other programs') are not waited for.
  sys::SetBlockFreeingForTesting([](sys::UniqueFd& file) { file.reset(); });
  OwnerOnLoop window;
  HoldingClock clock;
  const std::string disk = sys::DiskKeyOfPath("c:\\bench001.tmp");
  ASSERT_EQ(window.owner().Start({Row(2, 'c', 0, 0, false)}).started, 1);
  ASSERT_TRUE(clock.WaitUntilHolding(1));  // row 2, stuck at its first tick
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  ASSERT_TRUE(clock.WaitUntilHolding(2));
  clock.Release(2);
  ASSERT_TRUE(window.PumpUntil([&] { return window.Count(Event::Reported) == 1; },
                               std::chrono::seconds(60)));
  window.owner().Look();
  EXPECT_FALSE(sys::WaitForPendingDeletions("c:\\bench001.tmp", 300))
      << "row 1's blocks were freed while row 2 had its phases to run";
  EXPECT_TRUE(sys::HoldsBlocks(disk));

  // Row 1 again: its worker waits for its earlier file's blocks, so row 2's report frees them.
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  bool waiting = false;
  for (int look = 0; look < 3000 && !waiting; ++look) {
    window.PumpUntil([] { return false; }, std::chrono::milliseconds(10));
    window.owner().Look();
    const std::optional<run::RowStatus> row = window.owner().Watch().Row(1);
    waiting = row && row->waitingForDeletions;
  }
  ASSERT_TRUE(waiting);
  clock.ReleaseAll();
  ASSERT_TRUE(window.WaitUntilIdle(std::chrono::seconds(30)))
      << "the held blocks waited for the row that waited for them";
  EXPECT_EQ(window.Count(Event::Reported), 3);
  EXPECT_TRUE(sys::WaitForPendingDeletions("c:\\bench001.tmp", 30000));
  EXPECT_EQ(testing_support::NamesIn(drive_.path()), std::vector<std::string>{});
  sys::SetBlockFreeingForTesting({});
}

// A worker started while an earlier work file's blocks are still held waits for them, and the
// strip says so; once they are freed it measures as usual.
TEST_F(RunOwnerTest, ARowWaitingForEarlierDeletionsSaysSo) {
  OwnerOnLoop window;
  const std::string disk = sys::DiskKeyOfPath("c:\\bench001.tmp");
  ASSERT_FALSE(disk.empty());
  sys::HoldBlocks(disk, sys::UniqueFd(::open(drive_.str().c_str(), O_RDONLY | O_CLOEXEC)),
                       drive_.str());
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  std::string text;
  for (int look = 0; look < 300 && text.find("前回") == std::string::npos; ++look) {
    window.PumpUntil([] { return false; }, std::chrono::milliseconds(10));
    window.owner().Look();
    text = wording::StatusText(window.owner().Watch(), window.owner().NowMs());
  }
  EXPECT_EQ(text.rfind("1:前回の作業ファイルの削除を待っています", 0), 0u) << text;
  EXPECT_EQ(window.owner().Outstanding(), 1);

  sys::ReleaseHeldBlocks(disk);
  ASSERT_TRUE(window.WaitUntilIdle());
  EXPECT_EQ(window.Count(Event::Reported), 1);
}

// A disk whose freeing of an earlier work file has run past the bound does not answer: rows on it
// are not started, and the strip says why. Files freed meanwhile wait their turn on that disk's one
// freeing thread instead of each taking a thread of its own.
TEST_F(RunOwnerTest, ADiskStuckFreeingStartsNoRowAndTakesNoMoreThreads) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int inside = 0;
  int mostInside = 0;
  int freed = 0;
  sys::SetBlockFreeingForTesting([&](sys::UniqueFd& file) {
    std::unique_lock lock(mutex);
    mostInside = std::max(mostInside, ++inside);
    changed.wait(lock, [&] { return release; });
    --inside;
    ++freed;
    file.reset();
  });
  const std::string disk = sys::DiskKeyOfPath("c:\\bench001.tmp");
  for (int i = 0; i < 3; ++i) {
    sys::FreeBlocks(disk, sys::UniqueFd(::open(drive_.str().c_str(), O_RDONLY | O_CLOEXEC)),
                         drive_.str());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  run::OwnerBounds bounds;
  bounds.freeingStuckAfter = std::chrono::milliseconds(50);
  OwnerOnLoop window({}, bounds);
  const run::StartOutcome outcome = window.owner().Start({Row(1, 'c', 0, 0, false), Row(3, 'c', 0, 0, false)});
  EXPECT_EQ(outcome.started, 0);
  EXPECT_EQ(outcome.diskNotAnswering, (std::vector<int>{1, 3}));
  EXPECT_EQ(window.owner().Outstanding(), 0);
  EXPECT_EQ(wording::StatusText(window.owner().Watch(), window.owner().NowMs()),
            wording::DiskNotAnsweringText({1, 3}));

  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_TRUE(sys::WaitForFreedBlocks(disk, std::chrono::seconds(30)));
  sys::SetBlockFreeingForTesting({});
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(mostInside, 1) << "more than one freeing thread waited on one disk";
}

}  // namespace
