// The message queue of a window that lives on the Qt GUI thread.
#pragma once

#include <QObject>
#include <functional>

#include "system/window_messages.h"

namespace toolkit {

// Runs posted tasks on the GUI thread as queued calls. Every event loop of that thread serves
// them, nested ones included (a modal dialog, a message box, a file dialog), so a worker's
// synchronous message is answered while a modal window is open.
class QtMessageQueue final : public sys::MessageQueue {
 public:
  // Construct on the GUI thread.
  QtMessageQueue() = default;
  QtMessageQueue(const QtMessageQueue&) = delete;
  QtMessageQueue& operator=(const QtMessageQueue&) = delete;

  void Post(std::function<void()> task) override;

 private:
  // Tasks still queued when the queue goes are dropped with it.
  QObject context_;
};

}  // namespace toolkit
