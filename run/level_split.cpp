#include "run/level_split.h"

#include <algorithm>

namespace run {

double LevelFit::Sums::Mean() const { return weight > 0 ? sum / weight : 0; }

double LevelFit::Sums::SquaredError() const {
  return weight > 0 ? std::max(0.0, squares - sum * sum / weight) : 0;
}

LevelFit::LevelFit(std::span<const RateSpan> spans) : spans_(spans), prefix_(spans.size() + 1) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const RateSpan& span = spans[i];
    prefix_[i + 1] = {prefix_[i].weight + span.width, prefix_[i].sum + span.width * span.rate,
                      prefix_[i].squares + span.width * span.rate * span.rate};
  }
}

LevelFit::Sums LevelFit::Range(std::size_t first, std::size_t last) const {
  return {prefix_[last].weight - prefix_[first].weight, prefix_[last].sum - prefix_[first].sum,
          prefix_[last].squares - prefix_[first].squares};
}

double LevelFit::Seconds(std::size_t first, std::size_t last) const {
  return Range(first, last).weight;
}

// The squared error left by the time-weighted least-squares line through the spans' middles.
double LevelFit::LineSquaredError(std::size_t first, std::size_t last) const {
  double w = 0, x = 0, y = 0;
  for (std::size_t i = first; i < last; ++i) {
    const RateSpan& span = spans_[i];
    w += span.width;
    x += span.width * (span.from + span.width / 2);
    y += span.width * span.rate;
  }
  if (!(w > 0)) return 0;
  const double meanX = x / w;
  const double meanY = y / w;
  double sxx = 0, sxy = 0;
  for (std::size_t i = first; i < last; ++i) {
    const RateSpan& span = spans_[i];
    const double dx = span.from + span.width / 2 - meanX;
    sxx += span.width * dx * dx;
    sxy += span.width * dx * (span.rate - meanY);
  }
  const double slope = sxx > 0 ? sxy / sxx : 0;
  double error = 0;
  for (std::size_t i = first; i < last; ++i) {
    const RateSpan& span = spans_[i];
    const double fitted = meanY + slope * (span.from + span.width / 2 - meanX);
    error += span.width * (span.rate - fitted) * (span.rate - fitted);
  }
  return error;
}

std::optional<LevelCut> LevelFit::Cut(std::size_t first, std::size_t last,
                                      const LevelThresholds& thresholds) const {
  const std::size_t minPart = std::max<std::size_t>(thresholds.minPartPoints, 1);
  if (last < first + 2 * minPart) return std::nullopt;
  std::optional<std::size_t> best;
  double bestError = 0;
  for (std::size_t k = first + minPart; k + minPart <= last; ++k) {
    const Sums before = Range(first, k);
    const Sums after = Range(k, last);
    if (before.weight < thresholds.minPartSeconds || after.weight < thresholds.minPartSeconds) {
      continue;
    }
    const double error = before.SquaredError() + after.SquaredError();
    if (!best || error < bestError) {
      best = k;
      bestError = error;
    }
  }
  if (!best) return std::nullopt;

  const Sums before = Range(first, *best);
  const Sums after = Range(*best, last);
  const double rateBefore = before.Mean();
  const double rateAfter = after.Mean();
  const double faster = thresholds.fallsOnly ? rateBefore : std::max(rateBefore, rateAfter);
  const double slower = thresholds.fallsOnly ? rateAfter : std::min(rateBefore, rateAfter);
  if (!(faster > 0) || faster < thresholds.minRatio * slower) return std::nullopt;
  if (bestError > thresholds.maxStepToLine * LineSquaredError(first, last)) return std::nullopt;
  return LevelCut{*best, rateBefore, rateAfter, before.sum};
}

void LevelFit::CutAgain(std::size_t first, std::size_t last, const LevelThresholds& thresholds,
                        std::vector<std::size_t>& starts) const {
  const std::optional<LevelCut> cut = Cut(first, last, thresholds);
  if (!cut) return;
  CutAgain(first, cut->at, thresholds, starts);
  starts.push_back(cut->at);
  CutAgain(cut->at, last, thresholds, starts);
}

std::vector<std::size_t> LevelFit::Levels(std::size_t first, std::size_t last,
                                          const LevelThresholds& thresholds) const {
  std::vector<std::size_t> starts{first};
  CutAgain(first, last, thresholds, starts);
  return starts;
}

}  // namespace run
