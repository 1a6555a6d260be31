// A sustained write's levels, read off synthetic series made as the writer makes its points: a
// point every so many bytes, each after the time the drive took for them.
#include "run/sustained_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kGB = 1e9;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Points every `step` bytes up to `total`, the drive writing at rate(bytes written) bytes a second
// give or take `noise` (relative, Gaussian, in the time each point takes).
std::vector<engine::SustainedPoint> Series(double total, const std::function<double(double)>& rate,
                                           double noise = 0, std::int64_t step = 256 * kMiB) {
  std::mt19937 random(11);
  std::normal_distribution<double> spread(0, noise);
  std::vector<engine::SustainedPoint> points;
  double seconds = 0;
  for (std::int64_t bytes = step; static_cast<double>(bytes) <= total; bytes += step) {
    // The time each MiB of the point took at its own rate, so a point that holds a change holds
    // both rates; the noise is in the whole point's time, so the drive's own rate is its average.
    double pointSeconds = 0;
    for (std::int64_t at = bytes - step; at < bytes; at += kMiB) {
      pointSeconds += static_cast<double>(kMiB) / rate(static_cast<double>(at));
    }
    seconds += pointSeconds * std::max(0.2, 1 + spread(random));
    points.push_back({bytes, static_cast<std::int64_t>(seconds * 1e9)});
  }
  return points;
}

// The series with a last point of `bytes` more in `nanoseconds`: the writer's last point holds what
// was left, which may be a few requests that completed a moment after the point before (a
// throttled device lets them through in bursts).
std::vector<engine::SustainedPoint> WithSliver(std::vector<engine::SustainedPoint> points,
                                               std::int64_t bytes, std::int64_t nanoseconds) {
  points.push_back({points.back().bytes + bytes, points.back().nanoseconds + nanoseconds});
  return points;
}

// Points of 16 MiB each, written at these rates (MiB a second) in turn.
std::vector<engine::SustainedPoint> MeasuredSeries(const std::vector<double>& mibPerSecond) {
  std::vector<engine::SustainedPoint> points;
  double seconds = 0;
  for (const double rate : mibPerSecond) {
    seconds += 16 / rate;
    points.push_back({static_cast<std::int64_t>(points.size() + 1) * 16 * kMiB,
                      static_cast<std::int64_t>(seconds * 1e9)});
  }
  return points;
}

// Rates (bytes a second) by where they begin (bytes written).
std::function<double(double)> Steps(std::vector<std::pair<double, double>> steps) {
  return [steps](double bytes) {
    double rate = steps.front().second;
    for (const auto& [from, value] : steps) {
      if (bytes >= from) rate = value;
    }
    return rate;
  };
}

struct Expected {
  double fromBytes;
  double bytesPerSecond;
};

struct LevelsCase {
  std::string name;
  std::vector<engine::SustainedPoint> points;
  std::vector<Expected> levels;  // each within 3 %
  // How far a level may begin from where it is expected besides: a measured series' change lies
  // somewhere within the point that holds both rates.
  double fromSlack = 0;
};

void PrintTo(const LevelsCase& c, std::ostream* out) { *out << c.name; }

class SustainedLevelsTest : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(SustainedLevelsTest, FindsEachLevelWhereItBegins) {
  const LevelsCase& c = GetParam();
  const run::SustainedLevels found = run::FindSustainedLevels(c.points);
  std::string seen;
  for (const run::SustainedLevel& level : found.levels) {
    seen += " [" + std::to_string(level.fromBytes / kGB) + " GB, " +
            std::to_string(level.bytesPerSecond / 1e6) + " MB/s]";
  }
  ASSERT_EQ(found.levels.size(), c.levels.size()) << seen;
  for (std::size_t i = 0; i < c.levels.size(); ++i) {
    const run::SustainedLevel& level = found.levels[i];
    EXPECT_NEAR(static_cast<double>(level.fromBytes), c.levels[i].fromBytes,
                0.03 * std::max(c.levels[i].fromBytes, static_cast<double>(found.bytes) / 100) +
                    c.fromSlack)
        << "level " << i << seen;
    EXPECT_NEAR(level.bytesPerSecond, c.levels[i].bytesPerSecond, 0.03 * c.levels[i].bytesPerSecond)
        << "level " << i << seen;
    // The levels cover the write, one after the other.
    EXPECT_EQ(level.toBytes,
              i + 1 < found.levels.size() ? found.levels[i + 1].fromBytes : found.bytes)
        << "level " << i;
  }
  EXPECT_NEAR(found.averageBytesPerSecond, static_cast<double>(found.bytes) / found.seconds, 1);
  const std::optional<std::int64_t> fall = found.FirstFallBytes();
  EXPECT_EQ(fall.has_value(),
            c.levels.size() > 1 && c.levels[1].bytesPerSecond < c.levels[0].bytesPerSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Series, SustainedLevelsTest,
    ::testing::Values(
        LevelsCase{"one fall",
                   Series(80 * kGB, Steps({{0, 3150e6}, {24.3 * kGB, 980e6}}), 0.03),
                   {{0, 3150e6}, {24.3 * kGB, 980e6}}},
        LevelsCase{
            "two falls",
            Series(100 * kGB, Steps({{0, 3150e6}, {24.3 * kGB, 980e6}, {58 * kGB, 410e6}}), 0.03),
            {{0, 3150e6}, {24.3 * kGB, 980e6}, {58 * kGB, 410e6}}},
        // Over all three levels a line does nearly as well as any two of them: each cut is judged
        // between the two levels beside it.
        LevelsCase{"two falls, the last short",
                   Series(448 * kMiB, Steps({{0, 100e6}, {256 * kMiB, 40e6}, {384 * kMiB, 16e6}}),
                          0.05, 16 * kMiB),
                   {{0, 100e6}, {256 * kMiB, 40e6}, {384 * kMiB, 16e6}}},
        // As a device's throttle falls: part way through a point, so that point holds both rates
        // and lies on either side of the cut; a short level must not take its rate from it.
        LevelsCase{"two falls within a point, the last short",
                   Series(448 * kMiB, Steps({{0, 100e6}, {263 * kMiB, 40e6}, {391 * kMiB, 16e6}}),
                          0.02, 16 * kMiB),
                   {{0, 100e6}, {263 * kMiB, 40e6}, {391 * kMiB, 16e6}}},
        // A sliver's rate is no drive's: its few requests are the point before's.
        LevelsCase{
            "one fall, then a sliver in a moment",
            WithSliver(Series(384 * kMiB, Steps({{0, 100e6}, {256 * kMiB, 25e6}}), 0.02, 16 * kMiB),
                       2 * kMiB, 20'000),
            {{0, 100e6}, {256 * kMiB, 25e6}}},
        // Two series a loop device wrote under a throttle of 100, then 40, then 16 MiB/s, on a
        // loaded machine: its fast part's points took 80 and 125 MiB/s in turn (the throttle's
        // slices against the points), a burst came first, and a line through the fast and the
        // middle level left little more than those swings did. Their rates are as their points
        // show them: the last level 15.3 MiB/s, a fast part slowed by the load 95.
        LevelsCase{"two falls, a throttle's swinging fast part",
                   MeasuredSeries({143, 77, 173, 89, 80, 121, 84, 129, 82, 96, 121, 85, 128, 83,
                                   91,  74, 69,  40, 39, 40,  39, 39,  39, 31, 15,  16, 15,  15}),
                   {{0, 100 * kMiB}, {16 * 16 * kMiB, 40 * kMiB}, {24 * 16 * kMiB, 15.3 * kMiB}},
                   16 * kMiB},
        LevelsCase{"two falls, a throttle's fast part slower at its end",
                   MeasuredSeries({174, 91, 100, 93, 76, 117, 102, 88, 127, 81, 93, 133, 87, 85,
                                   61,  71, 40,  39, 40, 40,  39,  39, 31,  15, 15, 16,  16}),
                   {{0, 95 * kMiB}, {16 * 16 * kMiB, 40 * kMiB}, {23 * 16 * kMiB, 15.3 * kMiB}},
                   16 * kMiB},
        LevelsCase{"two falls, a burst first",
                   MeasuredSeries({251, 101, 96, 83, 152, 63, 125, 86, 126, 85, 92, 125, 87, 126,
                                   84,  37,  40, 39, 40,  40, 39,  40, 42,  15, 15, 16,  15}),
                   {{0, 100 * kMiB}, {15 * 16 * kMiB, 40 * kMiB}, {23 * 16 * kMiB, 15.3 * kMiB}},
                   16 * kMiB},
        LevelsCase{"no fall", Series(40 * kGB, Steps({{0, 520e6}}), 0.03), {{0, 520e6}}},
        LevelsCase{
            "no fall, much noise", Series(40 * kGB, Steps({{0, 520e6}}), 0.25), {{0, 520e6}}},
        LevelsCase{"a steady decline is no level",
                   Series(
                       40 * kGB, [](double bytes) { return 200e6 - 2.5e6 * bytes / kGB; }, 0.02),
                   {{0, 143e6}}},
        LevelsCase{
            "a moment's stall is no level",
            Series(40 * kGB, Steps({{0, 500e6}, {20 * kGB, 50e6}, {20.3 * kGB, 500e6}}), 0.02),
            {{0, 466e6}}},
        LevelsCase{
            "it comes back",
            Series(60 * kGB, Steps({{0, 900e6}, {10 * kGB, 300e6}, {30 * kGB, 900e6}}), 0.03),
            {{0, 900e6}, {10 * kGB, 300e6}, {30 * kGB, 900e6}}},
        LevelsCase{"a small stick that falls",
                   Series(2 * kGB, Steps({{0, 30e6}, {0.5 * kGB, 8e6}}), 0.05, 16 * kMiB),
                   {{0, 30e6}, {0.5 * kGB, 8e6}}}));

TEST(SustainedLevels, TheWorstWindowIsTheSlowestPercentWritten) {
  // 40 GB at 500 MB/s, but for 0.4 GB (1 % of it) at 50 MB/s.
  const std::vector<engine::SustainedPoint> points =
      Series(40 * kGB, Steps({{0, 500e6}, {20 * kGB, 50e6}, {20 * kGB + 400 * kMiB, 500e6}}), 0,
             16 * kMiB);
  const run::SustainedLevels found = run::FindSustainedLevels(points);
  ASSERT_TRUE(found.worstWindow);
  EXPECT_NEAR(found.worstWindow->bytesPerSecond, 50e6, 0.03 * 50e6);
  EXPECT_NEAR(static_cast<double>(found.worstWindow->fromBytes), 20 * kGB, 32 * kMiB);
  EXPECT_GE(found.worstWindow->toBytes - found.worstWindow->fromBytes, found.bytes / 100);
}

TEST(SustainedLevels, NothingWrittenHasNoLevel) {
  const run::SustainedLevels found = run::FindSustainedLevels({});
  EXPECT_TRUE(found.levels.empty());
  EXPECT_FALSE(found.worstWindow);
  EXPECT_EQ(found.averageBytesPerSecond, 0);
}

}  // namespace
