// Millisecond tick count and calendar time, both replaceable in tests.
#pragma once

#include <cstdint>

#include "system/win_types.h"

namespace sys {

// Monotonic milliseconds since an arbitrary start, in 32 bits that wrap after about 49.7 days.
DWORD GetTickCount();
// Calendar time in whole seconds since the epoch.
std::int64_t CalendarSeconds();

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual DWORD TickCount() = 0;
  virtual std::int64_t CalendarSeconds() = 0;
  // Called from any thread that reads the clock.
};

// Installs a clock for tests (nullptr restores the system clock). The source must outlive every
// reader; it is called from worker threads.
void SetClockSourceForTesting(ClockSource* source);

}  // namespace sys
