/*
 * Holds the output, the language and the --quiet and --wide flags from the common options. Tables
 * take their width from the output's terminal, the progress line is shown only when stderr is a
 * terminal, and messages go to stderr prefixed with the program's name.
 */
#include "cli/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cli/row_text.h"
#include "cli/terminal.h"

namespace cli {

Console::Console(Output& out, wording::Language language, const CommonOptions& common)
    : out_(out), language_(language), quiet_(common.quiet), wide_(common.wide) {}

char Console::DecimalSeparator() const {
  // The separator is cached after the first call, so the locale is asked at most once for each
  // Console, even though the method is const.
  if (!decimalSeparator_) decimalSeparator_ = LocaleDecimalSeparator();
  return *decimalSeparator_;
}

bool Console::ProgressShown() const { return !quiet_ && ::isatty(STDERR_FILENO) == 1; }

std::size_t Console::TableWidth() const {
  if (wide_) return 0;
  const std::optional<int> columns = TerminalColumns(out_.Descriptor());
  if (!columns) return kDefaultWidth;
  return std::max(static_cast<std::size_t>(*columns), kNarrowestWidth);
}

void Console::Say(const std::string& text) const {
  std::fputs(("korvalo-cli: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void Console::Note(const std::string& text) const {
  if (!quiet_) Say(text);
}

}  // namespace cli
