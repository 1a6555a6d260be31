#include "run/speed_cliff.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace run {
namespace {

struct Span {
  double from = 0;
  double width = 0;
  double rate = 0;
};

std::vector<Span> SpansOf(const PhaseSpeed& phase) {
  std::vector<Span> spans;
  spans.reserve(phase.points.size());
  double from = 0;
  for (const SpeedPoint& point : phase.points) {
    // Before its first transfer a phase opens its file (slowly, on some drives): no pace of the
    // drive's writing, so no part of either level.
    const bool beforeTheFirstTransfer = spans.empty() && !(point.mbPerSecond > 0);
    if (point.seconds > from && std::isfinite(point.mbPerSecond) && !beforeTheFirstTransfer) {
      spans.push_back({from, point.seconds - from, point.mbPerSecond});
    }
    from = std::max(from, point.seconds);
  }
  return spans;
}

// Time-weighted sums over spans [first, last), from prefix sums.
struct Sums {
  double weight = 0;
  double sum = 0;
  double squares = 0;

  double Mean() const { return weight > 0 ? sum / weight : 0; }
  double SquaredError() const {
    return weight > 0 ? std::max(0.0, squares - sum * sum / weight) : 0;
  }
};

// The squared error left by the time-weighted least-squares line through the spans' middles.
double LineSquaredError(const std::vector<Span>& spans) {
  double w = 0, x = 0, y = 0;
  for (const Span& span : spans) {
    w += span.width;
    x += span.width * (span.from + span.width / 2);
    y += span.width * span.rate;
  }
  const double meanX = x / w;
  const double meanY = y / w;
  double sxx = 0, sxy = 0;
  for (const Span& span : spans) {
    const double dx = span.from + span.width / 2 - meanX;
    sxx += span.width * dx * dx;
    sxy += span.width * dx * (span.rate - meanY);
  }
  const double slope = sxx > 0 ? sxy / sxx : 0;
  double error = 0;
  for (const Span& span : spans) {
    const double fitted = meanY + slope * (span.from + span.width / 2 - meanX);
    error += span.width * (span.rate - fitted) * (span.rate - fitted);
  }
  return error;
}

}  // namespace

std::optional<SpeedCliff> FindSpeedCliff(const PhaseSpeed& phase,
                                         const CliffThresholds& thresholds) {
  const std::vector<Span> spans = SpansOf(phase);
  const std::size_t n = spans.size();
  if (n < std::max(thresholds.minPoints, 2 * thresholds.minPartPoints) || n < 2) {
    return std::nullopt;
  }
  std::vector<Sums> prefix(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const Span& span = spans[i];
    prefix[i + 1] = {prefix[i].weight + span.width, prefix[i].sum + span.width * span.rate,
                     prefix[i].squares + span.width * span.rate * span.rate};
  }
  const auto range = [&](std::size_t first, std::size_t last) {
    return Sums{prefix[last].weight - prefix[first].weight, prefix[last].sum - prefix[first].sum,
                prefix[last].squares - prefix[first].squares};
  };
  const Sums whole = range(0, n);
  if (whole.weight < thresholds.minPhaseSeconds) return std::nullopt;

  std::optional<std::size_t> best;
  double bestError = 0;
  for (std::size_t k = std::max<std::size_t>(thresholds.minPartPoints, 1);
       k + std::max<std::size_t>(thresholds.minPartPoints, 1) <= n; ++k) {
    const Sums first = range(0, k);
    const Sums rest = range(k, n);
    if (first.weight < thresholds.minPartSeconds || rest.weight < thresholds.minPartSeconds) {
      continue;
    }
    const double error = first.SquaredError() + rest.SquaredError();
    if (!best || error < bestError) {
      best = k;
      bestError = error;
    }
  }
  if (!best) return std::nullopt;

  const Sums first = range(0, *best);
  const Sums rest = range(*best, n);
  const double before = first.Mean();
  const double after = rest.Mean();
  if (!(before > 0) || before < thresholds.minRatio * after) return std::nullopt;
  if (bestError > thresholds.maxStepToLine * LineSquaredError(spans)) return std::nullopt;
  return SpeedCliff{spans[*best].from, first.sum, before, after};
}

}  // namespace run
