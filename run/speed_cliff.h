// Where a phase ran markedly faster at first and then settled lower for the rest of it, as many
// drives write into a fast cache until it fills: the change point of a phase's series.
//
// The series is cut in two as run/level_split.h cuts a stretch into levels (falls only). The cut is
// a cliff only where, besides what that asks (CliffThresholds' last four),
//   - the phase lasted minPhaseSeconds and has minPoints points or more, and each part lasts
//     minPartSeconds and holds minPartPoints points or more: a short phase says nothing;
//   - the first part's rate is at least minRatio times the second's: a drive that is a little
//     slower later has no cliff;
//   - two levels leave at most maxStepToLine times the squared error that the best straight line
//     through the series leaves. A drive that recovers in the end has no second level either.
#pragma once

#include <cstddef>
#include <optional>

#include "run/speed_series.h"
#include "run/speed_verdicts.h"

namespace run {

struct CliffThresholds {
  double minPhaseSeconds = 4;
  // A point holds whole transfers: a tenth of a second on a fast drive, up to two seconds where
  // transfers are few (a slow drive, large blocks). The times above say how long is enough; the
  // counts only keep a level from resting on a single point.
  std::size_t minPoints = 4;
  double minPartSeconds = 1.5;
  std::size_t minPartPoints = 2;
  double minRatio = 1.5;
  double maxStepToLine = 0.5;
};

// The phase's cliff, if it has one.
std::optional<SpeedCliff> FindSpeedCliff(const PhaseSpeed& phase,
                                         const CliffThresholds& thresholds = {});

}  // namespace run
