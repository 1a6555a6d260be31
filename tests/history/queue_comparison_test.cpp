/*
 * Tests how queue-test records are compared. QueueChanges gives one change per direction, with a
 * judgement and a percent change of the median loop speed. The judgement depends on whether the
 * two sets of loops overlap across their whole range, across only their middle halves, or not at
 * all. QueueComparisonNotes lists what else differs between two records, and QueueTestLabel names
 * a test.
 */
#include "history/queue_comparison.h"

#include <gtest/gtest.h>

#include <vector>

#include "history/sample_queue_records.h"
#include "wording/drive_description.h"
#include "wording/history_texts.h"

namespace {

using history::QueueRecord;
using wording::QueueJudgement;

// Each value is one loop's speed; `write` decides whether the loops count as reads or writes.
QueueRecord WithLoops(const std::vector<double>& mbPerSecond, bool write = false) {
  return testing_support::QueueRecordWithLoops(mbPerSecond, write);
}

TEST(QueueComparison, JudgesTheDifferenceAgainstTheLoopsSpread) {
  struct Case {
    const char* what;
    std::vector<double> before;
    std::vector<double> after;
    QueueJudgement judgement;
    double percent;
  };
  // The percent is the median after over the median before. For "a single loop before", the
  // medians are 100 and 201, so the change is 201 / 100 * 100 - 100 = 101.
  const Case kCases[] = {
      {"ranges overlap in the middle", {100, 110, 120, 130, 140}, {105, 115, 125, 135, 145},
       QueueJudgement::WithinSpread, 125.0 / 120 * 100 - 100},
      {"same loops", {100, 101, 102}, {100, 101, 102}, QueueJudgement::WithinSpread, 0},
      {"every loop faster", {100, 101, 102, 103, 104}, {105, 106, 107, 108, 109},
       QueueJudgement::BeyondSpread, 107.0 / 102 * 100 - 100},
      {"every loop slower", {200, 210, 220}, {150, 160, 199.9}, QueueJudgement::BeyondSpread,
       160.0 / 210 * 100 - 100},
      // One outlier each way: the ranges meet, the middle halves do not.
      {"middle halves apart, an outlier between", {100, 101, 102, 103, 150},
       {90, 120, 121, 122, 123}, QueueJudgement::BeyondQuartiles, 121.0 / 102 * 100 - 100},
      {"ranges touching", {100, 101, 102}, {102, 103, 104}, QueueJudgement::BeyondQuartiles,
       103.0 / 101 * 100 - 100},
      {"a single loop before", {100}, {200, 201, 202}, QueueJudgement::NoSpread, 101},
      // Two loops: their median lies halfway between them.
      {"a single loop after", {100, 101}, {200}, QueueJudgement::NoSpread, 200 / 100.5 * 100 - 100},
  };
  // The same speeds are tried as reads and as writes; each gives one change of that direction with
  // the same judgement and percent.
  for (const Case& c : kCases) {
    for (const bool write : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (write ? " (write)" : " (read)"));
      const auto changes = history::QueueChanges(WithLoops(c.before, write), WithLoops(c.after, write));
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(changes[0].write, write);
      EXPECT_EQ(changes[0].judgement, c.judgement);
      ASSERT_TRUE(changes[0].percent);
      EXPECT_NEAR(*changes[0].percent, c.percent, 0.01);
    }
  }
}

TEST(QueueComparison, AMixedTestComparesEachDirectionOnItsOwn) {
  // Reads as before, writes every loop faster: only the writes differ for real.
  QueueRecord before = WithLoops({100, 100, 100});
  QueueRecord after = WithLoops({100, 100, 100});
  // Both records become mixed tests with 10 write requests per loop. The before loops write 10 MB
  // and the after loops 20 MB, so write speed doubles while reads stay as they were. Adding the
  // written bytes to loop.bytes and the requests to the result's write count keeps each loop's
  // totals consistent with its parts.
  for (QueueRecord* record : {&before, &after}) {
    record->result.test.mix = engine::QueueMix::Mixed;
    for (engine::QueueLoop& loop : record->result.loops) {
      loop.write.bytes = record == &before ? 10'000'000 : 20'000'000;
      loop.write.requests = 10;
      loop.bytes += loop.write.bytes;
      record->result.write.requests += 10;
    }
  }
  // The read change comes first and the write change second.
  const auto changes = history::QueueChanges(before, after);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FALSE(changes[0].write);
  EXPECT_EQ(changes[0].judgement, QueueJudgement::WithinSpread);
  EXPECT_TRUE(changes[1].write);
  EXPECT_EQ(changes[1].judgement, QueueJudgement::BeyondSpread);
  EXPECT_DOUBLE_EQ(*changes[1].percent, 100);
  // The second argument is the decimal mark used in the figures.
  EXPECT_EQ(wording::QueueChangeText(changes[1], ','),
            "書込 10,0 MB/s → 20,0 MB/s (+100,0 %)　速くなりました（ばらつきを超える差）");
  EXPECT_EQ(wording::QueueChangeText(changes[0], '.'),
            "読込 100.0 MB/s → 100.0 MB/s (±0.0 %)　差はばらつきの範囲内");
}

TEST(QueueComparison, NotesSayWhatDiffersBesideTheFigures) {
  const QueueRecord before = testing_support::FullQueueRecord();
  // Identical records give only the Overlay trust note carried by the sample record.
  EXPECT_EQ(history::QueueComparisonNotes(before, before),
            std::vector<std::string>{"※ " + wording::TrustNoteText(drives::TrustNote::Overlay)});
  QueueRecord after = before;
  after.trust.clear();
  after.result.test.depth = 1;
  after.result.engine = sys::IoQueueEngine::IoUring;
  after.fileBytes = std::int64_t{256} << 20;
  after.loopNanoseconds = 5'000'000'000;
  after.identity.serial = "another";
  // The notes follow a fixed order: drives, test, I/O engine, file size, loop time, then the trust
  // note. The trust note stays even though the later record's trust list was cleared.
  const std::vector<std::string> expected = {
      wording::DrivesDifferText(),
      "※ 別のテストです（RND4K Q32T1 読込 → RND4K Q1T1 読込）",
      "※ 入出力の方式が違います（libaio → io_uring）",
      "※ テストファイルの大きさが違います（1024 MiB → 256 MiB）",
      "※ 1 回の計測時間が違います（4.5 秒 → 5.0 秒）",
      "※ " + wording::TrustNoteText(drives::TrustNote::Overlay),
  };
  EXPECT_EQ(history::QueueComparisonNotes(before, after), expected);
}

TEST(QueueTestLabel, NamesTheTestAndItsDirection) {
  // Each label shows the block size, the queue depth after Q and the thread count after T. The
  // third field appears only for a mixed test, as its percentage.
  const std::pair<engine::QueueTest, const char*> kCases[] = {
      {{engine::OffsetOrder::Sequential, engine::QueueMix::Read, 70, 1 << 20, 8, 1}, "SEQ1M Q8T1 読込"},
      {{engine::OffsetOrder::Random, engine::QueueMix::Write, 70, 4096, 32, 16}, "RND4K Q32T16 書込"},
      {{engine::OffsetOrder::Sequential, engine::QueueMix::Mixed, 65, 128 << 10, 2, 2},
       "SEQ128K Q2T2 混合 65 %"},
  };
  for (const auto& [test, label] : kCases) EXPECT_EQ(wording::QueueTestLabel(test), label);
}

}  // namespace
