// A test clock that runs an action on the reading thread at a chosen reading, so a test can act
// while a worker stands between two of its steps. Installed for its lifetime.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "support/worker_steps.h"
#include "system/ticks.h"

namespace testing_support {

// A clock that steps one tick per reading of the worker and, at one reading, runs an action on
// the worker's thread first: the worker is then between two of its steps, where the test chose.
class ClockWithAction final : public sys::ClockSource {
 public:
  // The end of the sequential write: the file was written and is still open; closing and
  // reopening it for reading come after the next reading.
  static inline const int kEndOfSequentialWrite =
      TickReadingAt(engine::WorkerPhase::Write, Tick::PhaseEnd, false);
  static constexpr std::int64_t kCalendarSeconds = 1700000000;

  ClockWithAction(int atReading, std::function<void()> action)
      : atReading_(atReading), action_(std::move(action)) {
    sys::SetClockSourceForTesting(this);
  }
  ~ClockWithAction() override { sys::SetClockSourceForTesting(nullptr); }
  ClockWithAction(const ClockWithAction&) = delete;
  ClockWithAction& operator=(const ClockWithAction&) = delete;

  // Only the worker's readings count: the thread that made the clock (the test's, the window's)
  // may read it too.
  sys::DWORD TickCount() override {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() == owner_) return static_cast<sys::DWORD>(1000 + readings_);
    if (++readings_ == atReading_) {
      action_();
      acted_ = true;
    }
    return static_cast<sys::DWORD>(1000 + readings_);
  }
  std::int64_t CalendarSeconds() override { return kCalendarSeconds; }
  bool acted() const {
    std::lock_guard lock(mutex_);
    return acted_;
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  int readings_ = 0;
  bool acted_ = false;
  const int atReading_;
  const std::function<void()> action_;
};

}  // namespace testing_support
