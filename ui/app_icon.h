// The application icon, compiled into the program: 16 and 32 px drawn in 16 colours, and 48 to
// 256 px rendered from the same design's SVG.
#pragma once

#include <QIcon>
#include <array>

namespace ui {

// Every size the icon comes in: each size a desktop asks for, also at twice the scale, has an
// image of its own rather than a copy of a smaller one.
inline constexpr std::array kApplicationIconSizes = {16, 32, 48, 64, 128, 256};

// Every image, for QApplication::setWindowIcon (title bars and the desktop's task list).
QIcon ApplicationIcon();

}  // namespace ui
