// The wall clock, in Unix milliseconds, for the moments a record says when something ran.
#pragma once

#include <chrono>
#include <cstdint>

namespace run {

inline std::int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace run
