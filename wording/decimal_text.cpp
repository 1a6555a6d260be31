/*
 * Formats figures with one decimal through std::to_chars, which does not depend on the C locale,
 * and builds signed per-cent changes from them.
 */
#include "wording/decimal_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace wording {

std::string OneDecimalText(double value, char decimalSeparator) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  // If to_chars fails, the text is empty.
  std::string text(buffer, error == std::errc() ? end : buffer);
  for (char& c : text) {
    if (c == '.') c = decimalSeparator;
  }
  return text;
}

std::string PercentChangeText(const std::optional<double>& percent, char decimalSeparator) {
  if (!percent) return "—";
  // Rounding first means -0.04 becomes zero and gets "±0.0 %". Positive changes get an explicit
  // "+"; negative ones carry to_chars's own "-".
  const double rounded = std::round(*percent * 10) / 10;
  if (rounded == 0) return "±" + OneDecimalText(0, decimalSeparator) + " %";
  return (rounded > 0 ? "+" : "") + OneDecimalText(rounded, decimalSeparator) + " %";
}

}  // namespace wording
