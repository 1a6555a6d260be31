// The skeleton both measuring commands (run, queue) share: their places checked or the command
// ended; the measuring core on this thread's message loop with the history's recorder hooked in
// (the user's history unless the command says --no-history); the loop that waits for the
// measurement, stopping it at the first signal or when the results' reader has gone; the history
// finished; and the exit status every ending shares.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/row_places.h"
#include "core/measuring_core.h"
#include "history/history_record.h"
#include "system/simple_message_loop.h"
#include "system/stop_signals.h"

namespace cli {

// The places checked, ready to measure; or the command's end: a refusal returns kUsage (said),
// and a check that did not finish (a drive not answering, a signal) ends the process here, with no
// exit-time work that could wait on the check's thread.
struct PlacedOrEnded {
  RowPlaces places;
  int status = 0;  // when not placed
  bool Placed() const { return places.outcome == RowPlaces::Outcome::Ready; }
};
// rowNamed: as PlaceRows. Keeps the thread that frees work files first.
PlacedOrEnded PlaceOrEnd(const std::vector<Place>& wanted, bool rowNamed,
                         sys::StopSignals& signals, const Console& console);

// How the measurement was stopped, if it was.
struct Stopping {
  int signal = 0;           // the first signal, which stopped it
  bool readerGone = false;  // the results' reader went, and it was stopped
};

class TerminalMeasurement {
 public:
  TerminalMeasurement(bool noHistory, const history::Provenance& provenance,
                      const Console& console);
  TerminalMeasurement(const TerminalMeasurement&) = delete;
  TerminalMeasurement& operator=(const TerminalMeasurement&) = delete;

  core::MeasuringCore& Core() { return core_; }
  history::RunRecorder& Recorder() { return *core_.Recorder(); }
  // Whether records go to a file: false under --no-history or with no data folder (said).
  bool HistoryKept() const { return kept_; }

  // Runs the loop while `measuring` holds: the core keeps its time here (its ticks draw the
  // progress and give up on what does not stop). The first signal, or a reader of the results that
  // has gone (as a closed pipe would end the program), calls `stop` once. The signal thread is told
  // the work files to remove as they change.
  Stopping WaitWhile(const std::function<bool()>& measuring, const std::function<void()>& stop,
                     sys::StopSignals& signals, const Console& console);
  // Waits for the removals of the work files under these paths on their disks' freeing threads:
  // the program ends once they are gone, or leaves them to the end's own removal.
  static void WaitForRemovals(const std::vector<std::string>& paths);
  // The records handed to the history are in its file, or said on stderr. Returns whether every
  // one was written (the view's own failures aside).
  bool FinishHistory();

  // The status every ending shares, over the command's own: a signal that stopped it, then a
  // reader gone, then a file left (said), which takes room until someone removes it.
  static int EndStatus(int status, const Stopping& stopping, const Console& console);

 private:
  sys::SimpleMessageLoop loop_;
  core::MeasuringCore core_{loop_};
  bool kept_ = false;
};

}  // namespace cli
