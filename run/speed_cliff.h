// Where a phase ran markedly faster at first and then settled lower for the rest of it, as many
// drives write into a fast cache until it fills: the change point of a phase's series.
//
// The series is split in two where the two parts' squared error about their own averages
// (weighted by time) is least, each part being long enough to count. The split is a cliff only
// where all of these hold (CliffThresholds), so that the noise of a steady drive, a slow ramp, a
// drive that swings up and down, and a short phase say nothing:
//   - the phase lasted minPhaseSeconds and has minPoints points or more;
//   - each part lasts minPartSeconds and holds minPartPoints points or more;
//   - the first part's rate is at least minRatio times the second's;
//   - the difference is at least minSeparation times the spread within the parts (the root of
//     their squared error per second);
//   - two levels leave at most maxStepToLine times the squared error of a straight line through
//     the series, so a steady decline is no cliff;
//   - the second part stays low: its last quarter averages below the middle of the two levels.
#pragma once

#include <cstddef>
#include <optional>

#include "run/speed_series.h"

namespace run {

struct SpeedCliff {
  double seconds = 0;            // where the phase slowed down, from its start
  double megabytesBefore = 0;    // MB moved until then
  double mbPerSecondBefore = 0;  // the first part's average
  double mbPerSecondAfter = 0;   // the rest's average
};

struct CliffThresholds {
  double minPhaseSeconds = 4;
  std::size_t minPoints = 20;
  double minPartSeconds = 1.5;
  std::size_t minPartPoints = 8;
  double minRatio = 1.5;
  double minSeparation = 4;
  double maxStepToLine = 0.5;
};

// The phase's cliff, if it has one.
std::optional<SpeedCliff> FindSpeedCliff(const PhaseSpeed& phase,
                                         const CliffThresholds& thresholds = {});

}  // namespace run
