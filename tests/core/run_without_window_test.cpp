// A measurement with no window and no toolkit, as a terminal program makes one: the measuring
// core with the run's real owner and workers on a plain message loop, its time kept by tickers
// that post to that loop, and the history's recorder writing each report to a history file.
// Nothing else drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/measuring_core.h"
#include "history/history_reader.h"
#include "history/run_recorder.h"
#include "run/run_owner.h"
#include "support/owner_on_loop.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/simple_message_loop.h"

namespace {

using testing_support::Row;
using testing_support::TempDir;

// The program: its thread serves the loop, where the workers' last messages, the ticks and the
// history's answers all run.
class Program final : public run::RunListener, public history::RecordListener {
 public:
  explicit Program(const std::string& historyPath) {
    core_.KeepHistory({historyPath, {"0.5.0.28", "host", "6.1.0"}, std::nullopt, {}})
        .SetListener(this);
  }

  run::RunOwner& owner() { return core_.Owner(); }
  bool PumpUntil(const std::function<bool()>& predicate) {
    return loop_.PumpUntil(predicate, std::chrono::seconds(120));
  }

  void RunTicked() override { ++ticks; }
  void WriteAnswered(const history::HistoryWriter::Written& written,
                     const history::HistoryRecord* /*made*/, std::uint64_t /*runId*/) override {
    ++answers;
    errors += written.error != 0 ? 1 : 0;
  }

  int ticks = 0;
  int answers = 0;
  int errors = 0;

 private:
  sys::SimpleMessageLoop loop_;
  core::MeasuringCore core_{loop_};
  core::Listening listening_ = core_.Listen(*this);
};

TEST(RunWithoutWindowTest, RowsRunAndAreRecordedWithNoWindowAndNoToolkitLoop) {
  const TempDir drive;
  const TempDir data;
  const testing_support::ScopedDriveTable table({{'c', drive.str()}});
  // Each worker pauses at its first reading of the clock, so the run lasts a few of the owner's
  // ticks; its phases still count 4 ms each.
  const testing_support::WatchingClock clock([](int reading) {
    if (reading <= 2) std::this_thread::sleep_for(3 * run::RunOwner::kTickPeriod);
  });
  const std::string path = (data.path() / "korvalo" / "history.jsonl").string();
  Program program(path);

  ASSERT_EQ(program.owner().Start({Row(1, 'c', 0, 0, false), Row(2, 'c', 0, 1, true)}).started, 2);
  EXPECT_TRUE(program.owner().Ticking());
  ASSERT_TRUE(program.PumpUntil([&] { return program.answers == 2; }));

  EXPECT_GE(program.ticks, 1) << "the owner never looked at its run by itself";
  EXPECT_EQ(program.owner().Outstanding(), 0);
  // Once the work files' removals are done, nothing is left to look at.
  EXPECT_TRUE(program.PumpUntil([&] { return !program.owner().Ticking(); }));
  EXPECT_EQ(program.errors, 0);
  const std::vector<history::HistoryRecord> records = history::ReadHistoryFile(path, false).records;
  ASSERT_EQ(records.size(), 2u);
  for (const history::HistoryRecord& record : records) {
    EXPECT_EQ(record.provenance.korvalo, "0.5.0.28");
    EXPECT_TRUE(record.run.details.MeasuredAny());
  }
  EXPECT_EQ(records[0].run.order.number + records[1].run.order.number, 3);
}

}  // namespace
