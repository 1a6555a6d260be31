// The work files and test files this run could not remove, said on stderr: each names the file
// and why, so the person can remove it (the status says so too, kFileLeft).
#pragma once

#include "cli/console.h"

namespace cli {

// Says every file left so far; whether there was any.
bool SayWorkFilesLeft(const Console& console);

}  // namespace cli
