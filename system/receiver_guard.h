// Calls handed back to an object's own thread from threads that may outlive it (a drive that
// answers late, a writer thread still finishing). The object holds the guard; the threads hold
// senders, which post through the object's post function only while it is there, and each call
// posted runs only if the object is still there when its turn comes. Header-only; no Qt.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace sys {

template <class Receiver>
class ReceiverGuard {
 public:
  // Queues `task` to run later on the receiver's thread. Called under the guard's lock while the
  // receiver is there, so it may name the receiver (as the context of a queued call, say).
  using Post = std::function<void(Receiver& receiver, std::function<void()> task)>;

 private:
  struct State {
    State(Receiver* r, Post p) : receiver(r), post(std::move(p)) {}
    Receiver* Here() {
      std::lock_guard lock(mutex);
      return receiver;
    }
    std::mutex mutex;
    Receiver* receiver;  // guarded by mutex; cleared, on the receiver's thread, as it goes
    const Post post;
  };

 public:
  // What a thread keeps to reach the receiver; copies may outlive the receiver and the guard.
  class Sender {
   public:
    // Posts `call` for the receiver's thread; false, and nothing posted, once the receiver has
    // gone. A call posted earlier is dropped when the receiver has gone by the time it runs.
    bool operator()(std::function<void(Receiver&)> call) const {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver == nullptr) return false;
      state_->post(*state_->receiver, [state = state_, call = std::move(call)] {
        // On the receiver's thread; the lock is not held while the call runs, which may post.
        if (Receiver* receiver = state->Here()) call(*receiver);
      });
      return true;
    }

   private:
    friend class ReceiverGuard;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  ReceiverGuard(Receiver& receiver, Post post)
      : state_(std::make_shared<State>(&receiver, std::move(post))) {}
  // On the receiver's thread, as it goes: nothing is posted to it, nor run on it, afterwards.
  ~ReceiverGuard() {
    std::lock_guard lock(state_->mutex);
    state_->receiver = nullptr;
  }
  ReceiverGuard(const ReceiverGuard&) = delete;
  ReceiverGuard& operator=(const ReceiverGuard&) = delete;

  Sender MakeSender() const { return Sender(state_); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sys
