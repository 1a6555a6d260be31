// Before a sustained write starts, what it will write at most and how long that may take: the
// default write (until its speed has settled) first writes a few seconds on the same drive with the
// same requests, and its length is reckoned from that trial's rate; a size, share or time limit
// needs no trial. The window and the terminal both ask from here before they start.
#pragma once

#include <cstdint>
#include <optional>

#include "drives/drive_space.h"
#include "run/sustained_session.h"

namespace run {

// The trial: a few seconds, a gigabyte at most.
inline constexpr std::int64_t kSustainedTrialNs = 3'000'000'000;
inline constexpr std::int64_t kSustainedTrialBytes = std::int64_t{1} << 30;

// A point every 256 MiB on a long write, finer on a short one (at least some forty points), and
// never less than a block. `sizeLimit`: the write's size limit, if it has one.
std::int64_t SustainedPointBytes(std::int32_t blockSize, std::optional<std::int64_t> sizeLimit);

// The trial of `order`: the same drive, file and requests, its limits the trial's, no recovery.
SustainedOrder SustainedTrialOrder(const SustainedOrder& order);

// The rate a trial saw; none where it wrote nothing or was given up on.
std::optional<double> SustainedTrialRate(const SustainedSessionEnd& trial);

struct SustainedPlan {
  // The most the write will hold: its cap on the space known, else its size limit; 0 where
  // neither is known (a drive whose space may not be asked, without a size).
  std::int64_t bytes = 0;
  // How long writing that much takes at the trial's rate, where there was one and the most is
  // known.
  std::optional<std::int64_t> ms;
};

SustainedPlan PlanSustainedWrite(const SustainedOrder& order,
                                 const std::optional<drives::DriveSpace>& space,
                                 std::optional<double> trialBytesPerSecond);

}  // namespace run
