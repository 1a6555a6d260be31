// The saved result file's bytes: every line in Shift-JIS (code page 932), each followed by CR LF,
// no byte-order mark; an empty list gives an empty file.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace wording {

// nullopt when a line holds a character code page 932 cannot represent.
std::optional<std::string> SavedFileBytes(std::span<const std::string> utf8Lines);

}  // namespace wording
