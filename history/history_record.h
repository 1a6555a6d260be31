// A finished row as the history keeps it: the run's own record plus what makes it comparable
// later, on this machine or another: Korvalo's version, the host and its kernel, which disk and
// file system the drive was, its size and free space before the run, and why its rates may not
// be the disk's own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drives/drive_identity.h"
#include "drives/drive_space.h"
#include "drives/trust_notes.h"
#include "engine/phase_plan.h"
#include "run/run_record.h"

namespace history {

// The form of the records' lines; a reader refuses lines of a higher one.
inline constexpr int kSchemaVersion = 1;

// What the program and the machine add to every record.
struct Provenance {
  std::string korvalo;  // Korvalo's version ("0.5.0.28")
  std::string host;     // host name
  std::string kernel;   // kernel release
};

// Whether the history keeps a row's record. A row that measured nothing (its work file could not
// be opened, every transfer failed) is no run of its drive: its report says why, and the history
// would only keep zeros that a later run would be compared with.
bool HistoryKeeps(const run::RunRecord& run);

// This program's version, this host's name and its kernel's release: what a record made now
// carries, whichever program makes it.
Provenance ThisProvenance();

struct HistoryRecord {
  // Names the record in every file it goes to: 32 lower-case hex digits, random.
  std::string id;
  // The run's record. Its `id` (a number for this program's life) is not kept.
  run::RunRecord run;
  Provenance provenance;
  drives::DriveIdentity identity;
  std::optional<drives::DriveSpace> space;  // size, and free space before the run
  std::vector<drives::TrustNote> trust;
  // Each phase's rate over time and the disk's temperature are the run record's `speed`.

  const engine::PhaseDetails& Phase(engine::WorkerPhase phase) const {
    return run.details.Of(phase);
  }
  float Seconds(engine::WorkerPhase phase) const { return run.result.*engine::TimeField(phase); }
  float Rate(engine::WorkerPhase phase) const { return run.result.*engine::RateField(phase); }
};

// A new record id from the system's random source.
std::string NewRecordId();
// Whether `id` is one NewRecordId could have made: 32 lower-case hex digits.
bool IsRecordId(std::string_view id);
// The moments a record's times may name: 2000-01-01 to 2200-01-01 (Unix ms).
inline constexpr std::int64_t kEarliestRecordMs = 946684800000;
inline constexpr std::int64_t kLatestRecordMs = 7258118400000;

// The history's record of a reported row. zfsVersion: the loaded ZFS module's version, for the
// trust notes.
HistoryRecord MakeHistoryRecord(const run::RunRecord& run, Provenance provenance,
                                drives::DriveIdentity identity,
                                std::optional<drives::DriveSpace> space,
                                const std::optional<std::string>& zfsVersion);

// "2025-01-02T03:04:05.678Z": UTC, ISO 8601, milliseconds.
std::string IsoTime(std::int64_t unixMs);
// The moment an IsoTime text names (also without the milliseconds); nullopt for anything else.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

// Which disk a record was made on, for finding its earlier runs: by serial number (with the
// model), else by the file system's UUID, else by host, file system, device and mount point.
std::string DriveKey(const HistoryRecord& record);
// Whether two records ran with the same settings: block size, count and random access.
bool SameSettings(const HistoryRecord& a, const HistoryRecord& b);

// The drive as a person names it: its model, else its mount point (visible form).
std::string DriveName(const HistoryRecord& record);

}  // namespace history
