// Reading a history or export file that is never trusted: line by line, each line on its own.
// A line that holds no trustworthy record is skipped with a notice that names it; the good
// records still load. Memory stays bounded whatever the file holds: a line longer than
// kMaxLineBytes is passed over without being kept, and a file longer than the limit is read up
// to it. A last line without its newline is a write that was cut off (a crash or SIGKILL while
// appending): it is skipped and said once, unless it holds a whole record. Reading stops, between
// lines, as soon as its stop token asks (a window closed while its file is read).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_record.h"
#include "history/queue_record.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"

namespace history {

struct ReadNotice {
  std::int64_t line = 0;  // 1-based; 0 for the file as a whole
  wording::HistoryProblem problem = wording::HistoryProblem::NotJson;
  std::string field;
};

struct ReadOutcome {
  std::vector<HistoryRecord> records;
  // The deep-queue tests' records, in the file's order; none where ReadOptions::takeQueue took
  // them.
  std::vector<QueueRecord> queueRecords;
  // The sustained writes' records, in the file's order (a few hundred kilobytes at most each, and
  // one for every long write: few).
  std::vector<SustainedRecord> sustainedRecords;
  // The first kMaxNotices notices; `skippedLines` counts every line not taken.
  std::vector<ReadNotice> notices;
  std::int64_t skippedLines = 0;
  bool tornLastLine = false;
  bool stopped = false;  // asked to stop before the end: the rest was not read
  int error = 0;  // errno when the file could not be opened or read; 0 otherwise
};

inline constexpr std::size_t kMaxNotices = 50;
// A history file larger than this is read up to it (a million records take about 1.5 GB).
inline constexpr std::int64_t kMaxHistoryBytes = std::int64_t{2} << 30;
// A file from elsewhere larger than this is read up to it.
inline constexpr std::int64_t kMaxForeignBytes = std::int64_t{256} << 20;

// Where a line lies in a file: the byte it begins at and its length, without the newline.
struct LinePlace {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// A record as it was read, with where its line lies: for a caller that keeps little of a long
// file and reads the records it wants again later (ReadRecordsAt).
struct PlacedRecord {
  AnyRecord record;
  std::int64_t offset = 0;  // the byte its line begins at
  std::int64_t length = 0;  // its line's bytes, without the newline
  std::int64_t line = 0;    // 1-based
};
using EachRecord = std::function<void(PlacedRecord&&)>;

// Takes a file's bytes in pieces of any size. The whole lines of each piece are read side by side
// on a few threads (each line is read on its own), and taken in their order.
class HistoryReader {
 public:
  // each: when given, every record goes there as it is read, rows and tests alike, and none is
  // kept (TakeRecords and Finish hand out none).
  explicit HistoryReader(std::int64_t maxBytes = kMaxHistoryBytes, std::stop_token stop = {},
                         EachRecord each = {})
      : maxBytes_(maxBytes), stop_(std::move(stop)), each_(std::move(each)) {}

  // The file is about `bytes` long: room for its records is made at once, as moving every record
  // read so far each time the room runs out costs a long history a tenth of its reading.
  void Expect(std::int64_t bytes);
  // Takes the next bytes. False once the limit is reached or a stop was asked for: the rest is
  // not read.
  bool Feed(std::string_view bytes);
  // The records read so far, handed out: a caller that keeps only some of them (the newest, the
  // latest of each drive) keeps memory to what it keeps.
  std::vector<HistoryRecord> TakeRecords();
  // The same for the queue tests' records.
  std::vector<QueueRecord> TakeQueueRecords();
  // The same for the sustained writes' records.
  std::vector<SustainedRecord> TakeSustainedRecords();
  // The records and notices; call once, after the last Feed.
  ReadOutcome Finish();

 private:
  // A whole line of the piece being fed, not yet taken.
  struct Line {
    std::string_view text;  // into the piece, or into `owned_`
    bool overlong = false;  // passed kMaxLineBytes: not kept, only noticed
    std::int64_t offset = 0;  // where it begins in the file
  };
  // What reading one line gave: a record, or why there is none.
  struct LineRead {
    std::optional<HistoryRecord> record;
    std::optional<QueueRecord> queue;
    std::optional<SustainedRecord> sustained;
    LineProblem problem;
    bool blank = false;   // white space only: no record and no fault
    bool binary = false;  // holds a NUL byte
  };
  static LineRead ReadLine(const Line& line);
  // Reads `lines` into `reads`, several at once, until `stop` asks.
  static void ReadSideBySide(std::span<const Line> lines, std::vector<LineRead>& reads,
                             const std::stop_token& stop);
  friend std::vector<AnyRecord> ReadRecordsAt(int fd, std::span<const LinePlace> places,
                                              int* error);
  // Reads the lines gathered from a piece, several at once, then takes them in order.
  void TakeLines();
  void TakeLine(const Line& line, LineRead read, bool last);
  void Notice(wording::HistoryProblem problem, std::string field = {});

  std::int64_t maxBytes_;
  std::stop_token stop_;
  EachRecord each_;
  std::int64_t bytesSeen_ = 0;
  std::int64_t lineNumber_ = 0;
  std::string pending_;    // the line being read, up to its newline
  std::int64_t pendingOffset_ = 0;  // where it begins in the file
  bool overlong_ = false;  // the line being read has passed kMaxLineBytes and is not kept
  bool lineBegun_ = false;  // the line being read has begun (empty so far, perhaps)
  bool limitReached_ = false;
  std::vector<Line> lines_;        // the whole lines of the piece being fed
  std::deque<std::string> owned_;  // those of them that began in an earlier piece
  ReadOutcome outcome_;
};

// All of `text` at once.
ReadOutcome ReadHistoryText(std::string_view text, std::int64_t maxBytes = kMaxHistoryBytes);

struct ReadOptions {
  std::int64_t maxBytes = kMaxHistoryBytes;
  std::stop_token stop;
  // When given, the records go here a piece of the file at a time, and the outcome keeps none.
  std::function<void(std::vector<HistoryRecord>&& records)> take;
  // When given instead, every record goes here as it is read, rows and tests alike, with where
  // its line lies, and the outcome keeps none.
  EachRecord each;
  // The same for the deep-queue tests' records (a test's record is a few kilobytes: a history of
  // hundreds of thousands of them would not fit in memory at once).
  std::function<void(std::vector<QueueRecord>&& records)> takeQueue;
};

// The records whose lines lie at `places` in the open file `fd`, in the order given, each read as
// the reader reads a line (several at once): an empty one where a line holds none (the file
// changed since); none at all, with *error set, where the file could not be read.
std::vector<AnyRecord> ReadRecordsAt(int fd, std::span<const LinePlace> places, int* error);

// The file at `path`. followLinks: whether a symbolic link is followed (a file the user chose)
// or refused (the history file). Blocks as long as its file system does.
ReadOutcome ReadHistoryFile(const std::string& path, bool followLinks,
                            std::int64_t maxBytes = kMaxHistoryBytes);
ReadOutcome ReadHistoryFile(const std::string& path, bool followLinks, const ReadOptions& options);

}  // namespace history
