// `korvalo-cli run`: the window's run without the window. The same core starts the same workers
// and keeps the same records, which go into the same history; the results go to stdout as the
// report's lines and a table, or as JSON lines, and the progress to a terminal's stderr.
#pragma once

#include "cli/command_line.h"
#include "cli/console.h"
#include "history/history_record.h"
#include "system/stop_signals.h"

namespace cli {

// Returns the exit status (exit_status.h, or 128 + a signal's number). `signals` was made before
// any thread.
int RunMeasurement(const RunCommand& command, const history::Provenance& provenance,
                   sys::StopSignals& signals, Console& console);

}  // namespace cli
