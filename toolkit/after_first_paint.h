// Work that can wait until a window is on screen.
#pragma once

#include <functional>

class QWidget;

namespace toolkit {

// Runs `work` once, on the GUI thread, soon after `window` has painted for the first time: what
// the first picture does not need (an icon's larger images, say) then does not keep the window
// from appearing. Nothing runs when the window goes before it has painted.
void AfterFirstPaint(QWidget& window, std::function<void()> work);

}  // namespace toolkit
