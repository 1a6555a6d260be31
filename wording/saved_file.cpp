/*
 * Converts each line with ToShiftJis and appends CR LF after it, the last line included; one line
 * that cannot be converted fails the whole file.
 */
#include "wording/saved_file.h"

#include "wording/shift_jis.h"

namespace wording {

std::optional<std::string> SavedFileBytes(std::span<const std::string> utf8Lines) {
  std::string bytes;
  for (const std::string& line : utf8Lines) {
    const std::optional<std::string> encoded = ToShiftJis(line);
    if (!encoded) return std::nullopt;
    (bytes += *encoded) += "\r\n";
  }
  return bytes;
}

}  // namespace wording
