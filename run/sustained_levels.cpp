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

// The level of spans [first, last), its rate from the spans beside no change: the drive's rate
// changes part way through a point, which then holds both rates and lies on either side of the
// cut. Where that would leave fewer than two spans, the rate is the whole level's.
SustainedLevel LevelBetweenChanges(std::span<const engine::SustainedPoint> points,
                                   std::size_t first, std::size_t last) {
  SustainedLevel level = LevelOf(points, first, last);
  const std::size_t inner = first + (first > 0 ? 1 : 0);
  const std::size_t innerEnd = last - (last < points.size() ? 1 : 0);
  if (innerEnd >= inner + 2) level.bytesPerSecond = LevelOf(points, inner, innerEnd).bytesPerSecond;
  return level;
}

}  // namespace

std::optional<std::int64_t> SustainedLevels::FirstFallBytes() const {
  for (std::size_t i = 1; i < levels.size(); ++i) {
    if (levels[i].bytesPerSecond < levels.front().bytesPerSecond) return levels[i].fromBytes;
  }
  return std::nullopt;
}

namespace {

// The series with its last point joined to the one before where it holds less than half as much:
// the writer's last point holds what was left, often a few requests that completed a moment after
// the point before (a drive that answers in bursts). Its rate is no drive's, and weighed by its
// time, its squared error is its bytes times its rate: it would outweigh every level.
std::vector<engine::SustainedPoint> WithoutSliver(std::span<const engine::SustainedPoint> points) {
  std::vector<engine::SustainedPoint> joined(points.begin(), points.end());
  const std::size_t n = joined.size();
  if (n >= 2) {
    const std::int64_t before = n >= 3 ? joined[n - 3].bytes : 0;
    if (2 * (joined[n - 1].bytes - joined[n - 2].bytes) < joined[n - 2].bytes - before) {
      joined.erase(joined.end() - 2);
    }
  }
  return joined;
}

}  // namespace

SustainedLevels FindSustainedLevels(std::span<const engine::SustainedPoint> series,
                                    const LevelThresholds& thresholds) {
  SustainedLevels found;
  if (series.empty()) return found;
  const std::vector<engine::SustainedPoint> joined = WithoutSliver(series);
  const std::span<const engine::SustainedPoint> points(joined);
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
  // A cut within a part may leave two neighbours that differ less than a change of level does
  // once each is measured whole: they are one level.
  for (std::size_t i = 1; i + 1 < starts.size();) {
    const double before = LevelBetweenChanges(points, starts[i - 1], starts[i]).bytesPerSecond;
    const double after = LevelBetweenChanges(points, starts[i], starts[i + 1]).bytesPerSecond;
    if (std::max(before, after) < thresholds.minRatio * std::min(before, after)) {
      starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    found.levels.push_back(LevelBetweenChanges(points, starts[i], starts[i + 1]));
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
