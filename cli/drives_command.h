// `korvalo-cli drives`: the drives the window's lists offer, with letter, mount point, file
// system, size and free space (binary units, said as such: GiB), model and serial number; a
// table, or one JSON object per line.
#pragma once

#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"

namespace cli {

// Returns the exit status.
int RunDrivesCommand(const DrivesCommand& command, Console& console);

// A byte count in binary units, named as such, with one decimal: "252.0 GiB", "512.0 MiB"; under
// 1 KiB in bytes ("512 B").
std::string BinarySizeText(std::uint64_t bytes, char decimalSeparator);

}  // namespace cli
