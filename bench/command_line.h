// Reading the benches' command lines.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace bench {

// `text` as a whole number of at least 1 into `out`; false, leaving `out`, when it is not one.
inline bool ParsePositive(std::string_view text, int& out) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return false;
  out = value;
  return true;
}

}  // namespace bench
