// Conversion of the program's UTF-8 texts to Shift-JIS (code page 932) bytes, the encoding of
// the saved result file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wording {

// nullopt when the text holds a character code page 932 cannot represent.
std::optional<std::string> ToShiftJis(std::string_view utf8);

}  // namespace wording
