// The history's earlier rows as the time left plays them back: each phase's transfers, time and
// progress, for pricing the phases of a run about to go before it has measured them.
#pragma once

#include <string>
#include <vector>

#include "history/history_record.h"
#include "run/time_left.h"

namespace history {

// The records of `found` (the history writer's answer for the rows about to run,
// LatestRuns::EarlierOnDrivesOf) as earlier rows of the disks `disks` (as this run names them; by
// the same index), each record once: each earlier row is played back as itself, beside the rows
// it ran with.
std::vector<run::TimeLeftEstimate::EarlierRow> EarlierRowsOf(
    const std::vector<std::string>& disks, const std::vector<std::vector<HistoryRecord>>& found);

}  // namespace history
