#include "engine/loop_spread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SpreadCase {
  std::string name;
  std::vector<double> rates;
  std::size_t medianLoop;
  double min, lowerQuartile, median, upperQuartile, max;
};

const SpreadCase kCases[] = {
    {"five loops, unsorted", {300, 100, 500, 200, 400}, 0, 100, 200, 300, 400, 500},
    {"one loop", {42}, 0, 42, 42, 42, 42, 42},
    // The median of an even count is a real loop: the lower of the middle two.
    {"four loops", {10, 40, 20, 30}, 2, 10, 17.5, 20, 32.5, 40},
    {"ties keep the loops' order", {7, 7, 7}, 1, 7, 7, 7, 7, 7},
    {"nine loops", {9, 8, 7, 6, 5, 4, 3, 2, 1}, 4, 1, 3, 5, 7, 9},
};

TEST(LoopSpread, MedianLoopAndQuartiles) {
  for (const SpreadCase& c : kCases) {
    const engine::LoopSpread s = engine::SpreadOfLoops(c.rates);
    EXPECT_EQ(s.medianLoop, c.medianLoop) << c.name;
    EXPECT_DOUBLE_EQ(s.min, c.min) << c.name;
    EXPECT_DOUBLE_EQ(s.lowerQuartile, c.lowerQuartile) << c.name;
    EXPECT_DOUBLE_EQ(s.median, c.median) << c.name;
    EXPECT_DOUBLE_EQ(s.upperQuartile, c.upperQuartile) << c.name;
    EXPECT_DOUBLE_EQ(s.max, c.max) << c.name;
  }
  EXPECT_EQ(engine::SpreadOfLoops({}).max, 0);
}

}  // namespace
