// A deep-queue test's record as one line of the history's JSON Lines, and back; and the reading
// of any line of the history, whichever kind of record it holds.
//
// The line starts {"schema":2,"kind":"queue",...}. It keeps the test's result exactly: each loop's
// bytes and nanoseconds, requests, latency percentiles per direction, mean depth and depth
// reached, and over all loops each direction's latency percentiles; the totals of bytes and
// requests, the depth reached over all loops and the loops' spread (median, quartiles) follow
// from the loops and are not written twice. The seed is a decimal string, as JSON numbers beyond
// 2^53 lose digits in many readers. The drive is written as a row's line writes it.
//
// Reading takes untrusted text, as a row's line: every field is checked for its type and for
// values no test can have, and a line that fails says which field and why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/history_record.h"
#include "history/queue_record.h"
#include "history/record_line.h"
#include "history/sustained_record_line.h"

namespace history {

// The record's line, without its newline.
std::string QueueRecordLine(const QueueRecord& record, const LineOptions& options = {});

// The record a queue line holds; nullopt with *problem set when it holds none that can be trusted.
std::optional<QueueRecord> ReadQueueRecordLine(std::string_view line, LineProblem* problem);

// What one line of a history or export file holds: a row's record, a queue test's, a sustained
// write's, or none (with the problem). A line of a kind this program does not know is refused as a
// newer one's.
struct AnyRecord {
  std::optional<HistoryRecord> row;
  std::optional<QueueRecord> queue;
  std::optional<SustainedRecord> sustained;

  // Of the record it holds (it holds one).
  const std::string& Id() const;
  std::string& Host();
  const std::string& Host() const;
  std::int64_t StartedUnixMs() const;
  // Its line, as the history keeps it.
  std::string Line() const;
};
AnyRecord ReadAnyRecordLine(std::string_view line, LineProblem* problem);

}  // namespace history
