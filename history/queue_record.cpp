#include "history/queue_record.h"

namespace history {
namespace {

// A row's record holding only what says where a record was made, for the row's own keys.
HistoryRecord WhereOf(const QueueRecord& record) {
  HistoryRecord where;
  where.provenance.host = record.provenance.host;
  where.identity = record.identity;
  where.run.drive = record.drive;
  where.run.order.drive = record.drive.letter;
  return where;
}

}  // namespace

std::vector<QueueRecord> MakeQueueRecords(const engine::QueueRunOutcome& outcome,
                                          const engine::QueueSettings& settings,
                                          std::int64_t startedUnixMs, std::int64_t endedUnixMs,
                                          const Provenance& provenance, const drives::Drive& drive,
                                          const drives::DriveIdentity& identity,
                                          std::optional<drives::DriveSpace> space,
                                          const std::optional<std::string>& zfsVersion) {
  std::vector<QueueRecord> records;
  const std::string runId = NewRecordId();
  // Every transfer is unbuffered: a file system that refuses it gives no results to keep.
  const std::vector<drives::TrustNote> trust = drives::TrustNotesOf(drive, zfsVersion, false);
  for (const engine::QueueTestResult& result : outcome.tests) {
    if (result.loops.empty()) continue;
    QueueRecord record;
    record.id = NewRecordId();
    record.runId = runId;
    record.startedUnixMs = startedUnixMs;
    record.endedUnixMs = endedUnixMs;
    record.provenance = provenance;
    record.drive = drive;
    record.identity = identity;
    record.space = space;
    record.trust = trust;
    record.fileBytes = settings.fileBytes / (std::int64_t{1} << 20) << 20;
    record.loopsAsked = settings.loops;
    record.loopNanoseconds = settings.loopNanoseconds;
    record.result = result;
    records.push_back(std::move(record));
  }
  return records;
}

std::string DriveKey(const QueueRecord& record) { return DriveKey(WhereOf(record)); }

std::string DriveName(const QueueRecord& record) { return DriveName(WhereOf(record)); }

bool SameQueueTest(const QueueRecord& a, const QueueRecord& b) {
  engine::QueueTest x = a.result.test;
  engine::QueueTest y = b.result.test;
  // The read share means something only in a mixed test.
  if (x.mix != engine::QueueMix::Mixed) x.readPercent = 0;
  if (y.mix != engine::QueueMix::Mixed) y.readPercent = 0;
  return x == y;
}

}  // namespace history
