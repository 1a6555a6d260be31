// When a sustained write has seen enough, judged live as its points come.
#include "run/sustained_stop_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Series a throttled loop device's writer made (100 MiB/s, then 25 after so many bytes as the
// device counts), then the slow rate held on.
std::vector<engine::SustainedPoint> HeldOn(std::vector<engine::SustainedPoint> points) {
  while (points.size() < 40) {
    points.push_back({points.back().bytes + 16 * kMiB,
                      points.back().nanoseconds + 16 * kMiB * 1'000'000'000 / (25 * kMiB)});
  }
  return points;
}

struct FallCase {
  const char* name;
  std::vector<engine::SustainedPoint> points;
  std::int64_t fallBytes;  // where the writer had written that much when the rate fell
};

std::vector<FallCase> FallCases() {
  return {
      {"a fill", HeldOn({{18874368, 109492919},   {38797312, 311600233},   {57671680, 508625221},
                         {74448896, 707710541},   {94371840, 812069387},   {112197632, 1011585829},
                         {134217728, 1274570924}, {155189248, 1413078478}, {174063616, 1611527389},
                         {190840832, 1808486687}, {207618048, 1910549593}, {224395264, 2124648177},
                         {241172480, 2241054600}, {257949696, 2426939370}, {274726912, 2625286173},
                         {291504128, 2738984095}, {308281344, 2921238963}, {325058560, 3041704891},
                         {341835776, 3227810449}, {358612992, 3422123273}, {375390208, 3542387983},
                         {392167424, 3724430165}, {408944640, 3843971534}, {425721856, 4746763012},
                         {442499072, 5354604949}}),
       408944640},
      // Under a sanitizer beside a build: the slow points came slowly enough for two judgements
      // to cut the fast part at one place.
      {"a recovery's second write",
       HeldOn({{16777216, 128558477},   {33554432, 315612056},   {50331648, 434207899},
               {71303168, 611959389},   {88080384, 825667728},   {104857600, 941125648},
               {124780544, 1112351376}, {141557760, 1311081584}, {158334976, 1509744250},
               {177209344, 1620220993}, {193986560, 1818396770}, {210763776, 2011227691},
               {227540992, 2121305588}, {244318208, 2318426297}, {262144000, 2426681503},
               {278921216, 2610683960}, {295698432, 2810269978}, {313524224, 3433996227},
               {330301440, 4153608170}, {347078656, 4753746513}}),
       295698432},
  };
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

// The first slow points are too few for a level of their own: the cut lands in the fast part,
// where the rest is long enough. A judge that took that fall ended the write early, and the
// recovery measured against it.
TEST(LiveLevelJudge, TakesAFallOnlyWhereItHolds) {
  for (const FallCase& c : FallCases()) {
    for (const auto until :
         {run::LiveLevelJudge::Until::FirstFall, run::LiveLevelJudge::Until::SteadyAfterFall}) {
      const run::SteadyRule rule{64 * kMiB, 1000};
      const Judged judged = JudgeAsItComes(run::LiveLevelJudge(until, rule), c.points);
      const bool steady = until == run::LiveLevelJudge::Until::SteadyAfterFall;
      ASSERT_TRUE(judged.fall) << c.name << ": never said enough";
      EXPECT_LT(judged.points, c.points.size()) << c.name;
      const auto at = static_cast<double>(c.fallBytes);
      EXPECT_NEAR(static_cast<double>(*judged.fall), at, 0.02 * at + 16 * kMiB)
          << c.name << (steady ? ", steady" : ", first fall");
      if (steady) {
        EXPECT_GE(c.points[judged.points - 1].bytes - *judged.fall, rule.bytes) << c.name;
      }
    }
  }
}

}  // namespace
