// When the end of a run deserves a notice on the desktop.
#pragma once

#include <cstdint>

namespace run {

// Runs shorter than this end under the user's eyes.
inline constexpr std::int64_t kNoticeAfterMs = 10000;

// A stop is the user's own doing, and a short run ends while they still look; only a long run
// that ran to its end is worth a notice (when the user is not at the program).
constexpr bool WorthANotice(std::int64_t elapsedMs, bool stopped) {
  return !stopped && elapsedMs > kNoticeAfterMs;
}

}  // namespace run
