// `korvalo-cli history import FILE...`: records from other hosts (their history file, or an
// export in JSON Lines) added to this history, so a fleet's runs are listed and compared side by
// side. Each line is checked as the history's reader checks it, and a line that holds no record
// is rejected and named by its number; a record already in the history, or met earlier, is kept
// once (by its ID). The history is appended to under its lock, as the window and a run append,
// a few megabytes at a time, each part whole or not at all: a failed import damages nothing.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "cli/console.h"

namespace cli {

// Returns the exit status: kRowFailed where a line was rejected, a file could not be read or the
// history could not be written; kAllReported otherwise.
int ImportRecords(const HistoryCommand& command, const std::string& historyPath,
                  Console& console);

}  // namespace cli
