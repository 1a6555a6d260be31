// A finished deep-queue test as the history keeps it: the test's whole result (every loop's bytes,
// time, latencies and depth), the settings it ran with, and what makes it comparable later, as a
// row's record carries: Korvalo's version, the host and its kernel, which disk and file system the
// drive was, its size and free space before the run, and why its rates may not be the disk's own.
// One record per test and direction (a "SEQ1M Q8T1" read and its write are two), so that each can
// be compared, exported, charted and deleted on its own; the tests of one run share a run id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drives/drive_identity.h"
#include "drives/drive_space.h"
#include "drives/drive_table.h"
#include "drives/trust_notes.h"
#include "engine/queue_result.h"
#include "engine/queue_runner.h"
#include "history/history_record.h"

namespace history {

// Lines of a kind other than a row say so in a "kind" field, and carry this schema, which a
// reader of rows alone refuses as a newer one's: it skips them, and keeps them in the file.
inline constexpr int kKindsSchemaVersion = 2;

struct QueueRecord {
  std::string id;     // 32 lower-case hex digits, random
  std::string runId;  // the same for every test of one run
  // The run's start and end (every test of the run carries the same).
  std::int64_t startedUnixMs = 0;
  std::int64_t endedUnixMs = 0;
  Provenance provenance;
  drives::Drive drive;
  drives::DriveIdentity identity;
  std::optional<drives::DriveSpace> space;  // size, and free space before the run
  std::vector<drives::TrustNote> trust;
  // The run's settings: the test file's size (whole MiB), the loops asked for and each loop's time.
  std::int64_t fileBytes = 0;
  int loopsAsked = 0;
  std::int64_t loopNanoseconds = 0;
  engine::QueueTestResult result;  // at least one loop
};

// The history's records of every test that ran to its end, in the order they ran. started/ended:
// the run's moments (Unix ms).
std::vector<QueueRecord> MakeQueueRecords(const engine::QueueRunOutcome& outcome,
                                          const engine::QueueSettings& settings,
                                          std::int64_t startedUnixMs, std::int64_t endedUnixMs,
                                          const Provenance& provenance, const drives::Drive& drive,
                                          const drives::DriveIdentity& identity,
                                          std::optional<drives::DriveSpace> space,
                                          const std::optional<std::string>& zfsVersion);

// Which disk the record was made on, as DriveKey says for a row: a row and a queue test of the
// same disk have the same key.
std::string DriveKey(const QueueRecord& record);
// The drive as a person names it: its model, else its mount point (visible form).
std::string DriveName(const QueueRecord& record);

// Whether two records ran the same test (order, mix and read share, block size, depth, threads):
// what makes their figures comparable.
bool SameQueueTest(const QueueRecord& a, const QueueRecord& b);

}  // namespace history
