// Time and rate of one timed phase, computed with the precision the report shows.
#pragma once

#include <cstdint>

#include "system/win_types.h"

namespace engine {

// Elapsed milliseconds of a phase: t1 - t0 + 1, wrap-safe across the 32-bit tick rollover, so
// a phase within one tick counts as 1 ms.
std::int32_t PhaseMilliseconds(sys::DWORD t0, sys::DWORD t1);

// The single-precision value nearest to elapsedMs / 1000.
float PhaseSeconds(std::int32_t elapsedMs);

// blockSize * successes * (1/1024) * (1/1024) / seconds, evaluated left to right in extended
// precision with 1/1024 held as a float, stored as a float. No successes give 0.
float PhaseRate(std::int32_t blockSize, float successes, float seconds);

}  // namespace engine
