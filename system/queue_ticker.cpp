#include "system/queue_ticker.h"

#include <utility>

namespace sys {

void QueueTicker::Start(std::chrono::milliseconds period, std::function<void()> tick) {
  Stop();
  auto beat = std::make_shared<Beat>();
  beat->tick = std::move(tick);
  // Only sleeping and posting: it never waits on anything but its own stop, so Stop's join is
  // brief.
  thread_ = std::thread([beat, period, &queue = queue_] {
    std::unique_lock lock(beat->mutex);
    while (!beat->wake.wait_for(lock, period, [&] { return beat->stopped; })) {
      queue.Post([beat] {
        bool stopped = false;
        {
          std::lock_guard held(beat->mutex);
          stopped = beat->stopped;
        }
        if (!stopped) beat->tick();
      });
    }
  });
  beat_ = std::move(beat);
}

void QueueTicker::Stop() {
  if (beat_ == nullptr) return;
  {
    std::lock_guard lock(beat_->mutex);
    beat_->stopped = true;
    beat_->wake.notify_all();
  }
  thread_.join();
  beat_.reset();
}

}  // namespace sys
