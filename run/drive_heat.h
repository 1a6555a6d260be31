// Whether a row's disk ran hot: it came within a few degrees of its sensor's threshold, or a
// phase ran markedly slower while the disk was hot than while it was not (as a drive that throttles
// itself does). Pure, on what the speed sampler recorded.
#pragma once

#include <optional>

#include "run/speed_series.h"
#include "run/speed_verdicts.h"

namespace run {

// How near its threshold a disk counts as hot.
inline constexpr double kHotMarginCelsius = 5;

// None where the row has no temperature.
std::optional<DriveHeat> JudgeDriveHeat(const RowSpeed& speed);

}  // namespace run
