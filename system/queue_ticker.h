// A ticker for a program without a toolkit: a thread of its own sleeps for each period and posts
// the tick to the owner's message queue (a SimpleMessageLoop, say), where it runs.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "system/ticker.h"
#include "system/window_messages.h"

namespace sys {

class QueueTicker final : public Ticker {
 public:
  // The queue must outlive the ticker; the ticker lives on the queue's thread.
  explicit QueueTicker(MessageQueue& queue) : queue_(queue) {}
  ~QueueTicker() override { Stop(); }
  QueueTicker(const QueueTicker&) = delete;
  QueueTicker& operator=(const QueueTicker&) = delete;

  void Start(std::chrono::milliseconds period, std::function<void()> tick) override;
  void Stop() override;
  bool Running() const override { return beat_ != nullptr; }

 private:
  // One start's state, shared with its thread and its posted ticks. `stopped` is set under the
  // mutex; a posted tick reads it on the owner's thread, where Stop sets it.
  struct Beat {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    std::function<void()> tick;
  };
  MessageQueue& queue_;
  std::shared_ptr<Beat> beat_;
  std::thread thread_;
};

}  // namespace sys
