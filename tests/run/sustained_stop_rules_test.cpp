// When a sustained write has seen enough, judged live as its points come.
#include "run/sustained_stop_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// The fill of a throttled loop device (100 MiB/s, then 25 after 384 MiB as the device counts),
// as its writer made the points, then the slow rate held on.
std::vector<engine::SustainedPoint> ThrottledFill() {
  std::vector<engine::SustainedPoint> points = {
      {18874368, 109492919},   {38797312, 311600233},   {57671680, 508625221},
      {74448896, 707710541},   {94371840, 812069387},   {112197632, 1011585829},
      {134217728, 1274570924}, {155189248, 1413078478}, {174063616, 1611527389},
      {190840832, 1808486687}, {207618048, 1910549593}, {224395264, 2124648177},
      {241172480, 2241054600}, {257949696, 2426939370}, {274726912, 2625286173},
      {291504128, 2738984095}, {308281344, 2921238963}, {325058560, 3041704891},
      {341835776, 3227810449}, {358612992, 3422123273}, {375390208, 3542387983},
      {392167424, 3724430165}, {408944640, 3843971534}, {425721856, 4746763012},
      {442499072, 5354604949}};
  while (points.size() < 40) {
    points.push_back({points.back().bytes + 16 * kMiB,
                      points.back().nanoseconds + 16 * kMiB * 1'000'000'000 / (25 * kMiB)});
  }
  return points;
}

// Where the judge ended the write, and the first fall of what it had seen then.
struct Judged {
  std::size_t points = 0;
  std::optional<std::int64_t> fall;
};

Judged JudgeAsItComes(run::LiveLevelJudge judge, const std::vector<engine::SustainedPoint>& all) {
  std::vector<engine::SustainedPoint> seen;
  for (const engine::SustainedPoint& point : all) {
    seen.push_back(point);
    if (judge.Enough(seen)) return {seen.size(), run::FindSustainedLevels(seen).FirstFallBytes()};
  }
  return {all.size(), std::nullopt};
}

// The first slow points are too few for a level of their own: a judge that took the first fall
// it found took one cut early in the fast part, and the recovery measured against it.
TEST(LiveLevelJudge, TakesAFallOnlyWhereItHolds) {
  const std::vector<engine::SustainedPoint> fill = ThrottledFill();
  const Judged judged =
      JudgeAsItComes(run::LiveLevelJudge(run::LiveLevelJudge::Until::FirstFall), fill);
  ASSERT_TRUE(judged.fall) << "never said enough";
  EXPECT_LT(judged.points, fill.size());
  // The writer had written 390 MiB when the rate fell, within the point that holds the change.
  EXPECT_NEAR(static_cast<double>(*judged.fall), 390.0 * kMiB, 0.02 * 390 * kMiB + 16 * kMiB);
}

TEST(LiveLevelJudge, SteadyAfterAFallEndsOnlyOnceTheSlowLevelHasLasted) {
  const run::SteadyRule rule{64 * kMiB, 1000};
  const Judged judged = JudgeAsItComes(
      run::LiveLevelJudge(run::LiveLevelJudge::Until::SteadyAfterFall, rule), ThrottledFill());
  ASSERT_TRUE(judged.fall) << "never said enough";
  EXPECT_NEAR(static_cast<double>(*judged.fall), 390.0 * kMiB, 0.02 * 390 * kMiB + 16 * kMiB);
  const std::vector<engine::SustainedPoint> fill = ThrottledFill();
  const std::vector<engine::SustainedPoint> seen(fill.begin(),
                                                 fill.begin() + static_cast<long>(judged.points));
  EXPECT_GE(seen.back().bytes - *judged.fall, rule.bytes);
}

}  // namespace
