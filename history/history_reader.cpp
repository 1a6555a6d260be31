#include "history/history_reader.h"

#include <cerrno>

#include "system/line_log.h"

namespace history {

using wording::HistoryProblem;

void HistoryReader::Notice(HistoryProblem problem, std::string field) {
  ++outcome_.skippedLines;
  if (outcome_.notices.size() < kMaxNotices) {
    outcome_.notices.push_back({lineNumber_, problem, std::move(field)});
  }
}

void HistoryReader::TakeLine(std::string_view line, bool last) {
  ++lineNumber_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (overlong_) {
    overlong_ = false;
    Notice(HistoryProblem::LineTooLong);
    return;
  }
  // Blank lines (the newline that ends a torn line, say) are no records and no fault.
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  if (line.find('\0') != std::string_view::npos) {
    if (last) {
      outcome_.tornLastLine = true;
      Notice(HistoryProblem::TornLastLine);
    } else {
      Notice(HistoryProblem::BinaryData);
    }
    return;
  }
  LineProblem problem;
  std::optional<HistoryRecord> record = ReadRecordLine(line, &problem);
  if (record) {
    outcome_.records.push_back(std::move(*record));
  } else if (last) {
    outcome_.tornLastLine = true;
    Notice(HistoryProblem::TornLastLine);
  } else {
    Notice(problem.problem, std::move(problem.field));
  }
}

bool HistoryReader::Feed(std::string_view bytes) {
  if (limitReached_) return false;
  if (bytesSeen_ + static_cast<std::int64_t>(bytes.size()) > maxBytes_) {
    bytes = bytes.substr(0, static_cast<std::size_t>(maxBytes_ - bytesSeen_));
    limitReached_ = true;
  }
  bytesSeen_ += static_cast<std::int64_t>(bytes.size());
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    if (!overlong_) {
      if (pending_.size() + piece.size() > kMaxLineBytes) {
        overlong_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
      } else if (newline != std::string_view::npos && pending_.empty()) {
        TakeLine(piece, false);  // the common case: a whole line in this piece, not copied
        bytes.remove_prefix(newline + 1);
        continue;
      } else {
        pending_.append(piece);
      }
    }
    if (newline == std::string_view::npos) break;
    const std::string line = std::move(pending_);
    pending_.clear();
    TakeLine(line, false);
    bytes.remove_prefix(newline + 1);
  }
  return !limitReached_;
}

ReadOutcome HistoryReader::Finish() {
  if (!pending_.empty() || overlong_) {
    const std::string line = std::move(pending_);
    pending_.clear();
    if (limitReached_) {
      ++lineNumber_;
      ++outcome_.skippedLines;
    } else {
      TakeLine(line, true);
    }
  }
  if (limitReached_ && outcome_.notices.size() < kMaxNotices) {
    outcome_.notices.push_back({0, HistoryProblem::FileTooLarge, {}});
  }
  return std::move(outcome_);
}

ReadOutcome ReadHistoryText(std::string_view text, std::int64_t maxBytes) {
  HistoryReader reader(maxBytes);
  reader.Feed(text);
  return reader.Finish();
}

ReadOutcome ReadHistoryFile(const std::string& path, bool followLinks, std::int64_t maxBytes) {
  int error = 0;
  const platform::UniqueFd fd = platform::OpenRegularFileForReading(path, followLinks, &error);
  if (!fd.valid()) {
    ReadOutcome outcome;
    outcome.error = error;
    return outcome;
  }
  HistoryReader reader(maxBytes);
  std::string buffer(std::size_t{1} << 20, '\0');
  for (;;) {
    const std::ptrdiff_t n = platform::ReadSome(fd.get(), buffer.data(), buffer.size(), &error);
    if (n < 0) {
      ReadOutcome outcome = reader.Finish();
      outcome.error = error;
      return outcome;
    }
    if (n == 0 || !reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      break;
    }
  }
  return reader.Finish();
}

}  // namespace history
