#include "toolkit/qt_message_queue.h"

#include <QMetaObject>
#include <utility>

#include "toolkit/application.h"

namespace toolkit {

void QtMessageQueue::Post(std::function<void()> task) {
  // A message handler runs here like any event handler: what it throws is shown by the standard
  // exception display before it can unwind through the toolkit's frames.
  QMetaObject::invokeMethod(&context_, Guarded(std::move(task)), Qt::QueuedConnection);
}

}  // namespace toolkit
