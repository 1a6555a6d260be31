#include "wording/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wording {
namespace {

// An unsigned integer of any size in base 10^9 limbs, least significant first: just enough
// arithmetic to expand a float's value m * 2^e into its exact decimal digits.
class DecimalBig {
 public:
  explicit DecimalBig(std::uint32_t value) {
    do {
      limbs_.push_back(value % kBase);
      value /= kBase;
    } while (value != 0);
  }

  // factor * kBase + carry must stay below 2^64, so factor < 2^34.
  void MultiplyBy(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = limb * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  void MultiplyByPower(std::uint64_t base, int exponent, std::uint64_t chunk, int chunkExponent) {
    for (; exponent >= chunkExponent; exponent -= chunkExponent) MultiplyBy(chunk);
    for (; exponent > 0; --exponent) MultiplyBy(base);
  }

  std::string Digits() const {
    std::string text;
    AppendDecimal(text, limbs_.back(), 0);
    for (auto limb = limbs_.rbegin() + 1; limb != limbs_.rend(); ++limb) {
      AppendDecimal(text, *limb, kLimbDigits);
    }
    return text;
  }

 private:
  static constexpr std::uint32_t kBase = 1'000'000'000;
  static constexpr int kLimbDigits = 9;

  // value in decimal, left-padded with zeros to width digits.
  static void AppendDecimal(std::string& text, std::uint32_t value, int width) {
    char buffer[kLimbDigits + 1];
    char* const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const auto length = static_cast<int>(end - buffer);
    if (length < width) text.append(static_cast<std::size_t>(width - length), '0');
    text.append(buffer, static_cast<std::size_t>(length));
  }

  std::vector<std::uint32_t> limbs_;
};

// Significant digits d1d2...dn (d1 != 0) and the exponent E of the value 0.d1d2...dn * 10^E.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The exact decimal value of a finite, non-zero float magnitude.
Decimal ExactDecimal(float magnitude) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t fraction = bits & 0x7fffffu;
  const int biased = static_cast<int>((bits >> 23) & 0xffu);
  // value = mantissa * 2^binaryExponent; subnormals have no implicit leading bit.
  const std::uint32_t mantissa = biased == 0 ? fraction : (fraction | 0x800000u);
  const int binaryExponent = (biased == 0 ? 1 : biased) - 150;

  DecimalBig number(mantissa);
  int scale = 0;  // value = number * 10^-scale
  if (binaryExponent >= 0) {
    number.MultiplyByPower(2, binaryExponent, std::uint64_t{1} << 32, 32);
  } else {
    // m * 2^-k = m * 5^k / 10^k
    number.MultiplyByPower(5, -binaryExponent, 1'220'703'125u /* 5^13 */, 13);
    scale = -binaryExponent;
  }
  Decimal result;
  result.digits = number.Digits();
  result.exponent = static_cast<int>(result.digits.size()) - scale;
  return result;
}

// Adds one unit in the last place of the digit string; a carry out of the first digit turns
// the string into "1" followed by zeros and raises the exponent.
void IncrementLastDigit(Decimal& value) {
  for (auto digit = value.digits.rbegin(); digit != value.digits.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      return;
    }
    *digit = '0';
  }
  value.digits.insert(value.digits.begin(), '1');
  value.digits.pop_back();
  ++value.exponent;
}

void RoundToNearestEven(Decimal& value, std::size_t keep) {
  if (value.digits.size() <= keep) return;
  const std::string_view digits = value.digits;
  const char first = digits[keep];
  bool up = first > '5';
  if (first == '5') {
    const bool beyondHalf =
        digits.substr(keep + 1).find_first_not_of('0') != std::string_view::npos;
    const bool lastOdd = (digits[keep - 1] - '0') % 2 != 0;
    up = beyondHalf || lastOdd;
  }
  value.digits.resize(keep);
  if (up) IncrementLastDigit(value);
}

// Decides by the first dropped digit alone: whatever lay beyond it was already folded in by
// the 18-digit rounding, which can turn a 4 followed by 99 into a 5 and so round up here.
void RoundByNextDigit(Decimal& value, std::size_t keep) {
  if (value.digits.size() <= keep) return;
  const bool up = value.digits[keep] >= '5';
  value.digits.resize(keep);
  if (up) IncrementLastDigit(value);
}

void AppendInteger(std::string& text, int value) {
  char buffer[16];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, end);
}

constexpr std::size_t kExtendedDigits = 18;
constexpr std::size_t kShownDigits = 15;
constexpr int kLowestFixedExponent = -3;
constexpr int kHighestFixedExponent = 15;

}  // namespace

std::string NumberText(float value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  std::string text = std::signbit(value) ? "-" : "";
  Decimal decimal = ExactDecimal(std::fabs(value));
  RoundToNearestEven(decimal, kExtendedDigits);
  RoundByNextDigit(decimal, kShownDigits);
  decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);

  const std::string& digits = decimal.digits;
  const int exponent = decimal.exponent;
  if (exponent > kHighestFixedExponent || exponent < kLowestFixedExponent) {
    text.push_back(digits.front());
    if (digits.size() > 1) {
      text.push_back(decimalSeparator);
      text.append(digits, 1);
    }
    text.push_back('E');
    AppendInteger(text, exponent - 1);
  } else if (exponent > 0) {
    const auto integerDigits = static_cast<std::size_t>(exponent);
    text.append(digits, 0, integerDigits);
    if (digits.size() < integerDigits) {
      text.append(integerDigits - digits.size(), '0');
    } else if (digits.size() > integerDigits) {
      text.push_back(decimalSeparator);
      text.append(digits, integerDigits);
    }
  } else {
    text.push_back('0');
    text.push_back(decimalSeparator);
    text.append(static_cast<std::size_t>(-exponent), '0');
    text.append(digits);
  }
  return text;
}

}  // namespace wording
