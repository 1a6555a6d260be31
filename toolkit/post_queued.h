// The post function of a receiver guard (system/receiver_guard.h) for a QObject: the task is
// queued to the object's thread, with the object as its context.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace toolkit {

template <class Receiver>
void PostQueued(Receiver& receiver, std::function<void()> task) {
  QMetaObject::invokeMethod(&receiver, std::move(task), Qt::QueuedConnection);
}

}  // namespace toolkit
