// `korvalo-cli queue`: the deep-queue window's tests without the window. The same session runs the
// same tests on the drive of one folder and the same recorder keeps their records in the history;
// the results go to stdout as a table or as the records' JSON lines, the progress to a terminal's
// stderr.
#pragma once

#include "cli/command_line.h"
#include "cli/console.h"
#include "history/history_record.h"
#include "system/stop_signals.h"

namespace cli {

// Returns the exit status (exit_status.h, or 128 + a signal's number). `signals` was made before
// any thread.
int RunQueueMeasurement(const QueueCommand& command, const history::Provenance& provenance,
                        sys::StopSignals& signals, Console& console);

}  // namespace cli
