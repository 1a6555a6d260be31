// A sustained write's result as one JSON line, in the form of the history's records:
// {"schema":2,"kind":"sustained",...}. It keeps the series exactly (each point's bytes and
// nanoseconds, whole requests), the settings and limits, how the write ended (a stop is said as
// one: the result is partial), and what was read off the series: the levels with where each began,
// the average and the slowest 1 % window. The levels follow from the points and are written for
// readers without this program's analysis.
//
// Not yet kept in the history file: this program's readers take a line of a kind they do not know
// as a newer program's (history/queue_record_line.h), so such a line is refused there cleanly and
// nothing else on the file is touched.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sustained_write.h"
#include "history/history_record.h"
#include "run/sustained_levels.h"

namespace history {

inline constexpr char kSustainedKind[] = "sustained";

struct SustainedRecord {
  std::string id;  // 32 lower-case hex digits, random
  std::int64_t startedUnixMs = 0;
  std::int64_t endedUnixMs = 0;
  Provenance provenance;
  std::string folder;  // where the file was written
  engine::SustainedSettings settings;
  engine::SustainedOutcome outcome;
  run::SustainedLevels levels;
};

// The record's line, without its newline.
std::string SustainedRecordLine(const SustainedRecord& record);

}  // namespace history
