#include "ui/strip_view.h"

#include "ui/status_strip.h"
#include "wording/queue_texts.h"
#include "wording/run_status_text.h"

namespace ui {

void StripView::ShowRun() { strip_.ShowStatus(wording::StatusTexts(run_.Watch(), run_.NowMs())); }

void StripView::RowEnded(int /*number*/, run::RowEnd /*how*/, bool runEnded) {
  if (!runEnded) return;
  strip_.SetRunning(false);
  ShowRun();
  // With every row's trouble, if any.
  strip_.AnnounceStatus();
}

void StripView::SessionTicked(const run::QueueSessionProgress& progress) {
  if (strip_.Running()) return;
  strip_.ShowStatus(wording::QueueStripTexts(progress));
}

void StripView::SessionEnded(const run::QueueSessionEnd& end) {
  if (strip_.Running()) return;
  strip_.ShowStatus(wording::QueueStripEndTexts(end));
  strip_.AnnounceStatus();
}

}  // namespace ui
