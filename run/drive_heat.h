// Whether a row's disk ran hot: it came within a few degrees of its sensor's threshold, or a
// phase ran markedly slower while the disk was hot than while it was not (as a drive that throttles
// itself does). Pure, on what the speed sampler recorded.
#pragma once

#include <optional>
#include <vector>

#include "engine/phase_plan.h"
#include "run/speed_series.h"

namespace run {

// How near its threshold a disk counts as hot.
inline constexpr double kHotMarginCelsius = 5;

struct HotSlowdown {
  engine::WorkerPhase phase = engine::WorkerPhase::Write;
  double hotFromCelsius = 0;  // hot meant this or more
  double mbPerSecondCool = 0;  // the phase's rate while the disk was not hot
  double mbPerSecondHot = 0;   // and while it was
};

struct DriveHeat {
  // The threshold judged against: the sensor's warning threshold, else its critical one.
  std::optional<double> thresholdCelsius;
  std::optional<double> highestCelsius;
  // The highest reading came within kHotMarginCelsius of the threshold, or passed it.
  bool nearThreshold = false;
  bool overThreshold = false;
  // Phases whose rate fell while hot: at least a third lower, over 2 s or more on either side.
  std::vector<HotSlowdown> slowdowns;
};

// None where the row has no temperature.
std::optional<DriveHeat> JudgeDriveHeat(const RowSpeed& speed);

}  // namespace run
