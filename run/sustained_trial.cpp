/*
 * Sizes a sustained write before it starts. SustainedTrialOrder turns an order into a short trial
 * capped by time and bytes and drops its recovery. SustainedTrialRate reads bytes over time from
 * the trial's end, and PlanSustainedWrite combines the write's byte cap with that rate into an
 * expected duration. SustainedPointBytes picks the spacing of the series' points.
 */
#include "run/sustained_trial.h"

#include <algorithm>

namespace run {

std::int64_t SustainedPointBytes(std::int32_t blockSize, std::optional<std::int64_t> sizeLimit) {
  constexpr std::int64_t kLongPoint = std::int64_t{256} << 20;
  const std::int64_t size = sizeLimit.value_or(0);
  // A 1 GiB size limit gives 1,073,741,824 / 40 = 26,843,545 bytes per point, and no limit gives
  // 256 MiB; either is raised to one block if smaller.
  return std::max<std::int64_t>(
      blockSize, std::min<std::int64_t>(kLongPoint, size > 0 ? size / 40 : kLongPoint));
}

SustainedOrder SustainedTrialOrder(const SustainedOrder& order) {
  SustainedOrder trial = order;
  trial.trial = true;
  trial.recovery.reset();
  trial.settings.limit.nanoseconds = kSustainedTrialNs;
  // At least one block, so the trial can write even when a block exceeds the trial's bytes.
  trial.settings.limit.bytes =
      std::max<std::int64_t>(kSustainedTrialBytes, trial.settings.blockSize);
  return trial;
}

std::optional<double> SustainedTrialRate(const SustainedSessionEnd& trial) {
  // A given-up trial gives no rate even though it kept points.
  if (trial.givenUp || trial.outcome.Nanoseconds() <= 0) return std::nullopt;
  return static_cast<double>(trial.outcome.Bytes()) * 1e9 /
         static_cast<double>(trial.outcome.Nanoseconds());
}

SustainedPlan PlanSustainedWrite(const SustainedOrder& order,
                                 const std::optional<drives::DriveSpace>& space,
                                 std::optional<double> trialBytesPerSecond) {
  SustainedPlan plan;
  plan.bytes = space ? engine::SustainedCapBytes(
                           order.settings.limit, static_cast<std::int64_t>(space->freeBytes),
                           static_cast<std::int64_t>(space->totalBytes), order.settings.blockSize)
                     : order.settings.limit.bytes.value_or(0);
  // Where the most it writes is not known, neither is how long that takes.
  if (plan.bytes > 0 && trialBytesPerSecond && *trialBytesPerSecond > 0) {
    // 100,000,000,000 bytes at 500,000,000 bytes per second gives 200,000 ms.
    plan.ms =
        static_cast<std::int64_t>(static_cast<double>(plan.bytes) / *trialBytesPerSecond * 1000);
  }
  return plan;
}

}  // namespace run
