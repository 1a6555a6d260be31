// How a test's repeated loops spread: the median, the quartiles and the extremes of their values,
// by one definition for any count of loops.
#pragma once

#include <vector>

namespace engine {

struct LoopSpread {
  double min = 0;
  double lowerQuartile = 0;
  double median = 0;
  double upperQuartile = 0;
  double max = 0;
};

// The value `share` (0-1) of the way through the values in order, by linear interpolation between
// the two nearest (the common spreadsheet definition, PERCENTILE.INC): the median of an odd count
// is the middle value, of an even count the mean of the two middle ones, and a quartile never lies
// beyond the median. 0 for no values.
double Quantile(std::vector<double> values, double share);

// The spread of the values by Quantile. Empty input gives all zeros.
LoopSpread SpreadOfLoops(const std::vector<double>& values);

}  // namespace engine
