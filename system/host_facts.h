// What a record of a run says about the machine it ran on, and where the user's data lives.
#pragma once

#include <string>

namespace sys {

// The machine's host name (uname's node name); empty when it cannot be had.
std::string HostName();
// The running kernel's release ("6.1.0-18-amd64"); empty when it cannot be had.
std::string KernelRelease();

// The user's data folder as the XDG base directory rules name it: $XDG_DATA_HOME when that is an
// absolute path, else ~/.local/share (the home folder from $HOME or the password database).
// Empty when there is no home folder either.
std::string UserDataFolder();

}  // namespace sys
