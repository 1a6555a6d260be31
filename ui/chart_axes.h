// The speed chart's axes: where the ticks go for a range of rates and of times. Ticks are "nice"
// numbers (1, 2 or 5 times a power of ten for rates; whole seconds, minutes and their usual
// fractions for times), from 0 to the first tick at or beyond the largest value. Where a run's
// phases differ by more than ten times (a fast read beside a slow write), the rate axis is
// logarithmic, so the slow phase's line, and a cliff in it, keep a height one can read.
#pragma once

#include <vector>

namespace ui {

struct ChartAxis {
  double step = 1;
  double max = 1;  // the last tick: the axis' end
  std::vector<double> ticks;
  // The time axis counts minutes (ticks and max stay in seconds).
  bool minutes = false;
  // The rate axis is logarithmic, from `min` (above 0) to `max`; ticks at 1, 2 and 5 times each
  // power of ten between, or the powers alone (and the end) where there are many.
  bool logarithmic = false;
  double min = 0;
  // The step that sets how many decimals `tick`'s label shows.
  double StepAt(double tick) const;
  // Where `value` lies on the axis, from 0 (its start) to 1 (its end), clamped a little past.
  double Fraction(double value) const;
};

// For rates up to `highest` MB/s, with at most `most` intervals between ticks.
ChartAxis RateAxis(double highest, int most = 6);

// For phases whose averages range from `lowest` to `highest` MB/s: linear (as RateAxis) unless
// the highest is more than ten times the lowest, then logarithmic from a power of ten at or below
// a third of the lowest.
ChartAxis RateAxis(double lowest, double highest);

// For times up to `seconds`: in seconds up to three minutes, else in minutes; at most `most`
// intervals between ticks.
ChartAxis TimeAxis(double seconds, int most = 8);

}  // namespace ui
