// A sustained write's record as one line of the history's JSON Lines, and back:
// {"schema":2,"kind":"sustained",...}. It keeps the series exactly (each point's bytes and
// nanoseconds, whole requests), the drive as a row's line writes it, the settings and limits, how
// the write ended (a stop, a drive that stopped answering and a failed write are said as such: the
// result is partial, what was written before), and what was read off the series: the levels with
// where each began, the average and the slowest 1 % window.
//
// Reading takes untrusted text, as the other kinds' lines: every field is checked for its type and
// for values no write can have (the points written in order, the levels covering the write one
// after the other), and a line that fails says which field and why. The levels are read as
// written, so that reading stays linear in the line's length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drives/drive_identity.h"
#include "drives/drive_space.h"
#include "drives/drive_table.h"
#include "engine/sustained_write.h"
#include "history/history_record.h"
#include "history/json.h"
#include "history/queue_record.h"
#include "history/record_line.h"
#include "run/sustained_levels.h"
#include "run/sustained_session.h"

namespace history {

inline constexpr char kSustainedKind[] = "sustained";
// A series longer than this is no write's (a point every 256 MiB over 8 TiB); the line's own limit
// (kMaxLineBytes) comes first for most.
inline constexpr std::size_t kMaxSustainedPoints = std::size_t{1} << 15;

struct SustainedRecord {
  std::string id;  // 32 lower-case hex digits, random
  std::int64_t startedUnixMs = 0;
  std::int64_t endedUnixMs = 0;
  Provenance provenance;
  drives::Drive drive;
  drives::DriveIdentity identity;
  std::optional<drives::DriveSpace> space;  // none: the write's own free space is kept below
  engine::SustainedSettings settings;       // settings.folder: where the file was written
  // The series, how it ended, the limits it met. A record read back has what its line keeps:
  // the error, the end, errno, the space, the cap and the points.
  engine::SustainedOutcome outcome;
  run::SustainedLevels levels;  // of outcome.points
  // The default write's rule (steady below the starting rate after a fall), where it applied.
  std::optional<run::SteadyRule> steady;
  // The rest after the fill and the second write, where the fill fell and a recovery was asked.
  std::optional<run::SustainedRecovery> recovery;

  // Stopped, given up on, or a write that failed, the recovery's too: a partial result.
  bool Partial() const {
    return outcome.error != engine::QueueRunError::None ||
           (recovery && recovery->outcome.error != engine::QueueRunError::None);
  }
};

// Which disk the record was made on, as DriveKey says for a row: a row, a queue test and a
// sustained write of the same disk have the same key.
std::string DriveKey(const SustainedRecord& record);
// The drive as a person names it: its model, else its mount point (visible form).
std::string DriveName(const SustainedRecord& record);

// The record of an ended write that wrote something (none for one that wrote nothing), on its
// drive as identified.
std::optional<SustainedRecord> MakeSustainedRecord(const run::SustainedSessionEnd& end,
                                                   const Provenance& provenance,
                                                   const drives::DriveIdentity& identity);

// The record's line, without its newline.
std::string SustainedRecordLine(const SustainedRecord& record, const LineOptions& options = {});

// The record of a line whose kind is sustained (the schema and kind already checked); nullopt with
// *problem set when it holds none that can be trusted.
std::optional<SustainedRecord> ReadSustainedObject(JsonValue root, LineProblem* problem);

}  // namespace history
