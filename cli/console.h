// How korvalo-cli speaks to whoever runs it: results to the output, messages on stderr in the
// messages' language and named by the program, the progress line and notes only where they are
// wanted (not under --quiet), and tables as wide as the output allows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/output.h"
#include "wording/language.h"

namespace cli {

class Console {
 public:
  // The width a table fits off a terminal, and the least it is cut to on a narrow one.
  static constexpr std::size_t kDefaultWidth = 80;
  static constexpr std::size_t kNarrowestWidth = 40;

  Console(Output& out, wording::Language language, const CommonOptions& common);

  Output& Out() const { return out_; }
  wording::Language Language() const { return language_; }
  std::string Pick(std::string_view japanese, std::string_view english) const {
    return wording::Pick(language_, japanese, english);
  }
  // The report lines' decimal separator, as the window's locale gives it: asked of the locale once,
  // when a command needs it (--version and --help never do).
  char DecimalSeparator() const;
  bool Quiet() const { return quiet_; }
  // Whether stderr takes a progress line: a terminal, and not --quiet.
  bool ProgressShown() const;
  // What a table fits: nothing under --wide (0), the terminal's columns where the results go to
  // one (kNarrowestWidth at least), else kDefaultWidth.
  std::size_t TableWidth() const;

  // Results, written whole; false once the output has failed.
  bool Print(std::string_view text) const { return out_.Write(text); }
  // A message that must be heard (an error, a file left): on stderr, always.
  void Say(const std::string& text) const;
  // A note (lines skipped, records left out): on stderr, not under --quiet.
  void Note(const std::string& text) const;

 private:
  Output& out_;
  wording::Language language_;
  bool quiet_;
  bool wide_;
  mutable std::optional<char> decimalSeparator_;
};

}  // namespace cli
