#include "run/sustained_levels.h"

#include <algorithm>
#include <cstddef>
#include <vector>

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

// Where span i begins.
std::int64_t BytesAt(std::span<const engine::SustainedPoint> points, std::size_t i) {
  return i == 0 ? 0 : points[i - 1].bytes;
}
double SecondsAt(std::span<const engine::SustainedPoint> points, std::size_t i) {
  return i == 0 ? 0.0 : static_cast<double>(points[i - 1].nanoseconds) / kNsPerSecond;
}

// The rate of spans [first, last) away from a change: a drive's rate changes part way through a
// point, and under a throttle or a cache's flushing over a few of them, which hold both rates. The
// spans within `nearSeconds` of a change before or after the level (at least one each side) are
// left out, and the write's first span (the queue filling, a buffer taking the first requests at
// the bus's speed), where two or more remain; else the rate is the whole level's.
double RateBetweenChanges(std::span<const engine::SustainedPoint> points, std::size_t first,
                          std::size_t last, double nearSeconds) {
  std::size_t inner = first + 1;
  while (first > 0 && inner < last &&
         SecondsAt(points, inner) - SecondsAt(points, first) < nearSeconds) {
    ++inner;
  }
  std::size_t innerEnd = last;
  if (last < points.size()) {
    do --innerEnd;
    while (innerEnd > inner && SecondsAt(points, last) - SecondsAt(points, innerEnd) < nearSeconds);
  }
  if (innerEnd < inner + 2) {
    inner = first;
    innerEnd = last;
  }
  return LevelOf(points, inner, innerEnd).bytesPerSecond;
}

// Where, in bytes written, a change from rate `before` to `after` at span `at` happened: the span
// before the cut and the one after it (the change lies in one of them) took as long as writing at
// `before` up to that point, then at `after`, would have.
std::int64_t ChangeBytes(std::span<const engine::SustainedPoint> points, std::size_t at,
                         double before, double after) {
  const std::size_t lo = at - 1;
  const std::size_t hi = at + 1;
  const double fromBytes = static_cast<double>(BytesAt(points, lo));
  const double toBytes = static_cast<double>(BytesAt(points, hi));
  const double seconds = SecondsAt(points, hi) - SecondsAt(points, lo);
  if (!(before > 0) || !(after > 0) || before == after) return BytesAt(points, at);
  // (x - from) / before + (to - x) / after = seconds, for x.
  const double x = fromBytes + (seconds - (toBytes - fromBytes) / after) / (1 / before - 1 / after);
  return static_cast<std::int64_t>(std::clamp(x, fromBytes, toBytes));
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

// The levels are looked for in stretches of at least a quarter of a level's least time. A point
// of a few hundred milliseconds swings with how the drive's requests fell into it (a throttle's
// slices, a cache taking bursts: 80 then 125 MB/s in turn at 100); against a line, those swings
// weigh as much as a fall does. Over half a second they average out, while a level does not.
constexpr double kJoinedShareOfPart = 0.25;

// The spans joined one after another into stretches of at least `leastSeconds` (the last may be
// shorter), each at its spans' time-weighted rate.
struct JoinedSpans {
  std::vector<RateSpan> spans;
  std::vector<std::size_t> firsts;  // the first fine span of each; then the count of fine spans
};

JoinedSpans Joined(std::span<const RateSpan> fine, double leastSeconds) {
  JoinedSpans joined;
  double amount = 0;  // rate times seconds, of the stretch being joined
  for (std::size_t i = 0; i < fine.size(); ++i) {
    if (joined.spans.empty() || joined.spans.back().width >= leastSeconds) {
      joined.firsts.push_back(i);
      joined.spans.push_back({fine[i].from, 0, 0});
      amount = 0;
    }
    RateSpan& span = joined.spans.back();
    amount += fine[i].width * fine[i].rate;
    span.width += fine[i].width;
    span.rate = span.width > 0 ? amount / span.width : 0;
  }
  joined.firsts.push_back(fine.size());
  return joined;
}

// The fine spans where the levels found in the joined ones begin: each change lies within the
// joined stretch before its cut or the one after it, where the fine spans' least-error cut is.
std::vector<std::size_t> FineStarts(const LevelFit& fine, const JoinedSpans& joined,
                                    const std::vector<std::size_t>& coarseStarts) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 1; i < coarseStarts.size(); ++i) {
    const std::size_t cut = coarseStarts[i];
    const std::size_t at = fine.LeastErrorCut(joined.firsts[cut - 1], joined.firsts[cut + 1])
                               .value_or(joined.firsts[cut]);
    starts.push_back(at > starts.back() ? at : joined.firsts[cut]);
  }
  return starts;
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
  const JoinedSpans stretches = Joined(spans, thresholds.minPartSeconds * kJoinedShareOfPart);
  const LevelFit coarse(stretches.spans);
  std::vector<std::size_t> starts =
      FineStarts(fit, stretches, coarse.Levels(0, stretches.spans.size(), thresholds));
  starts.push_back(spans.size());
  const double nearSeconds = thresholds.minPartSeconds * kJoinedShareOfPart;
  const auto rateOf = [&](std::size_t level) {
    return RateBetweenChanges(points, starts[level], starts[level + 1], nearSeconds);
  };
  // A cut within a part may leave two neighbours that differ less than a change of level does
  // once each is measured whole: they are one level.
  for (std::size_t i = 1; i + 1 < starts.size();) {
    const double before = rateOf(i - 1);
    const double after = rateOf(i);
    if (std::max(before, after) < thresholds.minRatio * std::min(before, after)) {
      starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  std::vector<double> rates;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) rates.push_back(rateOf(i));
  // One level is the whole write: its rate is the average, not a second figure beside it.
  if (rates.size() == 1) rates.front() = found.averageBytesPerSecond;
  SustainedLevel level{0, 0, 0, 0, rates.front()};
  for (std::size_t i = 1; i + 1 < starts.size(); ++i) {
    level.toBytes = ChangeBytes(points, starts[i], rates[i - 1], rates[i]);
    // The change's time, at the rate before it from the start of the span it lies in.
    std::size_t span = starts[i - 1];
    while (span + 1 < starts[i + 1] && BytesAt(points, span + 1) <= level.toBytes) ++span;
    level.toSeconds = SecondsAt(points, span) +
                      static_cast<double>(level.toBytes - BytesAt(points, span)) / rates[i - 1];
    level.toSeconds = std::clamp(level.toSeconds, level.fromSeconds, SecondsAt(points, span + 1));
    found.levels.push_back(level);
    level = {level.toBytes, 0, level.toSeconds, 0, rates[i]};
  }
  level.toBytes = found.bytes;
  level.toSeconds = found.seconds;
  found.levels.push_back(level);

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

SustainedLevels LevelsOf(const engine::SustainedOutcome& outcome) {
  SustainedLevels found = FindSustainedLevels(outcome.points);
  const std::size_t judged = outcome.enoughAfterPoints;
  if (outcome.end != engine::SustainedEnd::Enough || judged == 0 ||
      judged >= outcome.points.size()) {
    return found;
  }
  std::vector<SustainedLevel> levels =
      FindSustainedLevels(std::span(outcome.points).first(judged)).levels;
  levels.back().toBytes = found.bytes;
  levels.back().toSeconds = found.seconds;
  found.levels = std::move(levels);
  return found;
}

}  // namespace run
