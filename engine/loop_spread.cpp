#include "engine/loop_spread.h"

#include <algorithm>
#include <numeric>

namespace engine {
namespace {

double Quantile(const std::vector<double>& sorted, double share) {
  const double position = share * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

}  // namespace

LoopSpread SpreadOfLoops(const std::vector<double>& values) {
  LoopSpread spread;
  if (values.empty()) return spread;
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so equal rates keep the loops' order and the same input always names the same loop.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> sorted(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = values[order[i]];
  spread.medianLoop = order[(order.size() - 1) / 2];
  spread.min = sorted.front();
  spread.lowerQuartile = Quantile(sorted, 0.25);
  spread.median = values[spread.medianLoop];
  spread.upperQuartile = Quantile(sorted, 0.75);
  spread.max = sorted.back();
  return spread;
}

}  // namespace engine
