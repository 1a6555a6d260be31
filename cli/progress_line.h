// The run's progress on a terminal: one line on stderr, redrawn in place at most ten times a
// second, and only where stderr is a terminal, so that a log or a pipe never gets it (nor its
// carriage returns).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cli {

class ProgressLine {
 public:
  static constexpr std::int64_t kRedrawMs = 100;

  // shown: stderr is a terminal; otherwise every call does nothing.
  ProgressLine(std::FILE* out, bool shown) : out_(out), shown_(shown) {}
  // Clears the line it drew.
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The line now says `text`, unless it was drawn less than kRedrawMs before `nowMs` or says it
  // already.
  void Show(const std::string& text, std::int64_t nowMs);
  // Takes the line away, before other output (results, messages) is written.
  void Clear();

 private:
  std::FILE* out_;
  bool shown_;
  bool drawn_ = false;
  std::optional<std::int64_t> drawnMs_;
  std::string text_;
};

}  // namespace cli
