#include "engine/phase_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

struct PhaseCase {
  const char* name;
  sys::DWORD t0;
  sys::DWORD t1;
  std::int32_t elapsedMs;
  std::int32_t blockSize;
  float successes;
  std::uint32_t secondsBits;
  std::uint32_t rateBits;
};

// Expected bits worked out with exact rational arithmetic, rounding to a 64-bit mantissa after
// every operation and to a float at the end.
constexpr PhaseCase kPhases[] = {
    {"zero-tick phase", 0x3e8u, 0x3e8u, 1, 8192, 128, 0x3a83126fu, 0x4479ffffu},  // 0.001 s, 999.99994 MB/s
    {"one second", 0x1388u, 0x176fu, 1000, 8192, 128, 0x3f800000u, 0x3f800000u},
    {"tick wrap-around", 0xfffffff0u, 0xfu, 32, 65536, 1024, 0x3d03126fu, 0x44f9ffffu},
    {"no successes", 0xc8u, 0x1c2u, 251, 8192, 0, 0x3e808312u, 0x00000000u},
    {"largest settings", 0xau, 0x1e24au, 123457, 4194304, 16384, 0x42f6e9fcu, 0x4404b5ceu},
    {"odd milliseconds", 0x4du, 0x199u, 333, 1048576, 1000, 0x3eaa7efau, 0x453bb00cu},
    {"partial successes", 0x0u, 0x4d1u, 1234, 131072, 100, 0x3f9df3b6u, 0x41221316u},
    // Odd sizes: evaluated in float this row stores 0x49cd5fb5 (double agrees with extended).
    {"odd block size", 0x100u, 0x106u, 7, 1000003, 12349, 0x3be56042u, 0x49cd5fb6u},
    // A 54-bit product (beyond the settings): evaluated in double or in float it stores 0x549738f8.
    {"product past double", 0x200u, 0x201u, 2, 1968990829, 5534171, 0x3b03126fu, 0x549738f7u},
};

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class PhaseMathTest : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseMathTest, StoresTheSpecifiedFloatBits) {
  const PhaseCase& c = GetParam();
  const std::int32_t elapsed = engine::PhaseMilliseconds(c.t0, c.t1);
  EXPECT_EQ(elapsed, c.elapsedMs);
  const float seconds = engine::PhaseSeconds(elapsed);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(seconds), c.secondsBits) << seconds;
  const float rate = engine::PhaseRate(c.blockSize, c.successes, seconds);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(rate), c.rateBits) << rate;
}

INSTANTIATE_TEST_SUITE_P(Table, PhaseMathTest, ::testing::ValuesIn(kPhases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ' || ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST(PhaseSeconds, IsTheFloatNearestToTheQuotientForEveryMillisecondUpToAMinute) {
  for (std::int32_t ms = 1; ms <= 60000; ++ms) {
    const float s = engine::PhaseSeconds(ms);
    const double exact = ms / 1000.0;
    const double up = std::nextafter(s, 1e9f);
    const double down = std::nextafter(s, -1e9f);
    ASSERT_LE(std::abs(s - exact), std::abs(up - exact)) << ms;
    ASSERT_LE(std::abs(s - exact), std::abs(down - exact)) << ms;
  }
}

}  // namespace
