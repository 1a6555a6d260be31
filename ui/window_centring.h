// Where a window goes to sit in the middle of the screen.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace ui {

// Top-left corner of a window of size `window` centred on a screen of size `screen`. Each
// coordinate is (screen - window) / 2 truncated toward zero, so on a screen smaller than the
// window the corner is negative and the window hangs off both edges alike; an odd negative
// difference rounds toward zero (-5 / 2 is -2, not -3).
constexpr QPoint CentredOrigin(QSize screen, QSize window) {
  return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

// Centres the top-level window, title bar and border included, on the primary screen. Where the
// window manager frames a window only once it is on screen (X11), the size of the frame is not
// known yet the first time: the window is then centred again, once, when its frame appears.
void CentreOnScreen(QWidget& window);

}  // namespace ui
