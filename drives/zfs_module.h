// The ZFS kernel module's version: ZFS before 2.3 passes unbuffered transfers through a cache of
// its own, so which one is loaded tells whether a drive's rates can be the disk's.
#pragma once

#include <optional>
#include <string>

namespace drives {

// The version of the loaded ZFS module, <sysfsRoot>/module/zfs/version ("2.1.11-1"), trimmed;
// nullopt when the file cannot be read or is empty. sysfsRoot is "/sys" on the host.
std::optional<std::string> ZfsModuleVersion(const std::string& sysfsRoot);

}  // namespace drives
