// The speed chart's axes: where the ticks go for a range of rates and of times. Ticks are "nice"
// numbers (1, 2 or 5 times a power of ten for rates; whole seconds, minutes and their usual
// fractions for times), from 0 to the first tick at or beyond the largest value.
#pragma once

#include <vector>

namespace ui {

struct ChartAxis {
  double step = 1;
  double max = 1;  // the last tick: the axis' end
  std::vector<double> ticks;
  // The time axis counts minutes (ticks and max stay in seconds).
  bool minutes = false;
};

// For rates up to `highest` MB/s, with at most `most` intervals between ticks.
ChartAxis RateAxis(double highest, int most = 6);

// For times up to `seconds`: in seconds up to three minutes, else in minutes; at most `most`
// intervals between ticks.
ChartAxis TimeAxis(double seconds, int most = 8);

}  // namespace ui
