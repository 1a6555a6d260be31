// The application icon: a 16 x 16 and a 32 x 32 image in 16 colours, compiled into the program.
#pragma once

#include <QIcon>

namespace ui {

// Both images, for QApplication::setWindowIcon (title bars and the desktop's task list).
QIcon ApplicationIcon();

}  // namespace ui
