// Figures over rounds: the median and how far apart the rounds were.
#pragma once

#include <algorithm>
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
};

}  // namespace bench
