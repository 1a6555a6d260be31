// The steady clock, in milliseconds from an arbitrary start, for how long something has taken:
// unlike the wall clock, it never jumps when the system's time is set.
#pragma once

#include <chrono>
#include <cstdint>

namespace run {

inline std::int64_t SteadyClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace run
