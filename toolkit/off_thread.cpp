/*
 * Runs each work on a detached thread that signals through an eventfd, watched on the GUI thread
 * by a socket notifier, while a single-shot timer stands for the deadline. Whichever comes first
 * settles the object, once. The thread holds the shared block, so its late write still finds the
 * eventfd open after the object is gone.
 */
#include "toolkit/off_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "system/unique_fd.h"

namespace toolkit {

namespace {
// Counts threads past their deadline too, since the decrement comes only after the work returns.
std::atomic<int> g_running{0};  // works whose thread has not returned
}  // namespace

bool OffThreadWorkStillRunning() { return g_running.load() > 0; }

// Outlives the object while the work's thread runs.
struct OffThreadWork::Shared {
  std::atomic<bool> finished{false};
  // Nonblocking, so a late thread's write never waits. Where it cannot be made, Start runs the
  // work inline.
  sys::UniqueFd ready{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

  void Finish() {
    finished.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(ready.get(), &one, sizeof one);
  }
};

OffThreadWork::OffThreadWork(QObject* parent) : QObject(parent) {}

OffThreadWork::~OffThreadWork() = default;

bool OffThreadWork::Finished() const { return shared_ != nullptr && shared_->finished.load(); }

void OffThreadWork::Start(std::function<void()> work, int deadlineMs) {
  shared_ = std::make_shared<Shared>();
  if (shared_->ready.valid()) {
    ready_ = new QSocketNotifier(shared_->ready.get(), QSocketNotifier::Read, this);
    connect(ready_, &QSocketNotifier::activated, this, &OffThreadWork::Settle);
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, &OffThreadWork::Settle);
    try {
      // Raised before the thread exists, so a thread that returns at once never takes the count
      // below zero. The catch undoes it.
      ++g_running;
      std::thread([shared = shared_, work] {
        work();
        shared->Finish();
        --g_running;
      }).detach();
      deadline_->start(deadlineMs);
      return;
    } catch (const std::exception&) {
      --g_running;
      // No thread to be had: the work runs here.
    }
  }
  work();
  shared_->finished.store(true);
  // Settled is never emitted on this path, so callers check IsSettled after Start.
  settled_ = true;
}

void OffThreadWork::AwaitBriefly(int timeoutMs) {
  if (settled_ || ready_ == nullptr) return;
  pollfd ready{shared_->ready.get(), POLLIN, 0};
  if (::poll(&ready, 1, timeoutMs) == 1) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(shared_->ready.get(), &count, sizeof count);
    Settle();
  }
}

void OffThreadWork::Settle() {
  // Both the notifier and the timer end here; the later one does nothing.
  if (settled_) return;
  settled_ = true;
  if (ready_ != nullptr) ready_->setEnabled(false);
  if (deadline_ != nullptr) deadline_->stop();
  emit Settled();
}

}  // namespace toolkit
