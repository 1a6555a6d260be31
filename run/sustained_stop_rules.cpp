#include "run/sustained_stop_rules.h"

namespace run {

bool SteadyAfterFall(const SustainedLevels& levels, const SteadyRule& rule) {
  if (!levels.FirstFallBytes() || levels.levels.size() < 2) return false;
  const SustainedLevel& last = levels.levels.back();
  if (!(last.bytesPerSecond < levels.levels.front().bytesPerSecond)) return false;
  return last.toBytes - last.fromBytes >= rule.bytes || last.toSeconds - last.fromSeconds >= rule.seconds;
}

bool LiveLevelJudge::Enough(std::span<const engine::SustainedPoint> points) {
  if (points.empty()) return false;
  const std::int64_t now = points.back().nanoseconds;
  if (now - judgedAtNs_ < static_cast<std::int64_t>(kJudgeEverySeconds * 1e9)) return false;
  judgedAtNs_ = now;
  const SustainedLevels levels = FindSustainedLevels(points);
  return until_ == Until::FirstFall ? levels.FirstFallBytes().has_value()
                                    : SteadyAfterFall(levels, rule_);
}

}  // namespace run
