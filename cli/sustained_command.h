// `korvalo-cli sustained`: one file written front to back on the drive of one folder, far beyond
// what a drive's fast cache holds, until a size, a share of the free space or a time; then what
// its series says: each level the drive wrote at and where it began, the average, the slowest
// 1 %. It measures on the measuring core, with the run's and the deep-queue tests' skeleton
// (terminal_measurement.h). The results go to stdout as text or as the record's JSON line, the
// progress to a terminal's stderr; before tens of gigabytes are written, a terminal is asked and anything else needs --yes.
#pragma once

#include "cli/command_line.h"
#include "cli/console.h"
#include "history/history_record.h"
#include "system/stop_signals.h"

namespace cli {

// Above this much the write is asked for first (a terminal) or needs --yes.
inline constexpr std::int64_t kSustainedAskAboveBytes = std::int64_t{8} << 30;

// Returns the exit status (exit_status.h, or 128 + a signal's number). `signals` was made before
// any thread.
int RunSustainedMeasurement(const SustainedCommand& command, const history::Provenance& provenance,
                            sys::StopSignals& signals, Console& console);

}  // namespace cli
