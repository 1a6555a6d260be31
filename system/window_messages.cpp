#include "system/window_messages.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace sys {
namespace {

// One call waiting in SendMessageA.
struct PendingCall {
  std::mutex mutex;
  std::condition_variable doneSignal;
  bool done = false;
  LRESULT result = 0;

  void Complete(LRESULT value) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      result = value;
    }
    doneSignal.notify_all();
  }
};

struct Window {
  MessageHandler* handler;
  MessageQueue* queue;
  std::thread::id owner;
  // Guarded by the registry mutex.
  bool alive = true;
  std::list<std::shared_ptr<PendingCall>> pending;
};

class Registry {
 public:
  HWND Add(MessageHandler& handler, MessageQueue& queue) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t id = ++lastId_;  // never reused, so a stale handle stays dead
    windows_.emplace(id, std::make_shared<Window>(
                             Window{&handler, &queue, std::this_thread::get_id(), true, {}}));
    return reinterpret_cast<HWND>(id);
  }

  void Remove(HWND handle) {
    std::list<std::shared_ptr<PendingCall>> released;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(reinterpret_cast<std::uintptr_t>(handle));
      if (it == windows_.end()) return;
      it->second->alive = false;
      released.swap(it->second->pending);
      windows_.erase(it);
    }
    for (auto& call : released) call->Complete(0);
  }

  std::shared_ptr<Window> Find(HWND handle) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == windows_.end() ? nullptr : it->second;
  }

  // Queues the call and posts its task while holding the registry lock, so a window being
  // unregistered never has its queue touched afterwards; false when the window is already gone.
  bool AddPendingAndPost(Window& window, const std::shared_ptr<PendingCall>& call,
                         std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!window.alive) return false;
    window.pending.push_back(call);
    window.queue->Post(std::move(task));
    return true;
  }

  // Takes the call off the window's list; false when the window went away meanwhile.
  bool TakePending(Window& window, const std::shared_ptr<PendingCall>& call) {
    std::lock_guard lock(mutex_);
    if (!window.alive) return false;
    window.pending.remove(call);
    return true;
  }

 private:
  std::mutex mutex_;
  std::uintptr_t lastId_ = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows_;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives worker threads still sending at exit
  return *registry;
}

}  // namespace

HWND RegisterWindow(MessageHandler& handler, MessageQueue& queue) {
  return TheRegistry().Add(handler, queue);
}

void UnregisterWindow(HWND window) { TheRegistry().Remove(window); }

bool IsWindow(HWND window) { return TheRegistry().Find(window) != nullptr; }

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> window = TheRegistry().Find(handle);
  if (!window) return 0;
  if (window->owner == std::this_thread::get_id()) {
    return window->handler->WndProc(message, wParam, lParam);
  }
  auto call = std::make_shared<PendingCall>();
  const bool queued = TheRegistry().AddPendingAndPost(*window, call, [window, call, message, wParam,
                                                                       lParam] {
    // Runs on the owner thread; the window may have been unregistered since the post.
    if (!TheRegistry().TakePending(*window, call)) return;
    // Whatever the handler throws, the sender is released (with 0) before the exception goes on
    // to the queue's owner; a sender left waiting would never end.
    struct ReleaseSender {
      PendingCall& call;
      ~ReleaseSender() { call.Complete(0); }
    } release{*call};
    call->Complete(window->handler->WndProc(message, wParam, lParam));
  });
  if (!queued) return 0;
  std::unique_lock lock(call->mutex);
  call->doneSignal.wait(lock, [&] { return call->done; });
  return call->result;
}

}  // namespace sys
