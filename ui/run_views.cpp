/*
 * Registers the window's run views with its measuring core in a fixed order: the result list, then
 * the status strip, then the strip's deep-queue session and sustained-write callbacks. Each
 * registration ends when the returned vector is destroyed.
 */
#include "ui/run_views.h"

#include "core/measuring_core.h"
#include "ui/mainform.h"
#include "ui/strip_view.h"

namespace ui {

ViewRegistration ConnectViews(TfrmMain& window) {
  core::MeasuringCore& core = window.Core();
  StripView& strip = window.RunStripView();
  ViewRegistration views;
  views.push_back(core.Listen(window.RunView()));
  views.push_back(core.Listen(strip));
  // The empty slots are left unset; only session ticks and session ends reach the strip.
  views.push_back(core.Listen(core::SessionCalls{
      {},
      [&strip](const run::QueueSessionProgress& now) { strip.SessionTicked(now); },
      {},
      [&strip](const run::QueueSessionEnd& end) { strip.SessionEnded(end); }}));
  views.push_back(core.Listen(core::SustainedCalls{
      [&strip](const run::SustainedSessionProgress& now) { strip.SustainedTicked(now); },
      [&strip](const run::SustainedSessionEnd& end) { strip.SustainedEnded(end); }}));
  return views;
}

}  // namespace ui
