// Program start-up: the application object, the title, the window font and icon, the main window
// and the hidden About dialog, then the message loop.
#pragma once

#include <functional>

class TfrmMain;

namespace app {

// Runs the program and returns its exit code. While workers still run when the message loop
// ends, the process ends inside, at once. `onShown` runs once the main window is on screen and
// before the loop starts; tests drive the window through it.
int RunProgram(int argc, char** argv, const std::function<void(TfrmMain&)>& onShown = {});

}  // namespace app
