/*
 * Computes quantiles by linear interpolation over a sorted copy of the values; SpreadOfLoops sorts
 * once and reads all three inner points from that same copy.
 */
#include "engine/loop_spread.h"

#include <algorithm>

namespace engine {
namespace {

double SortedQuantile(const std::vector<double>& sorted, double share) {
  // Needs a non-empty vector and a share from 0 to 1. Example: four values at share 0.25 give
  // position 0.75, the first value plus 0.75 of the step to the second; one value uses index 0 for
  // both neighbours.
  const double position = share * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

}  // namespace

double Quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return SortedQuantile(values, std::clamp(share, 0.0, 1.0));
}

LoopSpread SpreadOfLoops(const std::vector<double>& values) {
  LoopSpread spread;
  if (values.empty()) return spread;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  spread.min = sorted.front();
  spread.lowerQuartile = SortedQuantile(sorted, 0.25);
  spread.median = SortedQuantile(sorted, 0.5);
  spread.upperQuartile = SortedQuantile(sorted, 0.75);
  spread.max = sorted.back();
  return spread;
}

}  // namespace engine
