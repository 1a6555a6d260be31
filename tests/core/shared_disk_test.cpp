// The measuring core's one rule on disks: rows, a deep-queue session and a sustained write never
// measure on one disk, each would time the other's transfers; on different disks they run side by
// side. Through the core's own starts, as the window and the terminal meet them: rows are scripted
// workers held until the case ends, the sessions' queues answer without writing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "core/measuring_core.h"
#include "history/history_reader.h"
#include "support/owner_on_loop.h"
#include "support/scripted_queue.h"
#include "support/scripted_worker.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/simple_message_loop.h"

namespace {

using testing_support::Row;
using testing_support::ScriptedWorker;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::chrono::seconds kGuard(60);

enum class Measurer { Rows, Session, Sustained };

const char* NameOf(Measurer measurer) {
  switch (measurer) {
    case Measurer::Rows:
      return "rows";
    case Measurer::Session:
      return "a deep-queue session";
    case Measurer::Sustained:
      return "a sustained write";
  }
  return "";
}

// A core on the test thread's loop, with drives c and d on two disks (temporary folders).
class SharedDiskTest : public ::testing::Test {
 protected:
  SharedDiskTest() {
    core_->Owner().SetWorkerFactory(ScriptedWorker::Factory(
        [](const run::WorkOrder&) { return ScriptedWorker::Report{}; }, &rowsMayEnd_));
    core_->Session().SetQueueFactory(testing_support::PacedQueues());
    core_->Sustained().SetQueueFactory(testing_support::PacedQueues());
  }
  ~SharedDiskTest() override { EndAll(); }

  static drives::Drive DriveOf(char letter) { return *drives::CurrentDriveTable()->Find(letter); }

  run::QueueOrder SessionOn(char letter) const {
    run::QueueOrder order;
    order.drive = DriveOf(letter);
    order.settings.folder = order.drive->root;
    order.settings.fileBytes = 1 * kMiB;
    order.settings.loops = 1;
    order.settings.loopNanoseconds = 60'000'000'000;
    order.tests = {{engine::OffsetOrder::Random, engine::QueueMix::Read, 0, 4096, 1, 1}};
    return order;
  }

  run::SustainedOrder SustainedOn(char letter) const {
    run::SustainedOrder order;
    order.drive = DriveOf(letter);
    order.settings.folder = order.drive->root;
    order.settings.blockSize = 64 << 10;
    order.settings.depth = 2;
    order.settings.pointBytes = 1 * kMiB;
    order.settings.limit.bytes = std::int64_t{1} << 40;
    order.settings.limit.keepFreeShare = 0;
    order.settings.limit.keepFreeBytes = 0;
    return order;
  }

  // Starts `measurer` on drive `letter`: whether it started, and the refusal where a session's
  // start was refused.
  struct Started {
    bool started = false;
    run::QueueStart refusal = run::QueueStart::Started;
  };
  Started Start(Measurer measurer, char letter) {
    switch (measurer) {
      case Measurer::Rows: {
        const run::StartOutcome outcome =
            core_->Owner().Start({Row(rows_ + 1, letter, 0, 0, false)});
        rows_ += outcome.started;
        return {outcome.started == 1, run::QueueStart::Started};
      }
      case Measurer::Session: {
        const run::QueueStart started = core_->StartSession(SessionOn(letter));
        return {started == run::QueueStart::Started, started};
      }
      case Measurer::Sustained: {
        const run::QueueStart started = core_->StartSustained(SustainedOn(letter));
        return {started == run::QueueStart::Started, started};
      }
    }
    return {};
  }

  // Lets the rows report, stops the sessions, and serves the loop until all have ended.
  void EndAll() {
    rowsMayEnd_ = true;
    core_->Session().Stop();
    core_->Sustained().Stop();
    EXPECT_TRUE(loop_.PumpUntil(
        [this] {
          return core_->Owner().Outstanding() == 0 && !core_->Session().Running() &&
                 !core_->Sustained().Running();
        },
        kGuard));
  }

  const testing_support::TempDir c_;
  const testing_support::TempDir d_;
  const testing_support::ScopedDriveTable table_{{{'c', c_.str()}, {'d', d_.str()}}};
  std::atomic<bool> rowsMayEnd_{false};
  int rows_ = 0;
  sys::SimpleMessageLoop loop_;
  std::unique_ptr<core::MeasuringCore> core_ = std::make_unique<core::MeasuringCore>(loop_);
};

struct PairCase {
  Measurer first;
  Measurer second;
  // Said to the second, on the first's disk.
  run::QueueStart refusal;
};

void PrintTo(const PairCase& c, std::ostream* out) {
  *out << NameOf(c.first) << ", then " << NameOf(c.second);
}

class SharedDiskPairTest : public SharedDiskTest, public ::testing::WithParamInterface<PairCase> {};

// What measures first keeps its disk: the second is refused there, saying who measures, and
// starts on the other disk beside it.
TEST_P(SharedDiskPairTest, TheSecondIsRefusedOnTheFirstsDiskAndRunsOnAnother) {
  const PairCase& c = GetParam();
  ASSERT_TRUE(Start(c.first, 'c').started) << NameOf(c.first);

  const Started onTheSameDisk = Start(c.second, 'c');
  EXPECT_FALSE(onTheSameDisk.started) << NameOf(c.second) << " beside " << NameOf(c.first);
  if (c.second != Measurer::Rows) {
    EXPECT_EQ(onTheSameDisk.refusal, c.refusal);
  }

  EXPECT_TRUE(Start(c.second, 'd').started) << NameOf(c.second) << " on another disk";
  EndAll();
  // Once the first has ended, its disk is free again.
  EXPECT_TRUE(Start(c.second, 'c').started) << NameOf(c.second) << " after " << NameOf(c.first);
}

INSTANTIATE_TEST_SUITE_P(
    Measurers, SharedDiskPairTest,
    ::testing::Values(
        PairCase{Measurer::Rows, Measurer::Sustained, run::QueueStart::RowsOnDisk},
        PairCase{Measurer::Sustained, Measurer::Rows, run::QueueStart::Started},
        PairCase{Measurer::Session, Measurer::Sustained, run::QueueStart::MeasurementOnDisk},
        PairCase{Measurer::Sustained, Measurer::Session, run::QueueStart::MeasurementOnDisk},
        PairCase{Measurer::Rows, Measurer::Session, run::QueueStart::RowsOnDisk}),
    [](const ::testing::TestParamInfo<PairCase>& info) {
      const auto name = [](Measurer measurer) {
        return measurer == Measurer::Rows      ? std::string("Rows")
               : measurer == Measurer::Session ? std::string("Session")
                                               : std::string("Sustained");
      };
      return name(info.param.first) + "Then" + name(info.param.second);
    });

// The terminal's and the window's exit: the sustained write's file is among the core's work files
// while it writes, and gone from them once it has ended.
TEST_F(SharedDiskTest, TheSustainedWritesFileIsAWorkFileWhileItWrites) {
  ASSERT_TRUE(Start(Measurer::Sustained, 'c').started);
  EXPECT_EQ(core_->WorkFiles(),
            std::vector<std::string>{(c_.path() / engine::kSustainedFileName).string()});
  EndAll();
  EXPECT_TRUE(core_->WorkFiles().empty());
}

// A sustained write's end goes into the history through the core's recorder: stopped part way,
// its record keeps what was written before and says it was stopped; the listener hears the end
// first.
TEST_F(SharedDiskTest, AStoppedWritesPartialResultIsKeptInTheHistory) {
  const testing_support::TempDir data;
  const std::string path = (data.path() / "history.jsonl").string();
  history::RunRecorder& recorder =
      core_->KeepHistory({path, {"0.5.0.28", "host", "6.1.0"}, std::nullopt, {}});
  std::optional<run::SustainedSessionEnd> heard;
  const core::Listening listening = core_->Listen(
      core::SustainedCalls{{}, [&](const run::SustainedSessionEnd& end) { heard = end; }});

  ASSERT_TRUE(Start(Measurer::Sustained, 'c').started);
  ASSERT_TRUE(loop_.PumpUntil([this] { return core_->Sustained().Points().size() >= 3; }, kGuard));
  EndAll();
  ASSERT_TRUE(heard);
  ASSERT_TRUE(heard->Stopped());
  EXPECT_EQ(recorder.WriteOutstanding(), 0u);

  const history::ReadOutcome read = history::ReadHistoryFile(path, false);
  EXPECT_TRUE(read.notices.empty());
  ASSERT_EQ(read.sustainedRecords.size(), 1u);
  const history::SustainedRecord& kept = read.sustainedRecords.front();
  EXPECT_TRUE(kept.Partial());
  EXPECT_EQ(kept.outcome.error, engine::QueueRunError::Stopped);
  EXPECT_EQ(kept.outcome.points, heard->outcome.points);
  EXPECT_EQ(kept.levels.levels.size(), heard->levels.levels.size());
  EXPECT_EQ(kept.drive.letter, 'c');
  EXPECT_EQ(kept.settings.folder, c_.str());
}

}  // namespace
