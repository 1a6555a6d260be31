#include "wording/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct NumberCase {
  const char* name;
  std::uint32_t bits;  // the float, bit for bit, so no literal rounding can blur the input
  char separator;
  const char* text;
};

// Expected texts worked out independently from each float's exact decimal expansion with
// arbitrary-precision decimal arithmetic.
constexpr NumberCase kNumbers[] = {
    // Values the report shows every day.
    {"half", 0x3f000000u, '.', "0.5"},
    {"nearest to 1.234", 0x3f9df3b6u, '.', "1.23399996757507"},
    {"nearest to 0.016", 0x3c83126fu, '.', "0.0160000007599592"},
    {"nearest to 12.3", 0x4144cccdu, '.', "12.3000001907349"},
    {"nearest to 0.001", 0x3a83126fu, '.', "0.00100000004749745"},
    {"hundred", 0x42c80000u, '.', "100"},
    {"nearest to 3e-6", 0x3649539cu, '.', "3.00000010611257E-6"},
    {"one", 0x3f800000u, '.', "1"},
    {"integer 2 to the 24th", 0x4b800000u, '.', "16777216"},
    {"integer 65536", 0x47800000u, '.', "65536"},
    {"ten to the 10th pads zeros", 0x501502f9u, '.', "10000000000"},
    {"nearest to 123456789", 0x4ceb79a3u, '.', "123456792"},
    // Zero of both signs and negatives.
    {"positive zero", 0x00000000u, '.', "0"},
    {"negative zero", 0x80000000u, '.', "0"},
    {"negative fixed", 0xc144cccdu, '.', "-12.3000001907349"},
    {"negative scientific", 0xb649539cu, '.', "-3.00000010611257E-6"},
    // Rounding: the carry runs through five nines and the zeros it leaves are dropped.
    {"carry through nines", 0x3b7fc14fu, '.', "0.003902513301"},
    // A 16th digit of exactly 5 with nothing after it rounds up even from an even 15th digit.
    {"exact half rounds up", 0x3f800100u, '.', "1.00003051757813"},
    // Digits 16 to 18 are 499 and the 19th is 5 or more: the 18-digit rounding makes the 16th
    // digit a 5, so the shown digits round up where a single rounding would round down.
    {"18 digits then 15 fixed", 0x38d24a7cu, '.', "0.000100274541182444"},
    {"18 digits then 15 scientific", 0x646b4642u, '.', "1.73601898650115E22"},
    // Digits 16 to 18 are 498: they stay below half, so the shown digits round down.
    {"below half stays down", 0x3fb738a7u, '.', "1.43141639232635"},
    // Fixed notation from 0.0001 up to below 10^15.
    {"nearest to 0.0001 is below it", 0x38d1b717u, '.', "9.99999974737875E-5"},
    {"next float above 0.0001", 0x38d1b718u, '.', "0.000100000004749745"},
    {"nearest to 1e15 is below it", 0x58635fa9u, '.', "999999986991104"},
    {"next float above 1e15", 0x58635faau, '.', "1.00000005409997E15"},
    {"2 to the 49th", 0x58000000u, '.', "562949953421312"},
    {"2 to the 50th", 0x58800000u, '.', "1.12589990684262E15"},
    // The ends of the float range.
    {"largest float", 0x7f7fffffu, '.', "3.40282346638529E38"},
    {"largest float negative", 0xff7fffffu, '.', "-3.40282346638529E38"},
    {"smallest subnormal", 0x00000001u, '.', "1.40129846432482E-45"},
    {"smallest subnormal negative", 0x80000001u, '.', "-1.40129846432482E-45"},
    {"largest subnormal", 0x007fffffu, '.', "1.17549421069244E-38"},
    {"smallest normal", 0x00800000u, '.', "1.17549435082229E-38"},
    // Not numbers: short fixed texts rather than digits of garbage.
    {"quiet nan", 0x7fc00000u, '.', "NAN"},
    {"negative nan", 0xffc00000u, '.', "NAN"},
    {"infinity", 0x7f800000u, '.', "INF"},
    {"negative infinity", 0xff800000u, '.', "-INF"},
    // The separator is the caller's, in both notations, and absent where no fraction is shown.
    {"comma fixed", 0x3f000000u, ',', "0,5"},
    {"comma small fixed", 0x3a83126fu, ',', "0,00100000004749745"},
    {"comma scientific", 0x3649539cu, ',', "3,00000010611257E-6"},
    {"comma negative", 0xc144cccdu, ',', "-12,3000001907349"},
    {"comma integer", 0x42c80000u, ',', "100"},
    {"comma large scientific", 0x7f7fffffu, ',', "3,40282346638529E38"},
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberTextTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, WritesTheExpectedText) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(wording::NumberText(std::bit_cast<float>(c.bits), c.separator), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, NumberTextTest, ::testing::ValuesIn(kNumbers),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(NumberText, DefaultSeparatorIsAPoint) { EXPECT_EQ(wording::NumberText(0.5f), "0.5"); }

// Restores the process locale however the test ends.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    applied_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool applied() const { return applied_; }

 private:
  std::string saved_;
  bool applied_ = false;
};

// A comma-decimal locale must not leak into the text: the separator comes only from the caller.
TEST(NumberText, IgnoresTheProcessLocale) {
  const ScopedLocale german("de_DE.UTF-8");
  if (!german.applied()) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/test.sh generates it as root)";
  }
  for (const NumberCase& c : kNumbers) {
    EXPECT_EQ(wording::NumberText(std::bit_cast<float>(c.bits), c.separator), c.text) << c.name;
  }
}

}  // namespace
