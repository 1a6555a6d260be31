// The benches' verdicts: a goal is judged on the quartiles of the rounds, never on the median
// alone, so rounds that scatter across the goal say "within noise" instead of "ok" or "over".
#include "bench/bench_stats.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(BenchStatsTest, QuartilesFallBetweenTheRounds) {
  const bench::Series series{{4, 1, 3, 2}};
  EXPECT_DOUBLE_EQ(series.Median(), 2.5);
  EXPECT_DOUBLE_EQ(series.Quartiles().first, 1.75);
  EXPECT_DOUBLE_EQ(series.Quartiles().second, 3.25);
  const bench::Series one{{7}};
  EXPECT_DOUBLE_EQ(one.Quartiles().first, 7);
  EXPECT_DOUBLE_EQ(one.Quartiles().second, 7);
}

struct VerdictCase {
  const char* name;
  bench::Goal goal;
  std::vector<double> rounds;
  std::string verdict;
};

// Test names show the case's name, not its bytes.
void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

class VerdictTest : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, JudgesTheMiddleHalfOfTheRounds) {
  EXPECT_EQ(GetParam().goal.Verdict(bench::Series{GetParam().rounds}), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Goals, VerdictTest,
    testing::Values(
        VerdictCase{"AllUnderTheCeiling", bench::Goal::AtMost(1.01), {0.99, 1.0, 1.0, 1.005}, "ok"},
        // The worker-cost rounds that flipped between "over" and "ok": a median under the goal,
        // the rounds spread far across it.
        VerdictCase{"MedianUnderRoundsAcross",
                    bench::Goal::AtMost(1.01),
                    {0.88, 0.93, 0.97, 1.00, 1.04, 1.08, 1.11},
                    "within noise"},
        VerdictCase{"MedianOverRoundsAcross",
                    bench::Goal::AtMost(1.01),
                    {0.90, 0.99, 1.02, 1.05, 1.12},
                    "within noise"},
        VerdictCase{"AllOverTheCeiling", bench::Goal::AtMost(20), {22, 23, 27, 30}, "over"},
        VerdictCase{"OnlyTheTailOver", bench::Goal::AtMost(16), {8, 9, 10, 11, 40}, "ok"},
        VerdictCase{"AllOverTheFloor", bench::Goal::AtLeast(0.95), {0.96, 0.98, 1.1}, "ok"},
        VerdictCase{"AllUnderTheFloor", bench::Goal::AtLeast(0.95), {0.5, 0.6, 0.7}, "low"},
        VerdictCase{"InsideTheBand", bench::Goal::Between(0.97, 1.03), {0.98, 1.0, 1.02}, "ok"},
        VerdictCase{"AcrossTheBandsTop",
                    bench::Goal::Between(0.97, 1.03),
                    {1.0, 1.03, 1.06},
                    "within noise"},
        VerdictCase{"UnderTheBand", bench::Goal::Between(0.97, 1.03), {0.8, 0.85, 0.9}, "low"},
        VerdictCase{"OverTheBand", bench::Goal::Between(0.97, 1.03), {1.1, 1.2, 1.3}, "high"},
        // Two tools' ratio: the median in the band is not enough, the middle half must hold 1.
        VerdictCase{"MatchingHeldAroundOne",
                    bench::Goal::Matching(0.97, 1.03),
                    {0.96, 0.99, 1.01, 1.05},
                    "ok"},
        VerdictCase{"MatchingInTheBandButAllUnderOne",
                    bench::Goal::Matching(0.97, 1.03),
                    {0.975, 0.98, 0.985, 0.99},
                    "leans low"},
        VerdictCase{"MatchingInTheBandButAllOverOne",
                    bench::Goal::Matching(0.97, 1.03),
                    {1.01, 1.015, 1.02, 1.025},
                    "leans high"},
        // A device whose pace swings: the rounds hold 1 but scatter so far the median is out.
        VerdictCase{"MatchingScatteredAcrossOne",
                    bench::Goal::Matching(0.97, 1.03),
                    {0.8, 0.95, 1.1, 1.2, 1.3},
                    "within noise"},
        // The deep-queue engine's gap against fio before its requests went one by one.
        VerdictCase{"MatchingWhollyUnder",
                    bench::Goal::Matching(0.97, 1.03),
                    {0.827, 0.83, 0.836, 0.839},
                    "low"},
        VerdictCase{"MatchingWhollyOver",
                    bench::Goal::Matching(0.97, 1.03),
                    {1.10, 1.16, 1.2, 1.27},
                    "high"}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

}  // namespace
