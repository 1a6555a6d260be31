// The number text of the result report: a single-precision value widened exactly to extended
// precision and written in the general format with 15 significant digits.
//
// Digits: the exact value rounded to 18 significant digits (to nearest, ties to even), then cut
// to 15 by its 16th digit alone (5 or more rounds up, with carry); trailing zeros dropped. With
// E the decimal exponent (value = 0.d1d2...dn x 10^E): fixed notation for -3 <= E <= 15, else
// d1[.d2...dn]E[-]|E-1|. Zero of either sign is "0"; a negative value is "-" and its magnitude.
// Not-a-number gives "NAN" and the infinities "INF" and "-INF" (no measurement produces them).
// Independent of the C library's locale: the caller passes the decimal separator.
#pragma once

#include <string>

namespace wording {

std::string NumberText(float value, char decimalSeparator = '.');

}  // namespace wording
