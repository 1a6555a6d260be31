// The fifteen lines a finished worker's report adds to the result list (UTF-8).
#pragma once

#include <array>
#include <string>

#include "engine/bench_result.h"

namespace ui {

inline constexpr int kReportLineCount = 15;

std::array<std::string, kReportLineCount> ReportLines(int rowNumber,
                                                      const engine::TBenchResult& result,
                                                      char decimalSeparator);

}  // namespace ui
