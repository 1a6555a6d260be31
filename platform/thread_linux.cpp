#include "platform/thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

struct TThread::State {
  std::mutex mutex;
  std::condition_variable startSignal;
  bool startRequested = false;
  bool cancelled = false;  // destroyed before it was started: never call Execute()
  std::atomic<bool> finished{false};
};

TThread::TThread(bool createSuspended) : state_(std::make_shared<State>()) {
  // The thread is created now and waits for Resume(), as a suspended thread would. A running
  // thread (createSuspended false) is released by the first Resume() too: the derived object is
  // not complete until its constructor returns, so Execute() could not be called safely earlier.
  (void)createSuspended;
  std::thread([state = state_, self = this] {
    {
      std::unique_lock lock(state->mutex);
      state->startSignal.wait(lock, [&] { return state->startRequested; });
      if (state->cancelled) return;
    }
    self->Execute();
    // From here on only the shared state is touched: the owner may already have destroyed *self.
    state->finished.store(true, std::memory_order_release);
  }).detach();
}

TThread::~TThread() {
  if (started_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->startRequested = true;
    state_->cancelled = true;
  }
  state_->startSignal.notify_all();
}

void TThread::Resume() {
  if (started_) return;
  started_ = true;
  {
    std::lock_guard lock(state_->mutex);
    state_->startRequested = true;
  }
  state_->startSignal.notify_all();
}

bool TThread::Finished() const { return state_->finished.load(std::memory_order_acquire); }

}  // namespace platform
