// A source of regular calls on the thread that owns it: what keeps a run's time. The run's owner
// starts it when a run begins and stops it when nothing is left to follow; a window's toolkit
// timer, a plain thread posting to a message queue, or a test's own hand drives it.
#pragma once

#include <chrono>
#include <functional>

namespace sys {

class Ticker {
 public:
  virtual ~Ticker() = default;
  // Calls `tick` about every `period` on the owner's thread until Stop. Starting a running ticker
  // changes its period and call.
  virtual void Start(std::chrono::milliseconds period, std::function<void()> tick) = 0;
  // No call comes after it returns (on the owner's thread), not even one already under way to it.
  virtual void Stop() = 0;
  virtual bool Running() const = 0;
};

}  // namespace sys
