// What a row's speed over time says, worked out once from its series (JudgeSpeed) and kept with
// them: where the write fell off a cliff (FindSpeedCliff), and whether the disk ran hot
// (JudgeDriveHeat). The texts that say it are wording's.
#pragma once

#include <optional>
#include <vector>

#include "engine/phase_plan.h"

namespace run {

struct RowSpeed;

struct SpeedCliff {
  double seconds = 0;            // where the phase slowed down, from its start
  double megabytesBefore = 0;    // MB moved until then
  double mbPerSecondBefore = 0;  // the first part's average
  double mbPerSecondAfter = 0;   // the rest's average
};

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

struct SpeedVerdicts {
  // The write's cliff: where a drive's fast cache filled.
  std::optional<SpeedCliff> writeCliff;
  // None where the row has no temperature.
  std::optional<DriveHeat> heat;
};

// What `speed` says.
SpeedVerdicts JudgeSpeed(const RowSpeed& speed);

}  // namespace run
