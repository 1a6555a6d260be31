/*
 * Finds where a phase's speed drops from one level to a lower one. SpansOf turns the phase's
 * points, each a rate up to an end time, into spans with a start, a length and a rate.
 * FindSpeedCliff rejects series too short in count or time, then asks LevelFit to cut the spans in
 * two under the thresholds and reports the cut.
 */
#include "run/speed_cliff.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "run/level_split.h"

namespace run {
namespace {

std::vector<RateSpan> SpansOf(const PhaseSpeed& phase) {
  std::vector<RateSpan> spans;
  spans.reserve(phase.points.size());
  double from = 0;
  for (const SpeedPoint& point : phase.points) {
    // Before its first transfer a phase opens its file (slowly, on some drives): no pace of the
    // drive's writing, so no part of either level.
    const bool beforeTheFirstTransfer = spans.empty() && !(point.mbPerSecond > 0);
    // A point no later than the last end adds no span, and `from` never moves back: after a point
    // at 5, a point at 3 is dropped and the next span still starts at 5.
    if (point.seconds > from && std::isfinite(point.mbPerSecond) && !beforeTheFirstTransfer) {
      spans.push_back({from, point.seconds - from, point.mbPerSecond});
    }
    from = std::max(from, point.seconds);
  }
  return spans;
}

}  // namespace

std::optional<SpeedCliff> FindSpeedCliff(const PhaseSpeed& phase,
                                         const CliffThresholds& thresholds) {
  const std::vector<RateSpan> spans = SpansOf(phase);
  const std::size_t n = spans.size();
  // The `n < 2` test still stops the search when both count thresholds are zero.
  if (n < std::max(thresholds.minPoints, 2 * thresholds.minPartPoints) || n < 2) {
    return std::nullopt;
  }
  const LevelFit fit(spans);
  if (fit.Seconds(0, n) < thresholds.minPhaseSeconds) return std::nullopt;
  const std::optional<LevelCut> cut =
      fit.Cut(0, n,
              {thresholds.minPartSeconds, thresholds.minPartPoints, thresholds.minRatio,
               thresholds.maxStepToLine, true});
  if (!cut) return std::nullopt;
  // The cliff's time is where span `cut->at` starts, in seconds from the phase's start.
  return SpeedCliff{spans[cut->at].from, cut->amountBefore, cut->rateBefore, cut->rateAfter};
}

}  // namespace run
