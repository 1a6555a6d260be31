// Window handles and synchronous cross-thread messages.
//
// A window registers itself with a message queue, the means of running a task on the thread that
// owns the window during any of that thread's message waits (a modal loop included).
// SendMessageA called on the owner thread calls the handler directly; from another thread it
// queues the call and blocks the sender until the handler has returned. A handle that names no
// live window returns 0 at once, and a window unregistered while senders wait releases them
// with 0. A handler that throws releases its sender with 0; the exception goes on to the code
// that runs the queue's tasks.
#pragma once

#include <functional>

#include "system/win_types.h"

namespace sys {

struct WindowHandle;
using HWND = WindowHandle*;

inline constexpr UINT WM_APP = 0x8000;

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

class MessageQueue {
 public:
  virtual ~MessageQueue() = default;
  // Called from any thread; runs task later on the queue's own thread.
  virtual void Post(std::function<void()> task) = 0;
};

// Called on the thread that owns the window: that thread is where the handler runs.
HWND RegisterWindow(MessageHandler& handler, MessageQueue& queue);
// Called on the owner thread. After it returns the handler is never called again.
void UnregisterWindow(HWND window);
bool IsWindow(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// RAII registration for a window's lifetime.
class WindowRegistration {
 public:
  WindowRegistration(MessageHandler& handler, MessageQueue& queue)
      : handle_(RegisterWindow(handler, queue)) {}
  ~WindowRegistration() { UnregisterWindow(handle_); }
  WindowRegistration(const WindowRegistration&) = delete;
  WindowRegistration& operator=(const WindowRegistration&) = delete;
  HWND handle() const { return handle_; }

 private:
  HWND handle_;
};

}  // namespace sys
