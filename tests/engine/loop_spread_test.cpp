#include "engine/loop_spread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SpreadCase {
  std::string name;
  std::vector<double> rates;
  double min, lowerQuartile, median, upperQuartile, max;
};

const SpreadCase kCases[] = {
    {"five loops, unsorted", {300, 100, 500, 200, 400}, 100, 200, 300, 400, 500},
    {"one loop", {42}, 42, 42, 42, 42, 42},
    // An even count: the median halfway between the middle two, the quartiles either side of it.
    {"two loops", {1291.14, 1258.96}, 1258.96, 1267.005, 1275.05, 1283.095, 1291.14},
    {"four loops", {10, 40, 20, 30}, 10, 17.5, 25, 32.5, 40},
    {"ties", {7, 7, 7}, 7, 7, 7, 7, 7},
    {"nine loops", {9, 8, 7, 6, 5, 4, 3, 2, 1}, 1, 3, 5, 7, 9},
};

TEST(LoopSpread, MedianAndQuartilesOfAnyCount) {
  for (const SpreadCase& c : kCases) {
    const engine::LoopSpread s = engine::SpreadOfLoops(c.rates);
    EXPECT_DOUBLE_EQ(s.min, c.min) << c.name;
    EXPECT_DOUBLE_EQ(s.lowerQuartile, c.lowerQuartile) << c.name;
    EXPECT_DOUBLE_EQ(s.median, c.median) << c.name;
    EXPECT_DOUBLE_EQ(s.upperQuartile, c.upperQuartile) << c.name;
    EXPECT_DOUBLE_EQ(s.max, c.max) << c.name;
  }
  EXPECT_EQ(engine::SpreadOfLoops({}).max, 0);
}

// For every count of loops the window offers, whatever the values: the quartiles lie on either
// side of the median.
TEST(LoopSpread, QuartilesNeverCrossTheMedian) {
  for (std::size_t count = 1; count <= 9; ++count) {
    std::vector<double> rates;
    for (std::size_t i = 0; i < count; ++i) rates.push_back(static_cast<double>((i * 37) % 11));
    const engine::LoopSpread s = engine::SpreadOfLoops(rates);
    EXPECT_LE(s.min, s.lowerQuartile) << count;
    EXPECT_LE(s.lowerQuartile, s.median) << count;
    EXPECT_LE(s.median, s.upperQuartile) << count;
    EXPECT_LE(s.upperQuartile, s.max) << count;
  }
}

}  // namespace
