// Why a system call failed, in the messages' language: the reasons a person meets most in their
// own words, any other as its number and the system's name for it.
#pragma once

#include <string>

#include "wording/language.h"

namespace cli {

// From an errno value: "no such file or folder", "permission denied", ...
std::string ErrnoText(int error, wording::Language language);

}  // namespace cli
