#include "cli/progress_line.h"

namespace cli {

void ProgressLine::Show(const std::string& text, std::int64_t nowMs) {
  if (!shown_ || text == text_) return;
  if (drawnMs_ && nowMs - *drawnMs_ < kRedrawMs) return;
  // Back to the line's start, the text, and the rest of the old text erased.
  std::fprintf(out_, "\r%s\x1b[K", text.c_str());
  std::fflush(out_);
  text_ = text;
  drawnMs_ = nowMs;
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  drawn_ = false;
  text_.clear();
}

}  // namespace cli
