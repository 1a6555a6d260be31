#include "run/sustained_levels.h"

#include <algorithm>
#include <cstddef>

namespace run {
namespace {

constexpr double kNsPerSecond = 1e9;

SustainedLevel LevelOf(std::span<const engine::SustainedPoint> points, std::size_t first,
                       std::size_t last) {
  // Point i ends span i; span i begins at point i - 1 (at nothing written for the first).
  const auto bytesAt = [&](std::size_t i) { return i == 0 ? 0 : points[i - 1].bytes; };
  const auto secondsAt = [&](std::size_t i) {
    return i == 0 ? 0.0 : static_cast<double>(points[i - 1].nanoseconds) / kNsPerSecond;
  };
  SustainedLevel level{bytesAt(first), bytesAt(last), secondsAt(first), secondsAt(last), 0};
  const double seconds = level.toSeconds - level.fromSeconds;
  level.bytesPerSecond =
      seconds > 0 ? static_cast<double>(level.toBytes - level.fromBytes) / seconds : 0;
  return level;
}

}  // namespace

std::optional<std::int64_t> SustainedLevels::FirstFallBytes() const {
  for (std::size_t i = 1; i < levels.size(); ++i) {
    if (levels[i].bytesPerSecond < levels.front().bytesPerSecond) return levels[i].fromBytes;
  }
  return std::nullopt;
}

SustainedLevels FindSustainedLevels(std::span<const engine::SustainedPoint> points,
                                    const LevelThresholds& thresholds) {
  SustainedLevels found;
  if (points.empty()) return found;
  found.bytes = points.back().bytes;
  found.seconds = static_cast<double>(points.back().nanoseconds) / kNsPerSecond;
  found.averageBytesPerSecond =
      found.seconds > 0 ? static_cast<double>(found.bytes) / found.seconds : 0;

  std::vector<RateSpan> spans;
  spans.reserve(points.size());
  std::int64_t bytes = 0, nanoseconds = 0;
  for (const engine::SustainedPoint& point : points) {
    const double width = static_cast<double>(point.nanoseconds - nanoseconds) / kNsPerSecond;
    spans.push_back({static_cast<double>(nanoseconds) / kNsPerSecond, width,
                     width > 0 ? static_cast<double>(point.bytes - bytes) / width : 0});
    bytes = point.bytes;
    nanoseconds = point.nanoseconds;
  }
  const LevelFit fit(spans);
  std::vector<std::size_t> starts = fit.Levels(0, spans.size(), thresholds);
  starts.push_back(spans.size());
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    SustainedLevel level = LevelOf(points, starts[i], starts[i + 1]);
    // A cut within a part may leave two neighbours that differ less than a change of level does
    // once each is measured whole: they are one level.
    if (!found.levels.empty()) {
      SustainedLevel& before = found.levels.back();
      const double faster = std::max(before.bytesPerSecond, level.bytesPerSecond);
      const double slower = std::min(before.bytesPerSecond, level.bytesPerSecond);
      if (faster < thresholds.minRatio * slower) {
        before = {before.fromBytes, level.toBytes, before.fromSeconds, level.toSeconds,
                  static_cast<double>(level.toBytes - before.fromBytes) /
                      std::max(1e-9, level.toSeconds - before.fromSeconds)};
        continue;
      }
    }
    found.levels.push_back(level);
  }

  // The slowest window of at least 1 % of the bytes: for each end, the latest start that still
  // holds that much.
  const std::int64_t least = std::max<std::int64_t>(1, found.bytes / 100);
  std::size_t start = 0;  // the window begins at span `start`
  for (std::size_t end = 0; end < points.size(); ++end) {
    const auto bytesBefore = [&](std::size_t i) { return i == 0 ? 0 : points[i - 1].bytes; };
    while (start < end && points[end].bytes - bytesBefore(start + 1) >= least) ++start;
    const SustainedLevel window = LevelOf(points, start, end + 1);
    if (!found.worstWindow || window.bytesPerSecond < found.worstWindow->bytesPerSecond) {
      found.worstWindow = SustainedWindow{window.fromBytes, window.toBytes, window.bytesPerSecond};
    }
  }
  return found;
}

}  // namespace run
