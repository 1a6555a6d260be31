// How a test's repeated loops spread: the loop whose rate is the median stands for the test, and
// the smallest, largest and quartile rates say how far the others lay from it.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

struct LoopSpread {
  std::size_t medianLoop = 0;  // index of the median loop; of the lower middle for an even count
  double min = 0;
  double lowerQuartile = 0;
  double median = 0;  // the median loop's own value
  double upperQuartile = 0;
  double max = 0;
};

// Quartiles by linear interpolation between the sorted values (the common spreadsheet
// definition). Empty input gives all zeros.
LoopSpread SpreadOfLoops(const std::vector<double>& values);

}  // namespace engine
