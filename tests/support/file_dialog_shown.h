// Runs a test's steps inside a file dialog's modal loop, once the dialog is up. The command that
// shows it may first wait a moment in an event loop of its own (it looks at folders off the GUI
// thread), so the steps wait for the dialog rather than run at the first turn of a loop.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>
#include <memory>

namespace testing_support {

// Queue before the command that shows the dialog.
inline void WhenFileDialogShows(const std::function<void(QFileDialog&)>& steps) {
  auto* look = new QTimer;
  look->setInterval(0);
  QObject::connect(look, &QTimer::timeout, look, [look, steps] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    look->stop();
    look->deleteLater();
    steps(*dialog);
  });
  look->start();
}

}  // namespace testing_support
