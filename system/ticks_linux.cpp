/*
 * Answers both clock reads from the system clocks unless a test has installed a ClockSource, in
 * which case both answer from it instead. The source sits in an atomic pointer, so a test can swap
 * it while other threads keep reading.
 */
#include "system/ticks.h"

#include <atomic>
#include <ctime>

namespace sys {
namespace {

std::atomic<ClockSource*> g_clockForTesting{nullptr};

}  // namespace

DWORD GetTickCount() {
  if (ClockSource* source = g_clockForTesting.load(std::memory_order_acquire)) {
    return source->TickCount();
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // CLOCK_MONOTONIC does not move when the wall clock is set. For example, 5 s and 250 000 000 ns
  // give 5 250 ms.
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);  // wraps like the 32-bit tick count it stands for
}

std::int64_t CalendarSeconds() {
  if (ClockSource* source = g_clockForTesting.load(std::memory_order_acquire)) {
    return source->CalendarSeconds();
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

void SetClockSourceForTesting(ClockSource* source) {
  g_clockForTesting.store(source, std::memory_order_release);
}

}  // namespace sys
