// The fifteen lines a finished worker's report adds to the result list (UTF-8); in English for the
// terminal program under a locale that is not Japanese.
#pragma once

#include <array>
#include <string>

#include "engine/bench_result.h"
#include "wording/language.h"

namespace wording {

inline constexpr int kReportLineCount = 15;

// The lines (0-based) that show a measured phase's time and its rate.
constexpr int TimeLine(engine::WorkerPhase phase) {
  switch (phase) {
    case engine::WorkerPhase::Read: return 5;
    case engine::WorkerPhase::RandomWrite: return 10;
    case engine::WorkerPhase::RandomRead: return 11;
    default: return 4;
  }
}
// Each rate stands three lines below its time: write 4 and 7, read 5 and 8, and so on.
constexpr int RateLine(engine::WorkerPhase phase) { return TimeLine(phase) + 3; }

std::array<std::string, kReportLineCount> ReportLines(int rowNumber,
                                                      const engine::TBenchResult& result,
                                                      char decimalSeparator,
                                                      Language language = Language::Japanese);

}  // namespace wording
