// What a test can read off the windows as a person sees them: the result list's lines and the
// cursor.
#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QListWidget>
#include <QStringList>

namespace testing_support {

// Every line of the list, in order.
inline QStringList Lines(const QListWidget& list) {
  QStringList lines;
  for (int i = 0; i < list.count(); ++i) lines.append(list.item(i)->text());
  return lines;
}

// Whether the application shows the busy cursor.
inline bool BusyCursor() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

}  // namespace testing_support
