/*
 * Turns a file's bytes, fed in pieces of any size, into records. Feed cuts each piece into lines,
 * viewing whole lines in place and copying only those that span pieces. TakeLines then parses them
 * a window at a time on several threads and takes the results in file order. TakeLine numbers each
 * line and routes either its record or its notice. Finish settles the line left without a newline,
 * and ReadHistoryFile feeds a file in 1 MiB reads.
 */
#include "history/history_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>
#include <span>
#include <thread>

#include "history/queue_record_line.h"
#include "system/line_log.h"

namespace history {

using wording::HistoryProblem;

// Every skipped line is counted, but only the first kMaxNotices are named; lineNumber_ was already
// advanced, so the number given is 1-based.
void HistoryReader::Notice(HistoryProblem problem, std::string field) {
  ++outcome_.skippedLines;
  if (outcome_.notices.size() < kMaxNotices) {
    outcome_.notices.push_back({lineNumber_, problem, std::move(field)});
  }
}

// Touches no reader state, which lets ReadSideBySide call it from several threads at once.
HistoryReader::LineRead HistoryReader::ReadLine(const Line& line) {
  LineRead read;
  if (line.overlong) return read;
  std::string_view text = line.text;
  // Lets CRLF lines parse like LF ones; the length TakeLine reports still counts the carriage
  // return.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // Blank lines (the newline that ends a torn line, say) are no records and no fault.
  if (text.find_first_not_of(" \t") == std::string_view::npos) {
    read.blank = true;
  } else if (text.find('\0') != std::string_view::npos) {
    read.binary = true;
  } else {
    AnyRecord any = ReadAnyRecordLine(text, &read.problem);
    read.record = std::move(any.row);
    read.queue = std::move(any.queue);
    read.sustained = std::move(any.sustained);
  }
  return read;
}

// Order matters: overlong and blank lines are settled first, a record of any kind wins over every
// fault, and a failed last line is reported as torn whatever its own problem; only Finish passes
// last as true.
void HistoryReader::TakeLine(const Line& line, LineRead read, bool last) {
  ++lineNumber_;
  if (line.overlong) {
    Notice(HistoryProblem::LineTooLong);
  } else if (read.blank) {
    // nothing to take, nothing to say
  } else if ((read.record || read.queue || read.sustained) && each_) {
    const auto length = static_cast<std::int64_t>(line.text.size());
    each_({{std::move(read.record), std::move(read.queue), std::move(read.sustained)},
           line.offset, length, lineNumber_});
  } else if (read.record) {
    outcome_.records.push_back(std::move(*read.record));
  } else if (read.queue) {
    outcome_.queueRecords.push_back(std::move(*read.queue));
  } else if (read.sustained) {
    outcome_.sustainedRecords.push_back(std::move(*read.sustained));
  } else if (last) {
    outcome_.tornLastLine = true;
    Notice(HistoryProblem::TornLastLine);
  } else if (read.binary) {
    Notice(HistoryProblem::BinaryData);
  } else {
    Notice(read.problem.problem, std::move(read.problem.field));
  }
}

// The caller reads too, so helpers start from the second reader. A 4096-line window on 8 cores
// gives wanted = min(8, 4096 / 32) = 8, that is 7 helpers, and under 64 lines there are none.
// After a stop, unread entries keep the empty LineRead from assign.
void HistoryReader::ReadSideBySide(std::span<const Line> lines, std::vector<LineRead>& reads,
                                   const std::stop_token& stop) {
  constexpr std::size_t kLinesAtATime = 32;
  const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::size_t count = lines.size();
  reads.assign(count, LineRead{});
  std::atomic<std::size_t> next{0};
  const auto readSome = [&]() noexcept {
    // fetch_add hands each thread its own block of 32 indexes, so no two write the same entry and
    // no lock is needed; running past count only ends the loop.
    for (std::size_t start;
         !stop.stop_requested() && (start = next.fetch_add(kLinesAtATime)) < count;) {
      for (std::size_t i = start; i < std::min(start + kLinesAtATime, count); ++i) {
        try {
          reads[i] = ReadLine(lines[i]);
        } catch (const std::bad_alloc&) {
          reads[i] = LineRead{};  // memory ran out: taken as a line that holds no record
        }
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(cores, count / kLinesAtATime);
  for (std::size_t helper = 1; helper < wanted; ++helper) {
    try {
      helpers.emplace_back(readSome);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others read the rest
    }
  }
  readSome();
  for (std::thread& helper : helpers) helper.join();
}

// reads is reused across windows, so only one window's results are held at a time; on a stop the
// current window is left untaken.
void HistoryReader::TakeLines() {
  // Read in windows of lines, so that what is held besides the records stays small.
  constexpr std::size_t kWindow = 4096;
  std::vector<LineRead> reads;
  for (std::size_t first = 0; first < lines_.size(); first += kWindow) {
    const std::size_t count = std::min(kWindow, lines_.size() - first);
    ReadSideBySide(std::span<const Line>(lines_).subspan(first, count), reads, stop_);
    if (stop_.stop_requested()) {
      outcome_.stopped = true;
      break;
    }
    for (std::size_t i = 0; i < count; ++i) TakeLine(lines_[first + i], std::move(reads[i]), false);
  }
  // Both are emptied after every Feed, because lines_ views the caller's piece, which is valid
  // only during this call.
  lines_.clear();
  owned_.clear();
}

void HistoryReader::Expect(std::int64_t bytes) {
  // A record's line is rarely under a kilobyte; more records than that only make room as usual.
  constexpr std::int64_t kShortRecordLine = 1024;
  // Negative sizes count as 0; a 100 MiB file reserves 104857600 / 1024 = 102400 records.
  const std::int64_t records = std::clamp<std::int64_t>(bytes, 0, maxBytes_) / kShortRecordLine;
  try {
    outcome_.records.reserve(static_cast<std::size_t>(records));
  } catch (const std::bad_alloc&) {
    // no room to be had at once: the records make it as they come
  }
}

std::vector<HistoryRecord> HistoryReader::TakeRecords() {
  std::vector<HistoryRecord> records = std::move(outcome_.records);
  // A moved-from vector's contents are unspecified, so it is cleared before records are pushed
  // onto it again.
  outcome_.records.clear();
  return records;
}

std::vector<SustainedRecord> HistoryReader::TakeSustainedRecords() {
  std::vector<SustainedRecord> records = std::move(outcome_.sustainedRecords);
  outcome_.sustainedRecords.clear();
  return records;
}

std::vector<QueueRecord> HistoryReader::TakeQueueRecords() {
  std::vector<QueueRecord> records = std::move(outcome_.queueRecords);
  outcome_.queueRecords.clear();
  return records;
}

bool HistoryReader::Feed(std::string_view bytes) {
  if (limitReached_ || outcome_.stopped) return false;
  if (stop_.stop_requested()) {
    outcome_.stopped = true;
    return false;
  }
  // With maxBytes_ 100, 90 bytes seen and 30 fed, only the first 10 bytes are read, and later
  // Feeds read nothing.
  if (bytesSeen_ + static_cast<std::int64_t>(bytes.size()) > maxBytes_) {
    bytes = bytes.substr(0, static_cast<std::size_t>(maxBytes_ - bytesSeen_));
    limitReached_ = true;
  }
  const std::int64_t pieceOffset = bytesSeen_;
  const char* const pieceStart = bytes.data();
  bytesSeen_ += static_cast<std::int64_t>(bytes.size());
  // A line not begun in an earlier piece begins here.
  const auto offsetOf = [&](const char* at) { return pieceOffset + (at - pieceStart); };
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    // Set only at a line's first byte, so a line spanning pieces keeps the offset where it began.
    if (!lineBegun_) pendingOffset_ = offsetOf(piece.data());
    lineBegun_ = true;
    if (!overlong_) {
      // Past kMaxLineBytes the buffer is freed and the rest of the line is skipped up to its
      // newline, keeping memory bounded.
      if (pending_.size() + piece.size() > kMaxLineBytes) {
        overlong_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
      } else if (newline != std::string_view::npos && pending_.empty()) {
        // The common case: a whole line in this piece, not copied.
        lines_.push_back({piece, false, pendingOffset_});
        lineBegun_ = false;
        bytes.remove_prefix(newline + 1);
        continue;
      } else {
        pending_.append(piece);
      }
    }
    if (newline == std::string_view::npos) break;
    if (overlong_) {
      lines_.push_back({{}, true, pendingOffset_});
      overlong_ = false;
    } else {
      // A deque's push_back leaves earlier elements in place, so the views in lines_ into earlier
      // copies stay valid.
      owned_.push_back(std::move(pending_));
      lines_.push_back({owned_.back(), false, pendingOffset_});
    }
    pending_.clear();
    lineBegun_ = false;
    bytes.remove_prefix(newline + 1);
  }
  TakeLines();
  return !limitReached_ && !outcome_.stopped;
}

ReadOutcome HistoryReader::Finish() {
  if (outcome_.stopped || stop_.stop_requested()) {
    outcome_.stopped = true;
  } else if (!pending_.empty() || overlong_) {
    const std::string text = std::move(pending_);
    pending_.clear();
    // A line cut by the byte limit is counted as skipped without a torn notice, since the
    // FileTooLarge notice, numbered 0 for the whole file, covers it. Otherwise a whole record on
    // the last line is still taken.
    if (limitReached_) {
      ++lineNumber_;
      ++outcome_.skippedLines;
    } else {
      const Line line{text, overlong_, pendingOffset_};
      overlong_ = false;
      TakeLine(line, ReadLine(line), true);
    }
  }
  if (limitReached_ && outcome_.notices.size() < kMaxNotices) {
    outcome_.notices.push_back({0, HistoryProblem::FileTooLarge, {}});
  }
  return std::move(outcome_);
}

// A place with a negative or oversized length keeps an empty text, which ReadLine takes as blank,
// giving an empty record at that index.
std::vector<AnyRecord> ReadRecordsAt(int fd, std::span<const LinePlace> places, int* error) {
  using Line = HistoryReader::Line;
  std::vector<std::string> texts(places.size());
  std::vector<Line> lines(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    const LinePlace& place = places[i];
    if (place.length < 0 || static_cast<std::size_t>(place.length) > kMaxLineBytes) continue;
    std::string& text = texts[i];
    text.resize(static_cast<std::size_t>(place.length));
    // Reads may come up short, so reading resumes at the offset plus what was got; any read error
    // returns nothing at all.
    for (std::size_t got = 0; got < text.size();) {
      const std::ptrdiff_t n = sys::ReadSomeAt(fd, text.data() + got, text.size() - got,
                                                    place.offset + static_cast<std::int64_t>(got),
                                                    error);
      if (n < 0) return {};
      if (n == 0) {
        text.clear();  // the file is shorter now: its line holds no record
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    lines[i] = {text, false, place.offset};
  }
  // Read as the reader reads any line, side by side.
  std::vector<HistoryReader::LineRead> reads;
  HistoryReader::ReadSideBySide(lines, reads, {});
  std::vector<AnyRecord> records;
  records.reserve(reads.size());
  for (HistoryReader::LineRead& read : reads) {
    records.push_back({std::move(read.record), std::move(read.queue), std::move(read.sustained)});
  }
  return records;
}

// Finish reports a reached limit or a stop, so Feed's result is not needed.
ReadOutcome ReadHistoryText(std::string_view text, std::int64_t maxBytes) {
  HistoryReader reader(maxBytes);
  reader.Feed(text);
  return reader.Finish();
}

ReadOutcome ReadHistoryFile(const std::string& path, bool followLinks, std::int64_t maxBytes) {
  ReadOptions options;
  options.maxBytes = maxBytes;
  return ReadHistoryFile(path, followLinks, options);
}

ReadOutcome ReadHistoryFile(const std::string& path, bool followLinks, const ReadOptions& options) {
  int error = 0;
  const sys::UniqueFd fd = sys::OpenRegularFileForReading(path, followLinks, &error);
  if (!fd.valid()) {
    ReadOutcome outcome;
    outcome.error = error;
    return outcome;
  }
  HistoryReader reader(options.maxBytes, options.stop, options.each);
  // Reserving only pays when the outcome keeps the records, that is with neither take nor each
  // given.
  if (!options.take && !options.each) {
    if (const std::optional<std::int64_t> size = sys::OpenFileSize(fd.get())) {
      reader.Expect(*size);
    }
  }
  // Hands what is left at the end to the callbacks and clears it; sustained records are not handed
  // here.
  const auto hand = [&options](ReadOutcome& outcome) {
    if (options.take && !outcome.records.empty()) options.take(std::move(outcome.records));
    if (options.take) outcome.records.clear();
    if (options.takeQueue && !outcome.queueRecords.empty()) {
      options.takeQueue(std::move(outcome.queueRecords));
    }
    if (options.takeQueue) outcome.queueRecords.clear();
  };
  const auto finish = [&] {
    ReadOutcome outcome = reader.Finish();
    hand(outcome);
    return outcome;
  };
  std::string buffer(std::size_t{1} << 20, '\0');
  for (;;) {
    const std::ptrdiff_t n = sys::ReadSome(fd.get(), buffer.data(), buffer.size(), &error);
    // The reader is still finished, so records read so far reach the callbacks, with the error set
    // on top.
    if (n < 0) {
      ReadOutcome outcome = finish();
      outcome.error = error;
      return outcome;
    }
    // A read of 0 bytes ends the file, and Feed returning false ends reading at the limit or a
    // stop; either way this read's records are still handed out below.
    const bool more =
        n > 0 && reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (options.take) {
      std::vector<HistoryRecord> records = reader.TakeRecords();
      if (!records.empty()) options.take(std::move(records));
    }
    if (options.takeQueue) {
      std::vector<QueueRecord> records = reader.TakeQueueRecords();
      if (!records.empty()) options.takeQueue(std::move(records));
    }
    if (!more) break;
  }
  return finish();
}

}  // namespace history
