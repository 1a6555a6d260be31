#include "cli/progress_line.h"

#include "cli/terminal.h"
#include "cli/text_table.h"

namespace cli {

void ProgressLine::Show(const std::vector<std::string>& forms, std::int64_t nowMs) {
  if (!shown_ || forms.empty()) return;
  if (drawnMs_ && nowMs - *drawnMs_ < kRedrawMs) return;
  const int columns = TerminalColumns(fileno(out_)).value_or(kDefaultColumns);
  // The last column left free: a line that fills it wraps on some terminals.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 1;
  std::string text;
  for (const std::string& form : forms) {
    if (DisplayWidth(form) <= room) {
      text = form;
      break;
    }
  }
  if (text.empty()) text = CutToWidth(forms.back(), room);
  if (text == text_ && columns == columns_) return;
  const std::size_t width = DisplayWidth(text);
  // Back to the line's start, the text, and the rest of the old text erased.
  std::string line = "\r" + text;
  if (escapes_) {
    line += "\x1b[K";
  } else if (drawnWidth_ > width) {
    line.append(drawnWidth_ - width, ' ');
  }
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  text_ = text;
  drawnWidth_ = width;
  columns_ = columns;
  drawnMs_ = nowMs;
}

void ProgressLine::Clear() {
  if (text_.empty()) return;
  const std::string blank =
      escapes_ ? "\r\x1b[K" : "\r" + std::string(drawnWidth_, ' ') + "\r";
  std::fputs(blank.c_str(), out_);
  std::fflush(out_);
  text_.clear();
  drawnWidth_ = 0;
}

}  // namespace cli
