// Columns of text for a terminal, lined up as a fixed-pitch font sets them: a character outside
// ASCII (Japanese) takes two columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The columns `text` takes on a terminal.
std::size_t DisplayWidth(std::string_view text);

// The rows, each cell padded to its column's widest, two spaces between columns, no spaces at a
// line's end; each line ended with LF. The first row is the header.
std::string TextTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace cli
