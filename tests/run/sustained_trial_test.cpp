// What a sustained write says before it starts: the most it writes, from the drive's space where
// that is known and from its size limit where not, never more than the space that may be filled;
// how long that takes at a trial's rate; and the rate a trial saw.
#include "run/sustained_trial.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

struct PlanCase {
  std::string name;
  std::optional<std::int64_t> sizeLimit;
  std::optional<drives::DriveSpace> space;
  std::optional<double> trialRate;
  std::int64_t bytes;
  std::optional<std::int64_t> ms;
};

TEST(SustainedTrial, PlansFromTheSpaceKnownElseTheSize) {
  const drives::DriveSpace roomy{200 * kGiB, 100 * kGiB};
  // 10 GiB free of 20: 2 GiB must stay free (more than 5 % of 20).
  const drives::DriveSpace tight{20 * kGiB, 10 * kGiB};
  const std::vector<PlanCase> cases = {
      {"a size within the space", 4 * kGiB, roomy, std::nullopt, 4 * kGiB, std::nullopt},
      {"a size beyond what may be filled", 50 * kGiB, tight, std::nullopt, 8 * kGiB, std::nullopt},
      {"the default write: 80 % of the free space", std::nullopt, roomy, std::nullopt, 80 * kGiB,
       std::nullopt},
      {"a space not known: the size", 4 * kGiB, std::nullopt, std::nullopt, 4 * kGiB, std::nullopt},
      {"neither known: no time either", std::nullopt, std::nullopt, 1e9, 0, std::nullopt},
      {"a trial's rate: the time", 4 * kGiB, roomy, 4.0 * kGiB / 8, 4 * kGiB, 8000},
      {"a trial that saw no rate", 4 * kGiB, roomy, 0.0, 4 * kGiB, std::nullopt},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    run::SustainedOrder order;
    order.settings.limit.bytes = c.sizeLimit;
    const run::SustainedPlan plan = run::PlanSustainedWrite(order, c.space, c.trialRate);
    EXPECT_EQ(plan.bytes, c.bytes);
    EXPECT_EQ(plan.ms, c.ms);
  }
}

// A trial of the default write: the same drive, folder and requests, a few seconds or a gigabyte
// at most, no recovery after it, and said to be a trial (the history keeps none).
TEST(SustainedTrial, ATrialIsShortAndOnlyATrial) {
  run::SustainedOrder order;
  order.settings.folder = "/media/usb";
  order.settings.blockSize = 4 << 20;
  order.settings.depth = 16;
  order.recovery = run::RecoveryOrder{30'000};
  const run::SustainedOrder trial = run::SustainedTrialOrder(order);
  EXPECT_TRUE(trial.trial);
  EXPECT_FALSE(trial.recovery);
  EXPECT_FALSE(trial.UntilSteady());
  EXPECT_EQ(trial.settings.limit.bytes, run::kSustainedTrialBytes);
  EXPECT_EQ(trial.settings.limit.nanoseconds, run::kSustainedTrialNs);
  EXPECT_EQ(trial.settings.folder, order.settings.folder);
  EXPECT_EQ(trial.settings.blockSize, order.settings.blockSize);
  EXPECT_EQ(trial.settings.depth, order.settings.depth);
}

TEST(SustainedTrial, ItsRateIsWhatItWroteOverItsTime) {
  run::SustainedSessionEnd end;
  EXPECT_FALSE(run::SustainedTrialRate(end));  // nothing written
  end.outcome.points = {{kGiB / 2, 1'000'000'000}, {kGiB, 2'000'000'000}};
  EXPECT_DOUBLE_EQ(*run::SustainedTrialRate(end), static_cast<double>(kGiB) / 2);
  end.givenUp = true;
  EXPECT_FALSE(run::SustainedTrialRate(end));
}

}  // namespace
