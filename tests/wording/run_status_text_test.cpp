// The status strip's texts, and the run state behind them, without a window.
#include "wording/run_status_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "run/run_watch.h"
#include "system/file_io.h"

namespace {

using engine::WorkerPhase;

TEST(RunStatusText, PhaseNames) {
  const struct {
    WorkerPhase phase;
    const char* name;
  } cases[] = {
      {WorkerPhase::Starting, "準備中"},     {WorkerPhase::Write, "書込"},
      {WorkerPhase::RandomWrite, "ランダム書込"}, {WorkerPhase::Read, "読込"},
      {WorkerPhase::RandomRead, "ランダム読込"}, {WorkerPhase::Finished, "完了"},
  };
  for (const auto& c : cases) EXPECT_EQ(wording::PhaseName(c.phase), c.name);
}

TEST(RunStatusText, PercentIsRoundedDownAndReaches100OnlyWhenAllIsDone) {
  const struct {
    std::int64_t done, planned;
    int percent;
  } cases[] = {
      {0, 256, 0},          {1, 256, 0},        {128, 256, 50},   {255, 256, 99},
      {256, 256, 100},      {300, 256, 100},    {-1, 256, 0},     {5, 0, 0},
      // 16384 blocks x 4 phases: no overflow on the way.
      {65535, 65536, 99},   {std::int64_t{1} << 40, (std::int64_t{1} << 40) + 1, 99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run::PercentDone(c.done, c.planned), c.percent) << c.done << "/" << c.planned;
  }
}

TEST(RunStatusText, Durations) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0.0秒"},           {99, "0.0秒"},          {850, "0.8秒"},
      {12345, "12.3秒"},      {59999, "59.9秒"},      {60000, "1分"},
      {185000, "3分5秒"},     {185999, "3分5秒"},     {3599000, "59分59秒"},
      {3600000, "1時間"},     {3605000, "1時間0分5秒"}, {3723000, "1時間2分3秒"},
      {7260000, "2時間1分"},  {-5, "0.0秒"},
  };
  for (const auto& c : cases) EXPECT_EQ(wording::DurationText(c.ms), c.text) << c.ms;
}

// Rounded to the nearest step, each step fine enough that rounding moves the shown time by no
// more than about a tenth of it.
TEST(RunStatusText, TimeLeftIsRoundedToTheNearestFineStep) {
  const struct {
    std::optional<double> seconds;
    const char* text;
  } cases[] = {
      {std::nullopt, "残り 計算中"},
      {-1.0, "残り 計算中"},
      {0.0, "まもなく終了"},
      {0.95, "まもなく終了"},
      {1.0, "残り 約1秒"},
      {5.05, "残り 約5秒"},  // not "10秒": rounded to the nearest, not up
      {7.5, "残り 約8秒"},
      {19.4, "残り 約19秒"},
      {20.9, "残り 約20秒"},
      {59.0, "残り 約1分"},
      {61.0, "残り 約1分"},
      {200.0, "残り 約3分20秒"},
      {204.9, "残り 約3分20秒"},
      {596.0, "残り 約10分"},
      {1530.0, "残り 約26分"},  // 25.5 min, to the nearest minute
      {3599.0, "残り 約1時間"},
      {3900.0, "残り 約1時間5分"},
      {5 * 3600.0 + 1234, "残り 約5時間20分"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wording::TimeLeftText(c.seconds), c.text) << (c.seconds ? *c.seconds : -99);
  }
  // From 5 s on, every shown time lies within about a tenth of the estimate.
  for (double seconds = 5.0; seconds < 5 * 3600.0; seconds *= 1.07) {
    const std::string text = wording::TimeLeftText(seconds);
    int h = 0, m = 0, sec = 0;
    const std::string digits = text.substr(std::string("残り 約").size());
    std::size_t at = 0;
    while (at < digits.size()) {
      const std::size_t end = digits.find_first_not_of("0123456789", at);
      const int value = std::stoi(digits.substr(at, end - at));
      const std::string unit = digits.substr(end, 3);
      if (digits.compare(end, 6, "時間") == 0) {
        h = value;
        at = end + 6;
      } else if (unit == "分") {
        m = value;
        at = end + 3;
      } else {
        sec = value;
        at = end + 3;
      }
    }
    const double shown = h * 3600.0 + m * 60.0 + sec;
    EXPECT_LE(std::abs(shown - seconds), 0.11 * seconds) << seconds << ": " << text;
  }
  EXPECT_EQ(wording::TimeLeftText(40.0, true), "残り 約40秒（推定）");
}

TEST(RunStatusText, RunningAndEndedLines) {
  const std::vector<wording::RowStatus> two = {{1, WorkerPhase::Write, 42},
                                          {3, WorkerPhase::RandomRead, 7}};
  EXPECT_EQ(wording::RunningText(two, 200.0), "1:書込 42%　3:ランダム読込 7%　残り 約3分20秒");
  EXPECT_EQ(wording::RunningText({{2, WorkerPhase::Starting, 0}}, std::nullopt),
            "2:準備中 0%　残り 計算中");

  // Rows that share a phase share its name; phases in their order, rows in theirs.
  const std::vector<wording::RowStatus> four = {{1, WorkerPhase::Read, 10},
                                           {2, WorkerPhase::RandomWrite, 29},
                                           {3, WorkerPhase::Read, 12},
                                           {4, WorkerPhase::RandomWrite, 31}};
  EXPECT_EQ(wording::GroupedRunningText(four, 200.0),
            "ランダム書込 2:29% 4:31%　読込 1:10% 3:12%　残り 約3分20秒");
  EXPECT_EQ(wording::GroupedRunningText({{2, WorkerPhase::Starting, 0}}, std::nullopt),
            "準備中 2:0%　残り 計算中");

  EXPECT_EQ(wording::EndedText(185000, {}), "終了しました（所要時間 3分5秒）");
  EXPECT_EQ(wording::EndedText(12345, {2, 4}), "2, 4番目を中止しました（所要時間 12.3秒）");
  EXPECT_EQ(wording::EndedText(800, {1}), "1番目を中止しました（所要時間 0.8秒）");
}

// The widest each form can come to: every row in its longest phase name (a random row's phases
// are longer), spread over as many phases as it can be for the grouped form, at 100 % and with
// the longest time left, a guess.
TEST(RunStatusText, WidestRunningTexts) {
  struct Case {
    std::vector<wording::RowStatus> rows;
    std::string widest;
    std::string widestGrouped;
    std::string widestCompact;
  };
  const std::string left = "残り 約99時間55分（推定）";
  const Case cases[] = {
      {{{1, WorkerPhase::Write, 3, false, false}},
       "1:準備中 100%　" + left,
       "準備中 1:100%　" + left,
       "1:100%　" + left},
      {{{1, WorkerPhase::Read, 50, false, true}, {3, WorkerPhase::Write, 0, true, false}},
       "1:ランダム書込 100%　3:準備中 100%　" + left,
       "準備中 3:100%　ランダム書込 1:100%　" + left,
       "1:100% 3:100%　" + left},
      {{{1, WorkerPhase::Write, 0, false, true},
        {2, WorkerPhase::Write, 0, false, true},
        {3, WorkerPhase::Write, 0, false, true},
        {4, WorkerPhase::Write, 0, false, true}},
       "1:ランダム書込 100%　2:ランダム書込 100%　3:ランダム書込 100%　4:ランダム書込 100%　" + left,
       "準備中 4:100%　ランダム書込 2:100%　ランダム読込 1:100%　完了 3:100%　" + left,
       "1:100% 2:100% 3:100% 4:100%　" + left},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> widest = wording::WidestRunningTexts(c.rows);
    ASSERT_EQ(widest.size(), 3u);
    EXPECT_EQ(widest[0], c.widest);
    EXPECT_EQ(widest[1], c.widestGrouped);
    EXPECT_EQ(widest[2], c.widestCompact);
  }
  // The random phases count only for a row that has them, as the watch knows it.
  run::RunWatch watch;
  watch.RowStarted(1, run::RowPlan{100, true, 8192, "sda"}, 0);
  watch.RowStarted(2, run::RowPlan{100, false, 8192, "sda"}, 0);
  EXPECT_EQ(wording::WidestRunningTexts(watch.RunningRows())[0],
            "1:ランダム書込 100%　2:準備中 100%　" + left);
}

// ---- The run behind the strip --------------------------------------------------------------

TEST(RunWatch, EmptyBeforeTheFirstRun) {
  const run::RunWatch watch;
  EXPECT_EQ(wording::StatusText(watch, 0), "");
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(watch.Fraction(), 0.0);
}

TEST(RunWatch, ARunFromItsFirstStartToItsLastEnd) {
  run::RunWatch watch;
  EXPECT_TRUE(watch.RowStarted(1, {256, false, 65536, "vda"}, 1000));
  EXPECT_EQ(wording::StatusText(watch, 1000), "1:準備中 0%　残り 計算中");
  // A second start command while row 1 runs adds row 2 to the same run.
  EXPECT_FALSE(watch.RowStarted(2, {512, true, 65536, "vda"}, 1500));

  watch.Observe(1, 2000, WorkerPhase::Write, 64);
  watch.Observe(2, 2000, WorkerPhase::RandomWrite, 256);
  EXPECT_EQ(wording::StatusText(watch, 2000), "1:書込 25%　2:ランダム書込 50%　残り 計算中");
  EXPECT_DOUBLE_EQ(watch.Fraction(), (64.0 + 256.0) / (256.0 + 512.0));

  watch.Observe(1, 2500, WorkerPhase::Finished, 256);
  watch.RowReported(1);
  EXPECT_FALSE(watch.RowEnded(1, 2500));
  EXPECT_EQ(wording::StatusText(watch, 2600).rfind("2:ランダム書込 50%　", 0), 0u) << wording::StatusText(watch, 2600);
  EXPECT_EQ(watch.Row(1)->percent, 100);

  watch.RowStopped(2);
  EXPECT_TRUE(watch.RowEnded(2, 13345));
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(watch.Reports(), 1);
  EXPECT_TRUE(watch.Stopped());
  EXPECT_EQ(watch.ElapsedMs(99999), 12345);
  EXPECT_EQ(wording::StatusText(watch, 99999), "2番目を中止しました（所要時間 12.3秒）");

  // The next run starts afresh.
  EXPECT_TRUE(watch.RowStarted(3, {256, false, 65536, "vda"}, 20000));
  EXPECT_FALSE(watch.Row(1).has_value());
  watch.RowReported(3);
  EXPECT_TRUE(watch.RowEnded(3, 21000));
  EXPECT_EQ(watch.Reports(), 1);
  EXPECT_FALSE(watch.Stopped());
  EXPECT_EQ(wording::StatusText(watch, 21000), "終了しました（所要時間 1.0秒）");
}

TEST(RunWatch, AStartThatStartsNothingIsSaidForAFewSeconds) {
  run::RunWatch watch;
  watch.RowStarted(1, {256, false, 65536, "vda"}, 0);
  run::RunWatch::StartNotice nothingStarted;
  nothingStarted.nothingStarted = true;
  watch.Notice(nothingStarted, 1000);
  EXPECT_EQ(wording::StatusText(watch, 1000), wording::NothingStartedText());
  EXPECT_EQ(wording::StatusText(watch, 1000 + run::RunWatch::kNoticeMs - 1), wording::NothingStartedText());
  EXPECT_EQ(wording::StatusText(watch, 1000 + run::RunWatch::kNoticeMs), "1:準備中 0%　残り 計算中");
  // A run that ends meanwhile says so at once.
  watch.Notice(nothingStarted, 2000);
  watch.RowReported(1);
  watch.RowEnded(1, 2100);
  EXPECT_EQ(wording::StatusText(watch, 2100), "終了しました（所要時間 2.1秒）");
}

// After the run the strip names each row that went wrong and why, in row order.
TEST(RunWatch, RowsThatWentWrongAreNamedAfterTheRun) {
  run::RunWatch watch;
  watch.RowStarted(1, {256, false, 65536, "vda"}, 0);
  watch.RowStarted(2, {256, false, 65536, "vda"}, 0);
  watch.RowStarted(3, {256, false, 65536, "vda"}, 0);
  watch.RowReported(3, run::RowTrouble{3, false, 0, 53, 203});
  watch.RowReported(2, run::RowTrouble{2, true, sys::ERROR_SHARING_VIOLATION, 0, 0});
  watch.RowReported(1);
  for (const int number : {3, 2, 1}) watch.RowEnded(number, 1500);
  EXPECT_EQ(wording::StatusText(watch, 1500),
            "終了しました（所要時間 1.5秒）"
            "　2行目: 作業ファイルを開けませんでした（他のプログラムが使用中）"
            "　3行目: 203 回中 53 回の転送が失敗しました（失敗した分は速度に数えていません）");
  // The next run starts without them.
  watch.RowStarted(1, {256, false, 65536, "vda"}, 2000);
  watch.RowReported(1);
  watch.RowEnded(1, 2500);
  EXPECT_EQ(wording::StatusText(watch, 2500), "終了しました（所要時間 0.5秒）");
}

TEST(RunWatch, MessagesOfRowsOutsideTheRunChangeNothing) {
  run::RunWatch watch;
  watch.RowStarted(2, {256, false, 65536, "vda"}, 0);
  watch.Observe(4, 10, WorkerPhase::Read, 100);
  watch.RowReported(4);
  watch.RowStopped(4);
  EXPECT_FALSE(watch.RowEnded(4, 20));
  EXPECT_TRUE(watch.Running());
  EXPECT_EQ(watch.Reports(), 0);
  EXPECT_FALSE(watch.Stopped());
  // A row that ended once does not end the run twice.
  EXPECT_TRUE(watch.RowEnded(2, 30));
  EXPECT_FALSE(watch.RowEnded(2, 40));
}

}  // namespace
