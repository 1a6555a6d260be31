#include "run/sustained_stop_rules.h"

#include <algorithm>

namespace run {

bool SteadyAfterFall(const SustainedLevels& levels, const SteadyRule& rule) {
  if (!levels.FirstFallBytes() || levels.levels.size() < 2) return false;
  const SustainedLevel& last = levels.levels.back();
  if (!(last.bytesPerSecond < levels.levels.front().bytesPerSecond)) return false;
  return last.toBytes - last.fromBytes >= rule.bytes ||
         last.toSeconds - last.fromSeconds >= rule.seconds;
}

namespace {

// Bytes written by `seconds`, between the points on either side of it.
double BytesBy(std::span<const engine::SustainedPoint> points, double seconds) {
  const auto ns = static_cast<std::int64_t>(seconds * 1e9);
  const auto after = std::lower_bound(
      points.begin(), points.end(), ns,
      [](const engine::SustainedPoint& point, std::int64_t at) { return point.nanoseconds < at; });
  if (after == points.end()) return static_cast<double>(points.back().bytes);
  const engine::SustainedPoint before =
      after == points.begin() ? engine::SustainedPoint{} : *(after - 1);
  const double span = static_cast<double>(after->nanoseconds - before.nanoseconds);
  const double share = span > 0 ? static_cast<double>(ns - before.nanoseconds) / span : 1;
  return static_cast<double>(before.bytes) +
         share * static_cast<double>(after->bytes - before.bytes);
}

// Whether the level after the first fall is one level: its halves' rates within a change of level
// of each other. While the slow part is still shorter than a level, the cut lands in the fast
// part, wherever the rest is long enough: its first half is then fast.
bool FallHolds(std::span<const engine::SustainedPoint> points, const SustainedLevels& levels) {
  const std::optional<std::int64_t> fall = levels.FirstFallBytes();
  const auto after =
      std::find_if(levels.levels.begin(), levels.levels.end(),
                   [&](const SustainedLevel& level) { return fall && level.fromBytes == *fall; });
  if (after == levels.levels.end()) return false;
  const double middle = (after->fromSeconds + after->toSeconds) / 2;
  if (!(middle > after->fromSeconds)) return false;
  const double first = (BytesBy(points, middle) - BytesBy(points, after->fromSeconds)) /
                       (middle - after->fromSeconds);
  const double second =
      (BytesBy(points, after->toSeconds) - BytesBy(points, middle)) / (after->toSeconds - middle);
  return first > 0 && second > 0 &&
         std::max(first, second) < kSustainedLevelThresholds.minRatio * std::min(first, second);
}

}  // namespace

bool LiveLevelJudge::Enough(std::span<const engine::SustainedPoint> points) {
  if (points.empty()) return false;
  const std::int64_t now = points.back().nanoseconds;
  if (now - judgedAtNs_ < static_cast<std::int64_t>(kJudgeEverySeconds * 1e9)) return false;
  judgedAtNs_ = now;
  const SustainedLevels levels = FindSustainedLevels(points);
  if (!FallHolds(points, levels)) return false;
  return until_ == Until::FirstFall || SteadyAfterFall(levels, rule_);
}

}  // namespace run
