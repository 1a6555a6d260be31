// Working back from a report's figures, for tests that check what a phase really did.
#pragma once

#include <cmath>
#include <cstdint>

namespace testing_support {

// The number of transfers behind a rate: rate = block size x transfers / MiB / seconds.
inline long Transfers(float rate, float seconds, std::int32_t blockSize) {
  return std::lround(static_cast<double>(rate) * seconds * 1048576.0 / blockSize);
}

}  // namespace testing_support
