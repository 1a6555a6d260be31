#include "system/thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace sys {

namespace {

std::atomic<int> g_threadsAllowed{-1};  // tests: creations left before they fail; -1 no limit

void RefuseIfLimitedForTesting() {
  int allowed = g_threadsAllowed.load();
  while (allowed > 0 && !g_threadsAllowed.compare_exchange_weak(allowed, allowed - 1)) {
  }
  if (allowed == 0) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
}

}  // namespace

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
  RefuseIfLimitedForTesting();
  std::thread([state = state_, self = this] {
    {
      std::unique_lock lock(state->mutex);
      state->startSignal.wait(lock, [&] { return state->startRequested; });
      if (state->cancelled) return;
    }
    // Whatever the body lets escape must not end the process from a thread of its own.
    try {
      self->Execute();
    } catch (...) {
    }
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

void LimitThreadCreationForTesting(int successes) {
  g_threadsAllowed.store(successes < 0 ? -1 : successes);
}

bool TThread::Finished() const { return state_->finished.load(std::memory_order_acquire); }

}  // namespace sys
