// What each time and rate line of a report rests on, for the line's tooltip (UTF-8, Japanese):
// the bytes moved and the ticks counted, how far the millisecond tick can have moved the shown
// value, and a plain sentence where the phase was too short to mean much, where transfers
// failed, or where the phase did not run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/bench_result.h"
#include "engine/run_details.h"
#include "run/run_record.h"
#include "wording/report_lines.h"

namespace wording {

// A phase counted in fewer ticks than this carries a tick error of more than about 1 %.
inline constexpr std::int32_t kShortPhaseTicks = 100;

// One text per line of ReportLines, in the same order; empty for the lines that show no time or
// rate. Numbers with a fraction use decimalSeparator, as the report lines do.
std::array<std::string, kReportLineCount> ResultExplanations(const engine::TBenchResult& result,
                                                             const engine::RunDetails& details,
                                                             char decimalSeparator);
// The same for a kept record, with what the run knew beyond the worker (another row's work file
// freed on the same disk while this one measured).
std::array<std::string, kReportLineCount> ResultExplanations(const run::RunRecord& record,
                                                             char decimalSeparator);

}  // namespace wording
