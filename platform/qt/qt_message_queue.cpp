/*
 * Runs each posted task later, on context_'s thread, through Qt's queued invocation.
 */
#include "platform/qt/qt_message_queue.h"

#include <QMetaObject>
#include <utility>

namespace platform {

void QtMessageQueue::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace platform
