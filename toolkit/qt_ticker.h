// A ticker for the GUI thread: a toolkit timer, served by every event loop of that thread.
#pragma once

#include <QTimer>

#include "system/ticker.h"

namespace toolkit {

class QtTicker final : public sys::Ticker {
 public:
  // Construct on the GUI thread.
  QtTicker();
  QtTicker(const QtTicker&) = delete;
  QtTicker& operator=(const QtTicker&) = delete;

  void Start(std::chrono::milliseconds period, std::function<void()> tick) override;
  void Stop() override { timer_.stop(); }
  bool Running() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> tick_;
};

}  // namespace toolkit
