#include "system/simple_message_loop.h"

#include <utility>

namespace sys {

void SimpleMessageLoop::Post(std::function<void()> task) {
  // Notify under the lock: once the task has run, the loop's owner may destroy the loop, and the
  // poster must not touch it after the owner could have taken the task.
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

bool SimpleMessageLoop::PumpUntil(const std::function<bool()>& predicate,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) {
        return predicate();
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  return true;
}

}  // namespace sys
