// The cliff of a phase, and heat that slowed it, judged on synthetic series: noise, steps, ramps,
// swings and short phases.
#include "run/speed_cliff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "run/drive_heat.h"
#include "run/speed_recorder.h"

namespace {

using run::PhaseSpeed;
using run::SpeedCliff;

// A phase sampled every `step` seconds for `seconds`, its rate at t given by `rate`, with
// multiplicative Gaussian noise of the given relative spread; thinned as the sampler thins.
PhaseSpeed Series(double seconds, const std::function<double(double)>& rate, double noise,
                  double step = 0.1, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::normal_distribution<double> spread(0, noise);
  run::ThinnedSteps steps;
  for (double t = step; t <= seconds + 1e-9; t += step) {
    const double value = std::max(0.0, rate(t - step / 2) * (1 + spread(random)));
    steps.Add(t, value * step);
  }
  return {engine::WorkerPhase::Write, 0, steps.Points()};
}

std::function<double(double)> Step(double fast, double slow, double at) {
  return [=](double t) { return t < at ? fast : slow; };
}

struct CliffCase {
  std::string name;
  PhaseSpeed phase;
  // The cliff expected: at about `seconds`, with these rates (each within 10 %); none for no cliff.
  std::optional<SpeedCliff> expected;
};

void PrintTo(const CliffCase& cliffCase, std::ostream* out) { *out << cliffCase.name; }

class SpeedCliffTest : public ::testing::TestWithParam<CliffCase> {};

TEST_P(SpeedCliffTest, FindsTheCliffOnlyWhereThereIsOne) {
  const CliffCase& cliffCase = GetParam();
  const std::optional<SpeedCliff> cliff = run::FindSpeedCliff(cliffCase.phase);
  if (!cliffCase.expected) {
    EXPECT_FALSE(cliff) << "a cliff at " << cliff->seconds << " s: " << cliff->mbPerSecondBefore
                        << " -> " << cliff->mbPerSecondAfter;
    return;
  }
  ASSERT_TRUE(cliff);
  const SpeedCliff& expected = *cliffCase.expected;
  const double slice = cliffCase.phase.Seconds() / static_cast<double>(cliffCase.phase.points.size());
  EXPECT_NEAR(cliff->seconds, expected.seconds, std::max(0.2, 2 * slice));
  EXPECT_NEAR(cliff->mbPerSecondBefore, expected.mbPerSecondBefore,
              0.1 * expected.mbPerSecondBefore);
  EXPECT_NEAR(cliff->mbPerSecondAfter, expected.mbPerSecondAfter, 0.1 * expected.mbPerSecondAfter);
  EXPECT_NEAR(cliff->megabytesBefore, expected.megabytesBefore, 0.1 * expected.megabytesBefore);
}

// 3.2 GiB at 480 MB/s, then 95 MB/s.
constexpr double kCacheMB = 3.2 * 1024;
constexpr double kCacheSeconds = kCacheMB / 480;

INSTANTIATE_TEST_SUITE_P(
    Series, SpeedCliffTest,
    ::testing::Values(
        CliffCase{"SteadyWithNoise", Series(60, Step(300, 300, 0), 0.05), std::nullopt},
        CliffCase{"SteadyWithMuchNoise", Series(60, Step(300, 300, 0), 0.3), std::nullopt},
        // A flash drive swinging between 400 and 50 MB/s every two seconds.
        CliffCase{"Swinging",
                  Series(60, [](double t) { return std::fmod(t, 4) < 2 ? 400 : 50; }, 0.05),
                  std::nullopt},
        CliffCase{"CleanStep", Series(40, Step(480, 95, kCacheSeconds), 0),
                  SpeedCliff{kCacheSeconds, kCacheMB, 480, 95}},
        CliffCase{"NoisyStep", Series(40, Step(480, 95, kCacheSeconds), 0.15),
                  SpeedCliff{kCacheSeconds, kCacheMB, 480, 95}},
        // The cache is a small part of a long phase: 64 GiB, thinned to under 2 000 points.
        CliffCase{"StepEarlyInALongPhase",
                  Series(kCacheSeconds + (65536 - kCacheMB) / 95, Step(480, 95, kCacheSeconds), 0.05),
                  SpeedCliff{kCacheSeconds, kCacheMB, 480, 95}},
        // The fall itself takes a second.
        CliffCase{"StepOverASecond",
                  Series(30,
                         [](double t) {
                           return t < 5 ? 400 : t < 6 ? 400 - 300 * (t - 5) : 100;
                         },
                         0.05),
                  SpeedCliff{5.5, 5.5 * 400 - 0.5 * 150 * 0.5, 400, 100}},
        // The file took 0.7 s to open (a FUSE drive on a busy machine): nothing moved then.
        CliffCase{"StepAfterASlowOpen",
                  Series(10, [](double t) { return t < 0.7 ? 0 : t < 2.7 ? 30 : 6; }, 0),
                  SpeedCliff{2.7, 60, 30, 6}},
        CliffCase{"Ramp", Series(60, [](double t) { return 400 - 5 * t; }, 0.03), std::nullopt},
        CliffCase{"SmallDrop", Series(40, Step(500, 400, 10), 0.02), std::nullopt},
        CliffCase{"StepUp", Series(40, Step(95, 480, 10), 0.05), std::nullopt},
        // Slower for a while in the middle, then back up: it did not settle lower.
        CliffCase{"Recovers",
                  Series(40, [](double t) { return t < 10 || t > 30 ? 480 : 95; }, 0.05),
                  std::nullopt},
        CliffCase{"ShortPhase", Series(3, Step(480, 95, 1.5), 0), std::nullopt},
        CliffCase{"FirstPartTooShort", Series(30, Step(480, 95, 0.5), 0), std::nullopt},
        CliffCase{"Empty", PhaseSpeed{}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Heat: the readings go from cool to hot in the middle of a phase.
struct HeatCase {
  std::string name;
  std::optional<double> warning;
  std::optional<double> critical;
  double hottest;
  double hotRate;  // the phase's rate once hot (it runs at 400 before)
  bool near;
  bool over;
  bool slowdown;
};

void PrintTo(const HeatCase& heat, std::ostream* out) { *out << heat.name; }

class DriveHeatTest : public ::testing::TestWithParam<HeatCase> {};

TEST_P(DriveHeatTest, JudgesNearnessAndSlowdown) {
  const HeatCase& heat = GetParam();
  run::RowSpeed speed;
  speed.phases.push_back(Series(20, Step(400, heat.hotRate, 10), 0.02));
  run::DiskTemperature temperature;
  temperature.warningCelsius = heat.warning;
  temperature.criticalCelsius = heat.critical;
  for (double t = 0; t < 20; t += 1) {
    const double celsius = t < 10 ? 50 : heat.hottest;
    temperature.readings.push_back({t, celsius});
    temperature.highest = std::max(temperature.highest.value_or(celsius), celsius);
  }
  speed.temperature = temperature;
  const std::optional<run::DriveHeat> judged = run::JudgeDriveHeat(speed);
  ASSERT_TRUE(judged);
  EXPECT_EQ(judged->nearThreshold, heat.near);
  EXPECT_EQ(judged->overThreshold, heat.over);
  ASSERT_EQ(judged->slowdowns.size(), heat.slowdown ? 1u : 0u);
  if (heat.slowdown) {
    EXPECT_NEAR(judged->slowdowns[0].mbPerSecondCool, 400, 20);
    EXPECT_NEAR(judged->slowdowns[0].mbPerSecondHot, heat.hotRate, heat.hotRate * 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveHeatTest,
    ::testing::Values(HeatCase{"Cool", 70, 80, 55, 150, false, false, false},
                      HeatCase{"NearAndSlow", 70, 80, 67, 150, true, false, true},
                      HeatCase{"NearButAsFast", 70, 80, 67, 390, true, false, false},
                      HeatCase{"OverAndSlow", 70, 80, 73, 150, true, true, true},
                      // Only a critical threshold: judged against that.
                      HeatCase{"CriticalOnly", std::nullopt, 80, 76, 150, true, false, true},
                      HeatCase{"NoThreshold", std::nullopt, std::nullopt, 90, 150, false, false,
                               false}),
    [](const auto& info) { return info.param.name; });

TEST(DriveHeatTest, NoTemperatureNoJudgement) {
  run::RowSpeed speed;
  speed.phases.push_back(Series(20, Step(400, 400, 0), 0));
  EXPECT_FALSE(run::JudgeDriveHeat(speed));
}

}  // namespace
