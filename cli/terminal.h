// What korvalo-cli asks of the terminal it writes to: how wide it is now (so a line or a table
// follows a resize) and whether it takes escape sequences at all.
#pragma once

#include <optional>

namespace cli {

// The columns of the terminal `fd` leads to, as it is now; none where it is no terminal or does
// not say.
std::optional<int> TerminalColumns(int fd);

// Whether a terminal of type `term` ($TERM) takes the sequence that erases to the end of the
// line: not where it is unset, empty or "dumb".
bool TerminalTakesEscapes(const char* term);

}  // namespace cli
