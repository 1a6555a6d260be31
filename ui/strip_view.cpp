/*
 * Turns the run owner's ticks and row ends, and the deep-queue and sustained sessions' ticks and
 * ends, into status strip text. While rows run, the strip shows only their progress. Once none
 * run, a session's ticks wait kRowsTextHoldMs after the rows last spoke before taking the strip.
 */
#include "ui/strip_view.h"

#include "ui/status_strip.h"
#include "wording/queue_texts.h"
#include "wording/run_status_text.h"
#include "wording/sustained_texts.h"

namespace ui {

void StripView::ShowRun() {
  const std::int64_t now = run_.NowMs();
  strip_.ShowStatus(wording::StatusTexts(run_.Watch(), now));
  // The time is stamped only when no rows run, so the final text that RowEnded shows after
  // SetRunning(false) starts the hold that keeps session ticks off the strip.
  if (!strip_.Running()) rowsSaidMs_ = now;
}

void StripView::RowEnded(int /*number*/, run::RowEnd /*how*/, bool runEnded) {
  // Only the row that ends the whole run changes the strip. SetRunning(false) must come first so
  // that ShowRun takes the stamp.
  if (!runEnded) return;
  strip_.SetRunning(false);
  ShowRun();
  // With every row's trouble, if any.
  strip_.AnnounceStatus();
}

void StripView::SessionTicked(const run::QueueSessionProgress& progress) {
  if (strip_.Running()) return;
  strip_.OfferSessionStop(progress.running && !progress.stopping);
  // Say the rows spoke at 10000 ms: a tick at 13000 is skipped and one at 15000 shows. The stop
  // offer above is still updated either way.
  if (rowsSaidMs_ && run_.NowMs() - *rowsSaidMs_ < kRowsTextHoldMs) return;
  strip_.ShowStatus(wording::QueueStripTexts(progress));
}

void StripView::SessionEnded(const run::QueueSessionEnd& end) {
  if (strip_.Running()) return;
  strip_.OfferSessionStop(false);
  strip_.ShowStatus(wording::QueueStripEndTexts(end));
  strip_.AnnounceStatus();
}

void StripView::SustainedTicked(const run::SustainedSessionProgress& progress) {
  if (strip_.Running()) return;
  strip_.OfferSessionStop(progress.running && !progress.stopping);
  if (rowsSaidMs_ && run_.NowMs() - *rowsSaidMs_ < kRowsTextHoldMs) return;
  strip_.ShowStatus(wording::SustainedStripTexts(progress));
}

void StripView::SustainedEnded(const run::SustainedSessionEnd& end) {
  if (strip_.Running()) return;
  strip_.OfferSessionStop(false);
  strip_.ShowStatus(wording::SustainedStripEndTexts(end));
  strip_.AnnounceStatus();
}

}  // namespace ui
