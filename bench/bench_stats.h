// Figures over rounds: the median and how far apart the rounds were.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace bench {

struct Series {
  std::vector<double> values;

  double Median() const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
  // (max - min) / median, in percent.
  double SpreadPercent() const {
    const double median = Median();
    return median > 0 ? (Max() - Min()) / median * 100 : 0;
  }
  // The middle half of the values: from the lower to the upper quartile.
  std::pair<double, double> Quartiles() const {
    if (values.empty()) return {0, 0};
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return {sorted[n / 4], sorted[(3 * n) / 4 == n ? n - 1 : (3 * n) / 4]};
  }
};

}  // namespace bench
