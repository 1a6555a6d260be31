// The history's earlier rows as the time left plays them back: each phase's transfers, time and
// progress, for pricing the phases of a run about to go before it has measured them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/history_record.h"
#include "run/time_left.h"

namespace history {

// The rows of `found` (the history writer's answer for the rows about to run) as earlier rows of
// the disks `disks` (as this run names them; by the same index), each record once.
std::vector<run::TimeLeftEstimate::EarlierRow> EarlierRowsOf(
    const std::vector<std::string>& disks, const std::vector<std::optional<HistoryRecord>>& found);

}  // namespace history
