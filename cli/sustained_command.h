// `korvalo-cli sustained`: one file written front to back on the drive of one folder, far beyond
// what a drive's fast cache holds, until a size, a share of the free space or a time; then what
// its series says: each level the drive wrote at and where it began, the average, the slowest
// 1 %. It measures on the measuring core, with the run's and the deep-queue tests' skeleton
// (terminal_measurement.h). The results go to stdout as text or as the record's JSON line, the
// progress to a terminal's stderr; before tens of gigabytes are written, a terminal is asked and anything else needs --yes.
#pragma once

#include "cli/command_line.h"
#include "cli/console.h"
#include <string>
#include <vector>

#include "history/history_record.h"
#include "history/sustained_record_line.h"
#include "run/sustained_levels.h"
#include "system/stop_signals.h"

namespace cli {

// Above this much the write is asked for first (a terminal) or needs --yes.
inline constexpr std::int64_t kSustainedAskAboveBytes = std::int64_t{8} << 30;

// What a write's series says, as `korvalo-cli sustained` prints it: the levels in words and in a
// table that fits the console's width, the whole and the slowest 1 %, a partial result said.
std::string SustainedResultText(const run::SustainedLevels& levels, bool partial,
                                const Console& console);
// A sustained write's record as `history show` prints it: where and when, then the result.
std::string SustainedRecordText(const history::SustainedRecord& record, const Console& console);
// The sustained writes' records as `history list` prints them, newest first: one line each, in a
// table of their own that fits the console's width; empty for none.
std::string SustainedListText(std::vector<history::SustainedRecord> records, bool hosts,
                              const Console& console);

// Returns the exit status (exit_status.h, or 128 + a signal's number). `signals` was made before
// any thread.
int RunSustainedMeasurement(const SustainedCommand& command, const history::Provenance& provenance,
                            sys::StopSignals& signals, Console& console);

}  // namespace cli
