// What the history hands the time left of rows about to run: the drive's earlier records as the
// history's writer keeps and chooses them (LatestRuns), played back as rows (EarlierRowsOf), each
// earlier row as itself beside the rows it ran with.
#include "history/earlier_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "history/comparison.h"
#include "history/sample_records.h"
#include "run/time_left.h"

namespace {

using engine::WorkerPhase;
using history::HistoryRecord;

constexpr std::int64_t kHourMs = 3'600'000;

// A sequential row of 64 KiB blocks on the sample drive: `count` transfers in each phase, taking
// `writeMs` and `readMs`, started at `startedMs`.
HistoryRecord SequentialRow(char id, std::int32_t count, std::int32_t writeMs, std::int32_t readMs,
                            std::int64_t startedMs) {
  HistoryRecord record = testing_support::SequentialHistoryRecord();
  record.id = std::string(32, id);
  record.run.order.blockSize = record.run.details.blockSize = 65536;
  record.run.order.count = record.run.details.count = count;
  record.run.details.write = {true, count, count, writeMs};
  record.run.details.read = {true, count, count, readMs};
  record.run.speed.reset();
  record.run.startedUnixMs = startedMs;
  record.run.endedUnixMs = startedMs + writeMs + readMs;
  return record;
}

// The time left of `starting` at its first look, each row in its write with nothing made yet,
// priced by what the history of `earlier` hands over.
std::optional<double> FirstEstimate(const std::vector<HistoryRecord>& earlier,
                                    const std::vector<HistoryRecord>& starting) {
  history::LatestRuns latest;
  for (const HistoryRecord& record : earlier) latest.Add(record);
  const std::vector<std::string> disks(starting.size(), "sdb");
  run::TimeLeftEstimate estimate;
  estimate.LearnFromEarlierRows(history::EarlierRowsOf(disks, latest.EarlierOnDrivesOf(starting)));
  for (std::size_t i = 0; i < starting.size(); ++i) {
    const HistoryRecord& row = starting[i];
    const int number = static_cast<int>(i) + 1;
    estimate.AddRow(number, {engine::PlannedTransfers(row.run.order.count, false), false,
                             row.run.order.blockSize, "sdb"});
    estimate.Observe(number, 0, WorkerPhase::Write, 0);
  }
  return estimate.SecondsLeft();
}

// Two identical rows of 1000 transfers ran side by side, each phase taking 2 s: the disk gave each
// row half its time, a millisecond a transfer. Both records were the previous run of both rows of
// the next run, and one of them was played back alone, as if it had had the disk to itself: the
// two rows came out at twice their time (the strip said "約40秒" for a run of 20 s), and a lone row
// of the same settings too.
TEST(EarlierRows, EachEarlierRowIsPlayedBackAsItselfBesideTheRowsItRanWith) {
  const std::int64_t then = 1'800'000'000'000;
  const std::vector<HistoryRecord> sideBySide = {SequentialRow('1', 1000, 2000, 2000, then),
                                                 SequentialRow('2', 1000, 2000, 2000, then)};
  const struct {
    const char* name;
    std::vector<HistoryRecord> earlier;
    std::vector<HistoryRecord> starting;
    double seconds;
  } cases[] = {
      {"two identical rows again", sideBySide,
       {SequentialRow('3', 1000, 0, 0, then + kHourMs), SequentialRow('4', 1000, 0, 0, then + kHourMs)},
       4.0},
      {"one of them alone", sideBySide, {SequentialRow('3', 1000, 0, 0, then + kHourMs)}, 2.0},
      // Another count is other settings, no previous run: what the disk showed at them prices the
      // row all the same (the history gave nothing, and the strip said "残り 計算中").
      {"a row of another count",
       {SequentialRow('1', 2000, 2000, 1000, then)},
       {SequentialRow('3', 1000, 0, 0, then + kHourMs)},
       1.5},
      // Nor does a run that started after the rows, or the same rows on another drive, say
      // anything of them.
      {"a later run and another drive's",
       {SequentialRow('1', 1000, 1000, 500, then),
        SequentialRow('2', 1000, 4000, 4000, then + 2 * kHourMs),
        [&] {
          HistoryRecord other = SequentialRow('5', 1000, 4000, 4000, then);
          other.identity.serial = "another";
          return other;
        }()},
       {SequentialRow('3', 1000, 0, 0, then + kHourMs)},
       1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> seconds = FirstEstimate(c.earlier, c.starting);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, c.seconds, 0.02 * c.seconds);
  }
}

}  // namespace
