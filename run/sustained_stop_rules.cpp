#include "run/sustained_stop_rules.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace run {

bool SteadyAfterFall(const SustainedLevels& levels, const SteadyRule& rule) {
  if (!levels.FirstFallBytes() || levels.levels.size() < 2) return false;
  const SustainedLevel& last = levels.levels.back();
  if (!(last.bytesPerSecond < levels.levels.front().bytesPerSecond)) return false;
  return last.toBytes - last.fromBytes >= rule.bytes ||
         last.toSeconds - last.fromSeconds >= rule.seconds;
}

bool LiveLevelJudge::Enough(std::span<const engine::SustainedPoint> points) {
  if (points.empty()) return false;
  const std::int64_t now = points.back().nanoseconds;
  if (now - judgedAtNs_ < static_cast<std::int64_t>(kJudgeEverySeconds * 1e9)) return false;
  judgedAtNs_ = now;
  const SustainedLevels levels = FindSustainedLevels(points);
  // A fall at the series' end, its slow part still shorter than a level, is cut where the rest of
  // the part is long enough: in the fast part, early. Only a fall found where it was found before
  // is taken.
  const std::optional<std::int64_t> fall = levels.FirstFallBytes();
  const std::optional<std::int64_t> before = std::exchange(fallBefore_, fall);
  if (!fall || !before) return false;
  const std::int64_t lastPoint = points.size() >= 2
                                     ? points.back().bytes - points[points.size() - 2].bytes
                                     : points.back().bytes;
  const std::int64_t near = std::max(2 * lastPoint, *fall / 50);
  if (std::abs(*fall - *before) > near) return false;
  return until_ == Until::FirstFall || SteadyAfterFall(levels, rule_);
}

}  // namespace run
