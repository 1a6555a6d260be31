#include "history/run_recorder.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "history/comparison.h"
#include "history/earlier_rows.h"

namespace history {

// Each of one earlier run's identical rows keeps its own record, to be played back as itself.
static_assert(LatestRuns::kKeptPerSettings >= run::RunOwner::kRows);

RunRecorder::RunRecorder(run::RunOwner& owner, std::string path, Provenance provenance, Post post,
                         std::optional<std::string> zfsVersion)
    : owner_(owner),
      provenance_(std::move(provenance)),
      zfsVersion_(std::move(zfsVersion)),
      guard_(*this, [post = std::move(post)](RunRecorder&, std::function<void()> task) {
        post(std::move(task));
      }) {
  // The handlers hold a sender, not the recorder: the writer's thread may still answer while the
  // recorder goes.
  const auto here = guard_.MakeSender();
  writer_ = std::make_unique<HistoryWriter>(
      std::move(path),
      [here](const HistoryWriter::Written& written) {
        here([written](RunRecorder& recorder) { recorder.TakeWritten(written); });
      },
      [here](const HistoryWriter::Deleted& deleted) {
        here([deleted](RunRecorder& recorder) {
          if (recorder.listener_ != nullptr) recorder.listener_->RecordsDeleted(deleted);
        });
      });
}

RunRecorder::~RunRecorder() = default;

std::vector<HistoryRecord> RunRecorder::RecordsFor(const std::vector<std::uint64_t>& ids) const {
  std::vector<HistoryRecord> records;
  for (const std::uint64_t id : ids) {
    if (const auto it = records_.find(id); it != records_.end()) records.push_back(it->second);
  }
  return records;
}

void RunRecorder::RunBegan() {
  identityOf_.clear();
  if (listener_ != nullptr) listener_->RecordingBegan();
  // What the history holds of the drives of the rows just started prices their phases in the time
  // left: their previous runs, each earlier row as itself, and the drives' runs at other settings.
  std::vector<HistoryRecord> rows;
  std::vector<std::string> disks;
  for (int number = 1; number <= run::RunOwner::kRows; ++number) {
    const run::WorkOrder* order = owner_.OrderOf(number);
    const drives::Drive* drive = owner_.DriveOf(number);
    if (!owner_.RowRunning(number) || order == nullptr || drive == nullptr) continue;
    run::RunRecord row;
    row.order = *order;
    row.drive = *drive;
    // Its previous run is one that started before it.
    row.startedUnixMs = owner_.StartedUnixMsOf(number);
    // /sys and /run/udev only: nothing here waits on the drive.
    const auto identity =
        identityOf_.try_emplace(drive->letter, drives::ProbeDriveIdentity(*drive)).first;
    rows.push_back(MakeHistoryRecord(row, provenance_, identity->second, std::nullopt, zfsVersion_));
    disks.push_back(drive->DeviceKey());
  }
  if (rows.empty()) return;
  writer_->FindEarlier(std::move(rows),
                       [here = guard_.MakeSender(),
                        disks](const std::vector<std::vector<HistoryRecord>>& found) {
                         here([disks, found](RunRecorder& recorder) {
                           recorder.TakeEarlier(disks, found);
                         });
                       });
}

void RunRecorder::TakeEarlier(const std::vector<std::string>& disks,
                              const std::vector<std::vector<HistoryRecord>>& found) {
  const std::vector<run::TimeLeftEstimate::EarlierRow> rows = EarlierRowsOf(disks, found);
  if (!rows.empty()) owner_.LearnFromEarlierRows(rows);
}

void RunRecorder::RowReported(const run::RunRecord& record) {
  // As probed when the run began; /sys and /run/udev only: nothing here waits on the drive.
  drives::DriveIdentity identity;
  if (const auto known = identityOf_.find(record.order.drive); known != identityOf_.end()) {
    identity = known->second;
  } else if (record.drive) {
    identity = drives::ProbeDriveIdentity(*record.drive);
  }
  HistoryRecord made = MakeHistoryRecord(record, provenance_, std::move(identity),
                                         owner_.SpaceBeforeOf(record.order.number), zfsVersion_);
  runIdOf_[made.id] = record.id;
  const HistoryRecord& kept = records_[record.id] = std::move(made);
  if (listener_ != nullptr) listener_->RecordMade(record, kept);
  // A row that measured nothing (its work file could not be opened, every transfer failed) is no
  // run of its drive: its report says why, and the history would only keep zeros that a later run
  // would be compared with. It is still there for the list's copy commands.
  if (!record.details.MeasuredAny()) return;
  writer_->Add(kept);
}

void RunRecorder::RecordQueueSession(const run::QueueSessionEnd& end) {
  // A session given up on keeps the tests that ended before its drive stopped answering.
  if (!end.drive || end.outcome.tests.empty()) return;
  const drives::DriveIdentity identity = drives::ProbeDriveIdentity(*end.drive);
  for (QueueRecord& record :
       MakeQueueRecords(end.outcome, end.settings, end.startedUnixMs, end.endedUnixMs,
                        provenance_, *end.drive, identity, std::nullopt, zfsVersion_)) {
    queueTests_[record.id] = record;
    writer_->Add(std::move(record));
  }
}

void RunRecorder::TakeWritten(const HistoryWriter::Written& written) {
  if (const auto test = queueTests_.find(written.id); test != queueTests_.end()) {
    const QueueRecord made = std::move(test->second);
    queueTests_.erase(test);
    if (listener_ != nullptr) listener_->QueueWriteAnswered(written, made);
    return;
  }
  if (listener_ == nullptr) return;
  const auto run = runIdOf_.find(written.id);
  const auto record = run == runIdOf_.end() ? records_.end() : records_.find(run->second);
  if (record == records_.end()) {
    listener_->WriteAnswered(written, nullptr, 0);
    return;
  }
  listener_->WriteAnswered(written, &record->second, record->first);
}

}  // namespace history
