// What the status strip shows of the main window's run, deep-queue session and sustained write: the
// rows' progress at each tick of the run's owner and how the run ended; while no rows run, the
// session's or the write's progress at each of its ticks and how it ended, whether its window is
// open or not. A listener of both,
// registered by ConnectViews (ui/run_views.h); the window asks it to show a start command's
// outcome.
#pragma once

#include <cstdint>
#include <optional>

#include "run/queue_session.h"
#include "run/run_listener.h"
#include "run/run_owner.h"
#include "run/sustained_session.h"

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

  // How long what the rows said last (a start passed over, how a run ended) stays before a
  // session's progress takes the strip again: long enough to be read.
  static constexpr std::int64_t kRowsTextHoldMs = 5000;

  // The session's ticks and its end. Rows running keep the strip for themselves: their progress
  // and time left need its whole width.
  void SessionTicked(const run::QueueSessionProgress& progress);
  void SessionEnded(const run::QueueSessionEnd& end);
  // The sustained write's, alike: its stage, size, rate and time left, then how it ended and its
  // levels.
  void SustainedTicked(const run::SustainedSessionProgress& progress);
  void SustainedEnded(const run::SustainedSessionEnd& end);

 private:
  StatusStrip& strip_;
  const run::RunOwner& run_;
  // When the rows last said something while none ran (the run owner's clock).
  std::optional<std::int64_t> rowsSaidMs_;
};

}  // namespace ui
