// Figures with one digit after the point, in the history's texts: a plain number and a change in
// per cent. Independent of the C library's locale, which the toolkit sets from the environment:
// the caller passes the decimal separator.
#pragma once

#include <optional>
#include <string>

namespace wording {

// "123.4".
std::string OneDecimalText(double value, char decimalSeparator);
// "+3.2 %", "-0.5 %", "±0.0 %" (rounded to one decimal); "—" where there is no per cent.
std::string PercentChangeText(const std::optional<double>& percent, char decimalSeparator);

}  // namespace wording
