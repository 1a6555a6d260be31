/*
 * Checks how two sustained writes are compared. Levels builds rate levels from start points in GB
 * and rates in MB/s. WithLevels puts those levels into the sample record, so both sides share one
 * drive. Row picks one figure's column out of the rows that SustainedComparisonRows returns. The
 * refusal test separates a drive's identity from the place it was mounted.
 */
#include "history/sustained_comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/sample_sustained_records.h"
#include "wording/sustained_texts.h"

namespace {

using wording::SustainedFigure;

// Decimal gigabytes, so a fall at 20 * kGB is shown as "20.0 GB".
constexpr std::int64_t kGB = 1'000'000'000;

// Each level runs from its own start to the next level's start, and the last one runs to endGB.
// For example, {{0, 3000}, {10, 3200}}, 60 gives 0 to 10 GB at 3000e6 B/s and 10 to 60 GB at
// 3200e6 B/s.
run::SustainedLevels Levels(std::vector<std::pair<int, double>> fromGBAndMBps, int endGB) {
  run::SustainedLevels levels;
  levels.bytes = endGB * kGB;
  levels.averageBytesPerSecond = 500e6;
  for (std::size_t i = 0; i < fromGBAndMBps.size(); ++i) {
    const int to = i + 1 < fromGBAndMBps.size() ? fromGBAndMBps[i + 1].first : endGB;
    levels.levels.push_back(
        {fromGBAndMBps[i].first * kGB, to * kGB, 0, 0, fromGBAndMBps[i].second * 1e6});
  }
  return levels;
}

history::SustainedRecord WithLevels(run::SustainedLevels levels) {
  history::SustainedRecord record = testing_support::SampleSustainedRecord(
      engine::QueueRunError::None, engine::SustainedEnd::SizeLimit);
  record.levels = std::move(levels);
  return record;
}

// Side 0 is the before column, 1 the after column, and any other value the change. Returning
// "(none)" for a missing figure makes the expectation fail instead of matching an empty cell.
std::string Row(const std::vector<history::ComparisonRow>& rows, SustainedFigure figure, int side) {
  for (const history::ComparisonRow& row : rows) {
    if (row.item == wording::SustainedFigureName(figure)) {
      return side == 0 ? row.before : side == 1 ? row.after : row.change;
    }
  }
  return "(none)";
}

// The rates either side of the first fall: a rise before it is not the fall, and a write that
// never fell has no rate after it, nor a change of it.
TEST(SustainedComparison, TheFiguresAreReadAroundTheFirstFall) {
  // The climb to 3200 MB/s at 10 GB is a rise, so the first fall is at 20 GB, down to 900 MB/s,
  // and the fast rate before it is 3000 MB/s.
  const history::SustainedRecord rose =
      WithLevels(Levels({{0, 3000}, {10, 3200}, {20, 900}, {40, 400}}, 60));
  const history::SustainedRecord steady = WithLevels(Levels({{0, 1500}}, 60));
  const std::vector<history::ComparisonRow> rows =
      history::SustainedComparisonRows(rose, steady, '.');
  EXPECT_EQ(Row(rows, SustainedFigure::FirstFall, 0), "20.0 GB");
  EXPECT_EQ(Row(rows, SustainedFigure::FastRate, 0), "3000 MB/s");
  EXPECT_EQ(Row(rows, SustainedFigure::AfterFallRate, 0), "900 MB/s");
  EXPECT_EQ(Row(rows, SustainedFigure::FirstFall, 1), "なし");
  EXPECT_EQ(Row(rows, SustainedFigure::AfterFallRate, 1), "なし");
  EXPECT_EQ(Row(rows, SustainedFigure::AfterFallRate, 2), "");
  // The fast rates are 3000 and 1500 MB/s, and (1500 - 3000) / 3000 gives -50.0 %.
  EXPECT_EQ(Row(rows, SustainedFigure::FastRate, 2), "-50.0 %");
  // Both level sets end at 60 GB, so the written amount shows no change.
  EXPECT_EQ(Row(rows, SustainedFigure::Written, 2), "±0.0 %");
}

TEST(SustainedComparison, OnlyWritesOfOneDriveAreCompared) {
  const history::SustainedRecord one = testing_support::SampleSustainedRecord(
      engine::QueueRunError::None, engine::SustainedEnd::SizeLimit);
  history::SustainedRecord again = one;
  again.drive.mountPoint = "/media/elsewhere";  // the same disk, mounted elsewhere
  EXPECT_EQ(history::SustainedComparisonRefusal(one, again), std::nullopt);
  history::SustainedRecord other = one;
  // A different serial counts as another drive even though every other field matches.
  other.identity.serial = "ANOTHER";
  EXPECT_EQ(history::SustainedComparisonRefusal(one, other), wording::SustainedOtherDriveText());
}

}  // namespace
