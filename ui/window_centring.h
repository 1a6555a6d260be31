// Where a window goes to sit in the middle of the screen.
#pragma once

#include <QPoint>
#include <QSize>

namespace ui {

// Top-left corner of a window of size `window` centred on a screen of size `screen`. Each
// coordinate is (screen - window) / 2 truncated toward zero, so on a screen smaller than the
// window the corner is negative and the window hangs off both edges alike; an odd negative
// difference rounds toward zero (-5 / 2 is -2, not -3).
constexpr QPoint CentredOrigin(QSize screen, QSize window) {
  return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

}  // namespace ui
