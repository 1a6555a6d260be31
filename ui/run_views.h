// Where the views of the main window's run, deep-queue session and sustained write are registered
// with its measuring core: the program's start-up (app/startup.cpp) calls this, and so do tests
// that build a window of their own, so that both see the run the same way.
#pragma once

#include <vector>

#include "core/listening.h"

class TfrmMain;

namespace ui {

// Keeps views registered while it lives; ends their registrations as it goes.
using ViewRegistration = std::vector<core::Listening>;

// The window's own views: its result list (the window itself) first, then its status strip, for
// the run and the deep-queue session. The window must outlive the registration. The history's
// recorder (core::MeasuringCore::KeepHistory) is told after them: it writes its tooltips into the
// list's lines of a report.
[[nodiscard]] ViewRegistration ConnectViews(TfrmMain& window);

}  // namespace ui
