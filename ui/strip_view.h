// What the status strip shows of the main window's run: the rows' progress at each tick of the
// run's owner, and how the run ended. A listener of the run, registered by ConnectViews
// (ui/run_views.h); the window asks it to show a start command's outcome.
#pragma once

#include "run/run_listener.h"
#include "run/run_owner.h"

namespace ui {

class StatusStrip;

class StripView final : public run::RunListener {
 public:
  // Both must outlive the view.
  StripView(StatusStrip& strip, const run::RunOwner& run) : strip_(strip), run_(run) {}

  // Shows the run's state as the run's owner last read it.
  void ShowRun();

  void RunTicked() override { ShowRun(); }
  void RowEnded(int number, run::RowEnd how, bool runEnded) override;

 private:
  StatusStrip& strip_;
  const run::RunOwner& run_;
};

}  // namespace ui
