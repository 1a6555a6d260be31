// A ticker a test drives by hand: Fire() is one tick, on the test's thread.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "system/ticker.h"

namespace testing_support {

class ManualTicker final : public sys::Ticker {
 public:
  void Start(std::chrono::milliseconds period, std::function<void()> tick) override {
    period_ = period;
    tick_ = std::move(tick);
    ++starts_;
  }
  void Stop() override { tick_ = nullptr; }
  bool Running() const override { return tick_ != nullptr; }

  // One tick, when running; false otherwise.
  bool Fire() {
    if (!tick_) return false;
    // A copy: the tick may stop the ticker.
    const std::function<void()> tick = tick_;
    tick();
    return true;
  }
  std::chrono::milliseconds Period() const { return period_; }
  int Starts() const { return starts_; }

 private:
  std::function<void()> tick_;
  std::chrono::milliseconds period_{0};
  int starts_ = 0;
};

}  // namespace testing_support
