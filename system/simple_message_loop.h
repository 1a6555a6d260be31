// A Qt-free message queue for a thread that waits for messages itself: the engine's tests use it
// as the receiving window's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "system/window_messages.h"

namespace sys {

class SimpleMessageLoop final : public MessageQueue {
 public:
  void Post(std::function<void()> task) override;
  // Runs queued tasks on the calling thread until predicate() holds after a task, or the timeout
  // passes. Returns predicate().
  bool PumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace sys
