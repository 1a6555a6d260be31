// The run's progress on a terminal: one line on stderr, redrawn in place at most ten times a
// second, and only where stderr is a terminal, so that a log or a pipe never gets it (nor its
// carriage returns). The line never reaches the terminal's last column, so it never wraps: of
// the forms it is given (longest first) it draws the first that fits the width the terminal has
// now, following a resize, or the last one cut to fit. A terminal that takes no escape sequences
// (TERM=dumb) gets none: the old text is overwritten with spaces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class ProgressLine {
 public:
  static constexpr std::int64_t kRedrawMs = 100;
  // The width assumed where the terminal does not say its own.
  static constexpr int kDefaultColumns = 80;

  // shown: stderr is a terminal and progress is wanted; otherwise every call does nothing.
  // escapes: the terminal takes the sequence that erases to the end of the line.
  ProgressLine(std::FILE* out, bool shown, bool escapes)
      : out_(out), shown_(shown), escapes_(escapes) {}
  // Clears the line it drew.
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The line now says the first of `forms` that fits, unless it was drawn less than kRedrawMs
  // before `nowMs` or already says it at this width.
  void Show(const std::vector<std::string>& forms, std::int64_t nowMs);
  // Takes the line away, before other output (results, messages) is written.
  void Clear();

 private:
  std::FILE* out_;
  bool shown_;
  bool escapes_;
  std::optional<std::int64_t> drawnMs_;
  std::string text_;          // what the line says; empty when none is drawn
  std::size_t drawnWidth_ = 0;  // its columns
  int columns_ = 0;             // the terminal's width it was drawn for
};

}  // namespace cli
