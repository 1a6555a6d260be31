#include "wording/result_explanations.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/phase_math.h"
#include "system/file_io.h"

namespace {

// Report lines (0-based) that show a time or a rate.
constexpr std::size_t kWriteTime = 4, kReadTime = 5, kWriteRate = 7, kReadRate = 8;
constexpr std::size_t kRandWriteTime = 10, kRandReadTime = 11, kRandWriteRate = 13,
                      kRandReadRate = 14;

engine::PhaseDetails Ran(std::int32_t transfers, std::int32_t attempted, std::int32_t ticks) {
  return {.ran = true, .whole = transfers, .attempted = attempted, .ticks = ticks};
}
const engine::PhaseDetails kNotRun{};

struct Measured {
  engine::TBenchResult result;
  engine::RunDetails details;
};

// A run as the worker records it: each phase's time and rate worked out from its ticks and
// successful transfers.
Measured MakeRun(std::int32_t blockSize, std::int32_t count, engine::PhaseDetails write,
            engine::PhaseDetails randomWrite, engine::PhaseDetails read,
            engine::PhaseDetails randomRead, bool opened = true, bool fallback = false) {
  Measured run;
  run.details = {blockSize, count, write, randomWrite, read, randomRead, opened, fallback};
  const auto fill = [blockSize](const engine::PhaseDetails& p, float& time, float& rate) {
    if (!p.ran) return;
    time = engine::PhaseSeconds(p.ticks);
    rate = engine::PhaseRate(blockSize, static_cast<float>(p.whole), time);
  };
  fill(write, run.result.WriteTime, run.result.WriteRate);
  fill(randomWrite, run.result.RandWriteTime, run.result.RandWriteRate);
  fill(read, run.result.ReadTime, run.result.ReadRate);
  fill(randomRead, run.result.RandReadTime, run.result.RandReadRate);
  run.result.Drive = 'c';
  return run;
}

// The window's default: 8 KB x 128 without random access, each sequential phase 9 ticks.
Measured DefaultRun() { return MakeRun(8192, 128, Ran(128, 128, 9), kNotRun, Ran(128, 128, 9), kNotRun); }

std::array<std::string, wording::kReportLineCount> Explain(const Measured& run, char separator = '.') {
  return wording::ResultExplanations(run.result, run.details, separator);
}

TEST(ResultExplanations, DefaultRunExplainsItsTickError) {
  const auto texts = Explain(DefaultRun());
  // 1 MB in 9 counted ticks shows 111.11 MB/s; the phase really took 7 to 9 ms.
  EXPECT_EQ(texts[kWriteRate],
            "シーケンシャル書込: 8,192 バイト × 128 回 = 1,048,576 バイトを転送\n"
            "計測: 9 ティック (1 ティック = 1 ミリ秒、終了 − 開始 + 1 で数えます)\n"
            "実際の所要時間は 7〜9 ミリ秒です。\n"
            "正確な時計なら 111.1〜142.9 MB/秒で、表示値は 0〜22% (平均約 11%) 低めです。\n"
            "100 ミリ秒に満たない短い計測のため、誤差が大きく目安にしかなりません。\n"
            "回数やブロックサイズを増やすと正確になります。\n"
            "書込時間には作業ファイルを開く時間も含まれます。");
  EXPECT_EQ(texts[kReadTime],
            "シーケンシャル読込: 8,192 バイト × 128 回 = 1,048,576 バイトを転送\n"
            "計測: 9 ティック (1 ティック = 1 ミリ秒、終了 − 開始 + 1 で数えます)\n"
            "実際の所要時間は 7〜9 ミリ秒です。"
            "表示の時間は実際より最大 2 ミリ秒 (平均約 1 ミリ秒) 長めです。\n"
            "100 ミリ秒に満たない短い計測のため、誤差が大きく目安にしかなりません。\n"
            "回数やブロックサイズを増やすと正確になります。\n"
            "読込時間にはファイルを閉じて開き直す時間も含まれます。");
}

// Each time and rate line explains its own phase; headings and labels get no tooltip.
TEST(ResultExplanations, EachLineExplainsItsOwnPhase) {
  const Measured run = MakeRun(4096, 256, Ran(256, 256, 1200), Ran(256, 256, 1300),
                          Ran(256, 256, 1400), Ran(256, 256, 1500));
  const auto texts = Explain(run);
  struct Line {
    std::size_t index;
    std::string phase;
    std::string ticks;
  };
  const Line explained[] = {
      {kWriteTime, "シーケンシャル書込: ", "計測: 1,200 ティック"},
      {kWriteRate, "シーケンシャル書込: ", "計測: 1,200 ティック"},
      {kRandWriteTime, "ランダム書込: ", "計測: 1,300 ティック"},
      {kRandWriteRate, "ランダム書込: ", "計測: 1,300 ティック"},
      {kReadTime, "シーケンシャル読込: ", "計測: 1,400 ティック"},
      {kReadRate, "シーケンシャル読込: ", "計測: 1,400 ティック"},
      {kRandReadTime, "ランダム読込: ", "計測: 1,500 ティック"},
      {kRandReadRate, "ランダム読込: ", "計測: 1,500 ティック"},
  };
  std::vector<bool> seen(texts.size(), false);
  for (const Line& line : explained) {
    EXPECT_TRUE(texts[line.index].starts_with(line.phase)) << "line " << line.index + 1;
    EXPECT_NE(texts[line.index].find(line.ticks), std::string::npos) << "line " << line.index + 1;
    seen[line.index] = true;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!seen[i]) {
      EXPECT_EQ(texts[i], "") << "line " << i + 1;
    }
  }
}

// Sentences that must, or must not, appear in one line's tooltip.
struct SentenceCase {
  std::string name;
  Measured run;
  std::size_t line;
  std::vector<std::string> present;
  std::vector<std::string> absent;
  char separator = '.';
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SentenceCase& c, std::ostream* out) { *out << c.name; }

class ResultExplanationSentences : public testing::TestWithParam<SentenceCase> {};

TEST_P(ResultExplanationSentences, SayWhatTheNumberRestsOn) {
  const SentenceCase& c = GetParam();
  const std::string text = Explain(c.run, c.separator)[c.line];
  for (const std::string& sentence : c.present) {
    EXPECT_NE(text.find(sentence), std::string::npos) << "missing: " << sentence << "\nin:\n" << text;
  }
  for (const std::string& sentence : c.absent) {
    EXPECT_EQ(text.find(sentence), std::string::npos) << "unexpected: " << sentence << "\nin:\n"
                                                       << text;
  }
}

const std::string kShort = "100 ミリ秒に満たない短い計測";
const std::string kFailed = "の転送が失敗し";
const std::string kNotOpened = "作業ファイルを開けませんでした（";
const std::string kFallback = "O_DIRECT が使えないドライブのため";

Measured OneWrite(std::int32_t blockSize, std::int32_t count, std::int32_t ticks) {
  return MakeRun(blockSize, count, Ran(count, count, ticks), kNotRun, Ran(count, count, ticks),
                 kNotRun);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultExplanationSentences,
    testing::Values(
        // 4 GiB in 2000 ticks: 2048 MB/s, at most 0.1 % low; long enough to mean something.
        SentenceCase{"LongPhase",
                     OneWrite(1048576, 4096, 2000),
                     kWriteRate,
                     {"1,048,576 バイト × 4,096 回 = 4,294,967,296 バイトを転送",
                      "実際の所要時間は 1,998〜2,000 ミリ秒です。",
                      "正確な時計なら 2048〜2050 MB/秒で、表示値は 0〜0.1% (平均約 0.05%) 低めです。"},
                     {kShort, kFailed, kNotOpened, kFallback}},
        // The short-phase sentence stops at 100 ticks.
        SentenceCase{"NinetyNineTicksIsShort", OneWrite(8192, 1024, 99), kReadRate, {kShort}, {}},
        SentenceCase{"HundredTicksIsNotShort", OneWrite(8192, 1024, 100), kReadRate, {}, {kShort}},
        // Within one tick: the true time is under 1 ms, so the true rate has no upper bound.
        SentenceCase{"OneTickRate",
                     OneWrite(8192, 128, 1),
                     kWriteRate,
                     {"実際の所要時間は 0〜1 ミリ秒です。", "正確な時計なら 1000 MB/秒以上で、上限は分かりません。", kShort},
                     {"低めです"}},
        SentenceCase{"OneTickTime",
                     OneWrite(8192, 128, 1),
                     kWriteTime,
                     {"表示の時間は実際より最大 1 ミリ秒長めです。"},
                     {"平均約"}},
        SentenceCase{"TwoTicksRate",
                     OneWrite(8192, 128, 2),
                     kWriteRate,
                     {"実際の所要時間は 0〜2 ミリ秒です。", "500 MB/秒以上で、上限は分かりません。"},
                     {}},
        SentenceCase{"ThreeTicksRate",
                     OneWrite(8192, 128, 3),
                     kWriteRate,
                     {"実際の所要時間は 1〜3 ミリ秒です。",
                      "正確な時計なら 333.3〜1000 MB/秒で、表示値は 0〜67% (平均約 33%) 低めです。"},
                     {}},
        // Failed transfers: counted, named, and the random phase makes only the successful
        // number of its sequential phase.
        SentenceCase{"FailedWrites",
                     MakeRun(8192, 128, Ran(100, 128, 500), Ran(100, 100, 500),
                             Ran(128, 128, 500), Ran(128, 128, 500)),
                     kWriteRate,
                     {"8,192 バイト × 100 回 = 819,200 バイトを転送",
                      "128 回中 28 回の転送が失敗し、転送量に数えていません。"},
                     {kNotOpened}},
        SentenceCase{"RandomWriteAfterFailedWrites",
                     MakeRun(8192, 128, Ran(100, 128, 500), Ran(100, 100, 500),
                             Ran(128, 128, 500), Ran(128, 128, 500)),
                     kRandWriteTime,
                     {"ランダム書込の回数は、シーケンシャル書込で成功した 100 回です (通常 128 回)。"},
                     {kFailed}},
        SentenceCase{"RandomReadAtFullCount",
                     MakeRun(8192, 128, Ran(100, 128, 500), Ran(100, 100, 500),
                             Ran(128, 128, 500), Ran(128, 128, 500)),
                     kRandReadRate,
                     {},
                     {"の回数は", kFailed}},
        // A file that could not be opened: every transfer failed, the rate is 0 and no range of
        // true rates is offered; the random phases made no transfer at all.
        SentenceCase{"NotOpenedWrite",
                     MakeRun(8192, 128, Ran(0, 128, 3), Ran(0, 0, 1), Ran(0, 128, 2),
                             Ran(0, 0, 1), false),
                     kWriteRate,
                     {kNotOpened, "128 回中 128 回の転送が失敗し", "= 0 バイトを転送"},
                     {"正確な時計なら"}},
        // Why it could not be opened, and nothing about short phases: more repeats would not help.
        SentenceCase{"NotOpenedSaysWhyAndGivesNoAdviceOnShortPhases",
                     [] {
                       Measured run = MakeRun(8192, 128, Ran(0, 128, 3), Ran(0, 0, 1),
                                              Ran(0, 128, 2), Ran(0, 0, 1), false);
                       run.details.openError = sys::ERROR_SHARING_VIOLATION;
                       return run;
                     }(),
                     kWriteRate,
                     {"作業ファイルを開けませんでした（他のプログラムが使用中）。"},
                     {kShort, "回数やブロックサイズを増やすと"}},
        SentenceCase{"NotOpenedRandomRead",
                     MakeRun(8192, 128, Ran(0, 128, 3), Ran(0, 0, 1), Ran(0, 128, 2),
                             Ran(0, 0, 1), false),
                     kRandReadRate,
                     {"シーケンシャル読込で成功した転送がなかったため、ランダム読込は行っていません。"},
                     {kFailed, "正確な時計なら"}},
        // Random access not asked for.
        SentenceCase{"NoRandomAccess",
                     OneWrite(8192, 128, 9),
                     kRandWriteRate,
                     {"ランダムアクセスを指定しなかったため、ランダム書込は行っていません (0 と表示)。"},
                     {"ティック"}},
        // What the sequential phases' times hold besides the transfers.
        SentenceCase{"ReadTimeHoldsReopen",
                     OneWrite(8192, 128, 9),
                     kReadRate,
                     {"読込時間にはファイルを閉じて開き直す時間も含まれます。"},
                     {"作業ファイルを開く時間"}},
        SentenceCase{"RandomTimeHoldsNothingElse",
                     MakeRun(8192, 128, Ran(128, 128, 9), Ran(128, 128, 9), Ran(128, 128, 9),
                             Ran(128, 128, 9)),
                     kRandWriteRate,
                     {},
                     {"時間も含まれます"}},
        // The write-through fallback, where O_DIRECT was refused.
        SentenceCase{"Fallback",
                     MakeRun(8192, 128, Ran(128, 128, 900), kNotRun, Ran(128, 128, 900), kNotRun,
                             true, true),
                     kReadTime,
                     {kFallback},
                     {}},
        // A decimal comma, as the report lines use it: the group mark then is a point.
        SentenceCase{"DecimalComma",
                     OneWrite(8192, 128, 9),
                     kWriteRate,
                     {"1.048.576 バイトを転送", "111,1〜142,9 MB/秒"},
                     {"111.1"},
                     ','}),
    [](const testing::TestParamInfo<SentenceCase>& info) { return info.param.name; });

// A worker without a record of its phases (none ran) gets no tooltip rather than a wrong one.
TEST(ResultExplanations, NoDetailsNoTooltipOnSequentialLines) {
  const auto texts = Explain(MakeRun(8192, 128, kNotRun, kNotRun, kNotRun, kNotRun));
  for (const std::size_t line : {kWriteTime, kReadTime, kWriteRate, kReadRate}) {
    EXPECT_EQ(texts[line], "") << "line " << line + 1;
  }
}

}  // namespace
