// `korvalo-cli drives`: the drives the window's lists offer, with letter, mount point, file
// system, size, free space and identity; a table, or one JSON object per line.
#pragma once

#include "cli/command_line.h"

namespace cli {

// Returns the exit status.
int RunDrivesCommand(const DrivesCommand& command);

}  // namespace cli
