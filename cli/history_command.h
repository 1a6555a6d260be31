// `korvalo-cli history`: the history file of $XDG_DATA_HOME/korvalo/ listed, shown, compared and
// exported on stdout, the exports byte for byte as the history window saves them.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "history/history_record.h"
#include "history/queue_record.h"

namespace cli {

// Returns the exit status.
int RunHistoryCommand(const HistoryCommand& command);

// The records newest first, as the history window lists them.
void NewestFirst(std::vector<history::HistoryRecord>& records);

// The bytes `history export` writes for these rows and deep-queue tests (each in the order given).
std::string ExportBytes(const std::vector<history::HistoryRecord>& records,
                        const std::vector<history::QueueRecord>& queueRecords, ExportFormat format,
                        bool includeIdentity);

}  // namespace cli
