#include "engine/phase_math.h"

namespace engine {

std::int32_t PhaseMilliseconds(sys::DWORD t0, sys::DWORD t1) {
  return static_cast<std::int32_t>(static_cast<sys::DWORD>(t1 - t0 + 1u));
}

float PhaseSeconds(std::int32_t elapsedMs) {
  // One rounding from the 64-bit-mantissa quotient to float; elapsed/1000 is never a float
  // midpoint, so this is the nearest float.
  return static_cast<float>(static_cast<long double>(elapsedMs) / 1000.0L);
}

float PhaseRate(std::int32_t blockSize, float successes, float seconds) {
  constexpr float kPerKibi = 1.0f / 1024.0f;
  const long double rate = static_cast<long double>(blockSize) * successes * kPerKibi * kPerKibi /
                           static_cast<long double>(seconds);
  return static_cast<float>(rate);
}

}  // namespace engine
