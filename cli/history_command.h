// `korvalo-cli history`: the history file of $XDG_DATA_HOME/korvalo/ listed, shown, compared and
// exported on the output, and other hosts' records imported into it. A history of any length is
// read as it streams past: what is held is what is shown (list), a few bytes a record (list --all,
// export: see history/newest_first.h), or the records an ID names (show, compare).
#pragma once

#include "cli/command_line.h"
#include "cli/console.h"

namespace cli {

// Returns the exit status.
int RunHistoryCommand(const HistoryCommand& command, Console& console);

}  // namespace cli
