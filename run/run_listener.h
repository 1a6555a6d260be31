// What the run's owner tells its views: the window, the desktop, the history's recorder, the
// signal thread's list of work files, a terminal's progress line.
#pragma once

#include "run/run_record.h"

namespace run {

// How a row's worker ended.
enum class RowEnd {
  Reported,    // with its record
  Stopped,     // on the user's stop, before its measurement was complete
  Aborted,     // without measuring: no buffer, or no memory for its end
  LeftBehind,  // not ended a while after a stop: its drive does not answer; given up on
};

// A view of the run. Every call comes on the owner's thread (that of its message queue).
class RunListener {
 public:
  virtual ~RunListener() = default;
  // A start command started the first worker of a run.
  virtual void RunBegan() {}
  // A row's worker started (after RunBegan for the run's first): it is outstanding, and its work
  // file among the owner's.
  virtual void RowStarted(int /*number*/) {}
  // A row's worker reported and its record is kept. Told before its work file is removed.
  virtual void RowReported(const RunRecord& /*record*/) {}
  // A row's worker has ended, however, and no longer counts as outstanding. runEnded: it was the
  // run's last outstanding worker, and the owner's watch tells how the run went.
  virtual void RowEnded(int /*number*/, RowEnd /*how*/, bool /*runEnded*/) {}
  // The owner's tick: the running workers' progress has been read into the watch again.
  virtual void RunTicked() {}
};

}  // namespace run
