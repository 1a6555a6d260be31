// The run's recorder without a window: real workers on a temporary drive report to a real owner
// on this thread's plain message loop, and the recorder makes and writes each record, answers with
// the previous run, and drops what the writer answers once it has gone.
#include "history/run_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history_reader.h"
#include "history/sample_queue_records.h"
#include "support/owner_on_loop.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

using testing_support::OwnerOnLoop;
using testing_support::Row;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;

// Notes what the recorder tells.
struct Heard final : history::RecordListener {
  struct Answer {
    history::HistoryWriter::Written written;
    std::string madeId;  // empty where the recorder named no record
    std::uint64_t runId = 0;
  };
  void RecordingBegan() override { ++began; }
  void RecordMade(const run::RunRecord& run, const history::HistoryRecord& made) override {
    made_.push_back({made.id, run.id});
  }
  void WriteAnswered(const history::HistoryWriter::Written& written,
                     const history::HistoryRecord* made, std::uint64_t runId) override {
    answers.push_back({written, made != nullptr ? made->id : std::string(), runId});
  }
  int began = 0;
  std::vector<std::pair<std::string, std::uint64_t>> made_;
  std::vector<Answer> answers;
};

class RunRecorderTest : public ::testing::Test {
 protected:
  RunRecorderTest() {
    recorder_.SetListener(&heard_);
    window_.owner().AddListener(recorder_);
  }
  // Starts `rows` with the drive's space as the start found it, and waits for their reports
  // and for the writer's answers to `answers` records in all.
  void RunRows(const std::vector<run::RowSettings>& rows, std::size_t answers) {
    run::StartPlan plan;
    plan.rows = run::PlanRows(rows, *drives::CurrentDriveTable());
    plan.spaces['c'] = kSpace;
    ASSERT_EQ(window_.owner().Start(plan).started, static_cast<int>(rows.size()));
    ASSERT_TRUE(window_.WaitUntilIdle());
    ASSERT_TRUE(window_.PumpUntil([&] { return heard_.answers.size() >= answers; },
                                  std::chrono::seconds(30)));
  }
  std::vector<history::HistoryRecord> InFile() const {
    return history::ReadHistoryFile(path_, false).records;
  }

  static constexpr drives::DriveSpace kSpace{987654321000, 123456789000};
  TempDir drive_;
  TempDir data_;
  ScopedDriveTable table_{{{'c', drive_.str()}}};
  std::string path_ = (data_.path() / "korvalo" / "history.jsonl").string();
  OwnerOnLoop window_;
  Heard heard_;
  history::RunRecorder recorder_{window_.owner(), path_, {"0.5.0.28", "host", "6.1.0"},
                                 [this](std::function<void()> task) {
                                   window_.Post(std::move(task));
                                 },
                                 std::nullopt};
};

// Each reported row is in the file with its drive's space as the start found it; the view hears
// the made record, then the writer's answer naming it and its run record; a later run of the
// same drive and settings is answered with the earlier one as its previous run.
TEST_F(RunRecorderTest, AReportedRowIsWrittenWithTheStartsSpaceAndAnsweredWithItsPrevious) {
  RunRows({Row(1, 'c', 0, 0, false)}, 1);
  std::vector<history::HistoryRecord> file = InFile();
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].space, kSpace);
  EXPECT_EQ(file[0].provenance.host, "host");
  EXPECT_EQ(file[0].run.order, (run::WorkOrder{1, 'c', "c:\\bench001.tmp", 8192, 128, false}));
  EXPECT_EQ(heard_.began, 1);
  ASSERT_EQ(heard_.made_.size(), 1u);
  EXPECT_EQ(heard_.made_[0], (std::pair<std::string, std::uint64_t>{file[0].id, 1}));
  ASSERT_EQ(heard_.answers.size(), 1u);
  EXPECT_EQ(heard_.answers[0].written.id, file[0].id);
  EXPECT_EQ(heard_.answers[0].written.error, 0);
  EXPECT_EQ(heard_.answers[0].madeId, file[0].id);
  EXPECT_EQ(heard_.answers[0].runId, 1u);
  EXPECT_FALSE(heard_.answers[0].written.previous);

  RunRows({Row(1, 'c', 0, 0, false)}, 2);
  file = InFile();
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(heard_.began, 2);
  EXPECT_EQ(heard_.answers[1].runId, 2u);
  ASSERT_TRUE(heard_.answers[1].written.previous);
  EXPECT_EQ(heard_.answers[1].written.previous->id, file[0].id);
  const std::vector<history::HistoryRecord> kept = recorder_.RecordsFor({2, 7, 1});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, file[1].id);
  EXPECT_EQ(kept[1].id, file[0].id);
}

// A row that measured nothing is made (the list's copy commands use it) but never written, so no
// later run is compared with its zeros.
TEST_F(RunRecorderTest, ARowThatMeasuredNothingIsMadeButNotWritten) {
  std::filesystem::create_directory(drive_ / "bench001.tmp");  // no work file can be opened
  RunRows({Row(1, 'c', 0, 0, false), Row(2, 'c', 0, 0, false)}, 1);
  const std::vector<history::HistoryRecord> file = InFile();
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].run.order.number, 2);
  EXPECT_EQ(heard_.made_.size(), 2u);
  // The row that measured nothing is still there to copy.
  EXPECT_EQ(recorder_.RecordsFor({1, 2}).size(), 2u);
  window_.PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(heard_.answers.size(), 1u);
}

// A drive's identity is probed off the owner's thread (reading a virtio disk's serial number asks
// the disk): a probe that does not answer holds up neither the start nor the reports, and the
// records made once it answers carry what it found. A deep-queue session's records alike.
TEST(RunRecorderProbeTest, TheDrivesIdentityIsProbedOffTheOwnersThread) {
  const TempDir drive;
  const TempDir data;
  const ScopedDriveTable table({{'c', drive.str()}});
  const std::string path = (data.path() / "history.jsonl").string();
  OwnerOnLoop window;
  Heard heard;
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<std::thread::id> callers;
  };
  const auto gate = std::make_shared<Gate>();
  const auto probe = [gate](const drives::Drive& probed) {
    std::unique_lock lock(gate->mutex);
    gate->callers.push_back(std::this_thread::get_id());
    // Bounded, so that a probe called on the owner's thread fails the test rather than hangs it.
    gate->opened.wait_for(lock, std::chrono::seconds(20), [&] { return gate->open; });
    drives::DriveIdentity identity;
    identity.model = std::string("Probed ") + probed.letter;
    identity.serial = "SERIAL-1";
    return identity;
  };
  history::RunRecorder recorder(
      window.owner(), path, history::Provenance{},
      [&](std::function<void()> task) { window.Post(std::move(task)); }, std::nullopt, {}, probe);
  recorder.SetListener(&heard);
  window.owner().AddListener(recorder);
  const auto open = [&] {
    {
      std::lock_guard lock(gate->mutex);
      gate->open = true;
    }
    gate->opened.notify_all();
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_TRUE(window.WaitUntilIdle());
  // Reported, not yet made: the identity has not come.
  window.PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(heard.made_.empty());
  EXPECT_TRUE(history::ReadHistoryFile(path, false).records.empty());
  open();
  ASSERT_TRUE(window.PumpUntil([&] { return !heard.answers.empty(); }));
  const std::vector<history::HistoryRecord> file = history::ReadHistoryFile(path, false).records;
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].identity.model, "Probed c");
  EXPECT_EQ(file[0].identity.serial, "SERIAL-1");

  run::QueueSessionEnd end;
  end.drive = *drives::CurrentDriveTable()->Find('c');
  end.outcome.tests = {testing_support::FullQueueRecord().result};
  end.settings.loops = 3;
  end.startedUnixMs = file[0].run.endedUnixMs + 1000;
  end.endedUnixMs = end.startedUnixMs + 1000;
  recorder.RecordQueueSession(end);
  ASSERT_TRUE(window.PumpUntil(
      [&] { return !history::ReadHistoryFile(path, false).queueRecords.empty(); }));
  EXPECT_EQ(history::ReadHistoryFile(path, false).queueRecords[0].identity.serial, "SERIAL-1");
  std::lock_guard lock(gate->mutex);
  ASSERT_EQ(gate->callers.size(), 2u);
  for (const std::thread::id caller : gate->callers) EXPECT_NE(caller, std::this_thread::get_id());
}

// The writer's answers that reach the owner's thread after the recorder has gone are dropped:
// nothing touches the recorder or its view then.
TEST(RunRecorderEndTest, AnswersQueuedAfterTheRecorderWentAreDropped) {
  const TempDir drive;
  const TempDir data;
  const ScopedDriveTable table({{'c', drive.str()}});
  OwnerOnLoop window;
  Heard heard;
  // The answers are held here until the test runs them on this thread.
  std::mutex mutex;
  std::vector<std::function<void()>> held;
  auto recorder = std::make_unique<history::RunRecorder>(
      window.owner(), (data.path() / "history.jsonl").string(), history::Provenance{},
      [&](std::function<void()> task) {
        {
          std::lock_guard lock(mutex);
          held.push_back(std::move(task));
        }
        window.Post([] {});  // wakes the test's pump
      },
      std::nullopt);
  recorder->SetListener(&heard);
  window.owner().AddListener(*recorder);
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  // What comes before the record is made (the drive's identity, perhaps the previous runs) is
  // let through; then the answers are held until the written record's is among them.
  const auto runHeld = [&] {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(held);
    }
    for (const std::function<void()>& task : tasks) task();
  };
  ASSERT_TRUE(window.PumpUntil([&] {
    if (heard.made_.empty()) runHeld();
    return !heard.made_.empty();
  }));
  ASSERT_TRUE(window.PumpUntil([&] {
    return history::ReadHistoryFile((data.path() / "history.jsonl").string(), false)
               .records.size() == 1;
  }));
  window.PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(held.empty());
  }
  recorder.reset();
  runHeld();
  EXPECT_TRUE(heard.answers.empty());
  EXPECT_EQ(history::ReadHistoryFile((data.path() / "history.jsonl").string(), false).records.size(),
            1u);
  // Idle before the owner (and the recorder's place among its listeners) goes.
  ASSERT_TRUE(window.WaitUntilIdle());
}

}  // namespace
