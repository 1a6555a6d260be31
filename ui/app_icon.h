// The application icon, compiled into the program: 16 and 32 px drawn in 16 colours, and 48 to
// 256 px rendered from the same design's SVG.
#pragma once

#include <QIcon>
#include <array>
#include <span>

namespace ui {

// Every size the icon comes in: each size a desktop asks for, also at twice the scale, has an
// image of its own rather than a copy of a smaller one.
inline constexpr std::array kApplicationIconSizes = {16, 32, 48, 64, 128, 256};

// The sizes a title bar shows at the normal scale: the window's icon while it opens. Reading the
// larger images (a 256 px PNG among them) can wait until the window is on screen.
inline constexpr std::array kTitleBarIconSizes = {16, 32};

// The images of these sizes, for QApplication::setWindowIcon (title bars and the desktop's task
// list); every image by default.
QIcon ApplicationIcon(std::span<const int> sizes = kApplicationIconSizes);

}  // namespace ui
