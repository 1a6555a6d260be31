/*
 * Asks the terminal behind a descriptor for its current width, and checks a $TERM value for escape
 * support.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>

namespace cli {

std::optional<int> TerminalColumns(int fd) {
  winsize size{};
  // A zero column count is treated like no terminal, so the result is none.
  if (::isatty(fd) != 1 || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return size.ws_col;
}

bool TerminalTakesEscapes(const char* term) {
  if (term == nullptr) return false;
  const std::string_view type = term;
  return !type.empty() && type != "dumb";
}

}  // namespace cli
