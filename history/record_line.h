// A history record as one line of JSON (JSON Lines), and back.
//
// The line holds every field of the record; the worker's own block size and count, the result's
// drive letter and the work file's path are the row's and are not written twice. Byte strings
// from the system (mount points, devices, model and serial, host name) are written in their
// visible form (wording::DisplayPath: each byte that would not show as itself as \ooo), so every
// line is valid UTF-8 and the bytes come back exactly. Each phase's time and rate is written as
// the single-precision number the list shows (its shortest exact text) and also as the list's
// own 15-digit text, so a record always gives back its list lines byte for byte. A phase's
// "series" is its rate over time, {"start": seconds from the row's first phase, "points":
// [[seconds, MB/s], ...]}, and the record's "temperature" its disk's readings; null where none was
// kept.
//
// Reading takes untrusted text: every field is checked for its type and for values no run can
// have, and a line that fails says which field and why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/history_record.h"
#include "wording/history_texts.h"

namespace history {

struct LineOptions {
  // Exports leave out the host name and the drive's serial number unless asked for them.
  bool withHost = true;
  bool withSerial = true;
  // A deep-queue test's line for a script (korvalo-cli's JSON), not for the history file: the
  // figures that stand for the test and the fio line that repeats it, besides its loops.
  bool withSummary = false;
};

// The record's line, without its newline.
std::string RecordLine(const HistoryRecord& record, const LineOptions& options = {});

struct LineProblem {
  wording::HistoryProblem problem = wording::HistoryProblem::NotJson;
  std::string field;  // the field's path ("phases.write.ticks"), where one is to blame
};

// The record a line holds; nullopt with *problem set when it holds none that can be trusted.
std::optional<HistoryRecord> ReadRecordLine(std::string_view line, LineProblem* problem);

// The longest line read (a record is about 2 KB; the rest is room for the phases' series).
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

}  // namespace history
