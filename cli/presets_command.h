// `korvalo-cli presets`: the deep-queue presets `queue --preset` takes, and what each runs: each
// test by its name and in words (its order, block size, depth and threads).
#pragma once

#include "cli/command_line.h"
#include "cli/console.h"

namespace cli {

// Returns the exit status.
int RunPresetsCommand(const PresetsCommand& command, Console& console);

}  // namespace cli
