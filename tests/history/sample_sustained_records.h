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

// A recovery after the sample's fill: its rest, then a second write that fell as the first did,
// or a stop during the rest (no second write).
inline run::SustainedRecovery SampleSustainedRecovery(bool stoppedResting) {
  const history::SustainedRecord fill =
      SampleSustainedRecord(engine::QueueRunError::None, engine::SustainedEnd::SizeLimit);
  run::SustainedRecovery recovery;
  recovery.restMs = 60'000;
  recovery.firstFastBytes = fill.levels.FirstFallBytes().value_or(1);
  if (stoppedResting) {
    recovery.outcome.error = engine::QueueRunError::Stopped;
    return recovery;
  }
  recovery.outcome = fill.outcome;
  recovery.outcome.end = engine::SustainedEnd::Enough;
  recovery.levels = fill.levels;
  return recovery;
}

// The default write (no size, share or time) ended steady after its fall, then its recovery.
inline history::SustainedRecord SampleSustainedRecordWithRecovery(bool stoppedResting) {
  history::SustainedRecord record =
      SampleSustainedRecord(engine::QueueRunError::None, engine::SustainedEnd::Enough);
  record.settings.limit = {};
  record.steady = run::SteadyRule{};
  record.recovery = SampleSustainedRecovery(stoppedResting);
  return record;
}

}  // namespace testing_support
