// A sustained write's record for the tests: every field set, on the sample deep-queue record's
// drive.
#pragma once

#include "history/sample_queue_records.h"
#include "history/sustained_record_line.h"
#include "run/sustained_levels.h"

namespace testing_support {

// 64 MiB at 16 MiB/s, then 32 MiB at 4 MiB/s, a point every 8 MiB; on the sample queue record's
// drive, with a folder name no shell would type.
inline history::SustainedRecord SampleSustainedRecord(engine::QueueRunError error,
                                                      engine::SustainedEnd end) {
  const history::QueueRecord sample = FullQueueRecord();
  history::SustainedRecord record;
  record.id = "0123456789abcdef0123456789abcdef";
  record.startedUnixMs = 1'765'000'000'000;
  record.endedUnixMs = 1'765'000'090'000;
  record.provenance = sample.provenance;
  record.drive = sample.drive;
  record.identity = sample.identity;
  record.settings.folder = "/media/stick\n";
  record.settings.blockSize = 1 << 20;
  record.settings.depth = 8;
  record.settings.limit.bytes = 96 * (std::int64_t{1} << 20);
  record.settings.limit.shareOfFree = 0.25;
  record.outcome.error = error;
  record.outcome.end = end;
  record.outcome.errnoValue = error == engine::QueueRunError::TransferFailed ? 5 : 0;
  record.outcome.capBytes = 96 * (std::int64_t{1} << 20);
  record.outcome.freeBytesBefore = 1000 * (std::int64_t{1} << 20);
  record.outcome.totalBytes = 2000 * (std::int64_t{1} << 20);
  std::int64_t ns = 0;
  for (std::int64_t bytes = 8 * (std::int64_t{1} << 20); bytes <= 96 * (std::int64_t{1} << 20);
       bytes += 8 * (std::int64_t{1} << 20)) {
    ns += bytes <= 64 * (std::int64_t{1} << 20) ? 500'000'000 : 2'000'000'000;
    record.outcome.points.push_back({bytes, ns});
  }
  record.levels = run::FindSustainedLevels(record.outcome.points);
  return record;
}

}  // namespace testing_support
