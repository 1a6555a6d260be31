/*
 * Each test seeds a fresh generator before any draw, so the expected numbers depend only on the
 * seed. The tests fix the first draws for edge and typical seeds, check Below as a draw reduced to
 * a range, keep Below inside its range over many draws, and require equal seeds to give equal
 * sequences.
 */
#include "engine/bench_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

struct SeedCase {
  std::uint32_t seed;
  std::array<std::uint32_t, 3> firstDraws;
};

// Worked out from the generator's definition with 64-bit modular arithmetic.
constexpr SeedCase kSeeds[] = {
    {0x0u, {346u, 13854878u, 1621890440u}},
    {0x1u, {1410184549u, 672584604u, 1915668986u}},
    {0x6553f100u, {228694345u, 396287962u, 1659082375u}},  // 1700000000
    {0xffffffffu, {737319811u, 1903449241u, 1408188579u}},
};

TEST(BenchRandom, FirstDrawsAfterSeeding) {
  for (const SeedCase& c : kSeeds) {
    engine::BenchRandom random;
    random.Seed(c.seed);
    EXPECT_EQ(random.state() >> 32, 0u) << "seeding leaves the high half zero";
    for (std::uint32_t expected : c.firstDraws) EXPECT_EQ(random.Next(), expected) << c.seed;
  }
}

// The first draw for seed 1700000000 is 228694345 (see kSeeds), so Below(1000) gives 345 and
// Below(128) gives 73. 8192 and 16384 both give 6473, because 228694345 = 13958 * 16384 + 6473 and
// 6473 < 8192. A range of 0 is expected to return 0 rather than fail.
TEST(BenchRandom, BelowTakesTheDrawModuloTheRange) {
  struct RangeCase {
    std::int32_t range;
    std::int32_t expected;  // first draw after seeding with 1700000000
  };
  constexpr RangeCase kRanges[] = {
      {0, 0}, {1, 0}, {128, 73}, {1000, 345}, {8192, 6473}, {16384, 6473},
  };
  for (const RangeCase& c : kRanges) {
    engine::BenchRandom random;
    random.Seed(1700000000u);
    EXPECT_EQ(random.Below(c.range), c.expected) << c.range;
  }
}

TEST(BenchRandom, StaysInsideTheRangeOverManyDraws) {
  for (std::int32_t range : {1, 128, 256, 1024, 16384}) {
    engine::BenchRandom random;
    random.Seed(42);
    for (int i = 0; i < 20000; ++i) {
      const std::int32_t k = random.Below(range);
      ASSERT_GE(k, 0);
      ASSERT_LT(k, range);
    }
  }
}

TEST(BenchRandom, SameSeedSameSequence) {
  engine::BenchRandom a, b;
  a.Seed(123456);
  b.Seed(123456);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Next(), b.Next());
}

}  // namespace
