/*
 * Turns each row the run owner reports into a history record and hands it to the writer thread,
 * and as a run begins asks the writer for the running rows' earlier records so the owner can price
 * their time left. A run's rows share one identity probe: RunBegan starts it, IdentitiesCame
 * spreads what it found, sends the earlier-runs query and records the rows that reported while it
 * was waiting, and RowReported either records at once or queues. Each ended deep-queue session and
 * sustained write gets its own probe, numbered by a counter, and is written once that probe
 * answers. Every answer from the writer or a probe comes back through the guard's sender on the
 * owner's thread, where TakeWritten tells the listener according to which map holds the answered
 * id.
 */
#include "history/run_recorder.h"

#include <algorithm>
#include <utility>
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
                         std::optional<std::string> zfsVersion, WriterVoice voice,
                         IdentityProbe::Probe probe)
    : owner_(owner),
      provenance_(std::move(provenance)),
      zfsVersion_(std::move(zfsVersion)),
      probeIdentity_(std::move(probe)),
      guard_(*this, [post = std::move(post)](RunRecorder&, std::function<void()> task) {
        post(std::move(task));
      }) {
  // The handlers hold a sender, not the recorder: the writer's thread may still answer while the
  // recorder goes.
  const auto here = guard_.MakeSender();
  // The writer is made in the body rather than the initializer list because its handlers need a
  // sender from guard_, which must already be constructed.
  writer_ = std::make_unique<HistoryWriter>(
      std::move(path),
      [here](const HistoryWriter::Written& written) {
        // `written` is captured by value, so the task carries its own copy to the owner's thread.
        here([written](RunRecorder& recorder) { recorder.TakeWritten(written); });
      },
      [here](const HistoryWriter::Deleted& deleted) {
        here([deleted](RunRecorder& recorder) {
          if (recorder.listener_ != nullptr) recorder.listener_->RecordsDeleted(deleted);
        });
      },
      std::move(voice));
}

RunRecorder::~RunRecorder() = default;

// Ids with no record are skipped, so the result can be shorter than `ids`; each record is copied.
std::vector<HistoryRecord> RunRecorder::RecordsFor(const std::vector<std::uint64_t>& ids) const {
  std::vector<HistoryRecord> records;
  for (const std::uint64_t id : ids) {
    if (const auto it = records_.find(id); it != records_.end()) records.push_back(it->second);
  }
  return records;
}

void RunRecorder::RunBegan() {
  // What the last run still waits for goes with what is known now.
  if (!run_.answered) {
    // The previous run's queued reports are written with whatever its probe holds now, or with no
    // identities. `answered` starts true, so this never touches a probe that was not made.
    IdentitiesCame(run_.number, run_.probe->Answer().value_or(IdentityProbe::Identities{}));
  }
  // Cleared only after the previous run's waiting rows have used it.
  identityOf_.clear();
  if (listener_ != nullptr) listener_->RecordingBegan();
  // What the history holds of the drives of the rows just started prices their phases in the time
  // left: their previous runs, each earlier row as itself, and the drives' runs at other settings.
  RunProbe began;
  // Run numbers start at 1, so no probe answer matches the initial RunProbe.
  began.number = ++runs_;
  began.answered = false;
  std::vector<drives::Drive> drives;
  for (int number = 1; number <= run::RunOwner::kRows; ++number) {
    const run::WorkOrder* order = owner_.OrderOf(number);
    const drives::Drive* drive = owner_.DriveOf(number);
    // A row that is not running, or has no order or drive, is neither sought nor probed.
    if (!owner_.RowRunning(number) || order == nullptr || drive == nullptr) continue;
    run::RunRecord row;
    row.order = *order;
    row.drive = *drive;
    // Its previous run is one that started before it.
    row.startedUnixMs = owner_.StartedUnixMsOf(number);
    // Made with an empty identity and no free space before; IdentitiesCame fills in the identity
    // before the query is sent.
    began.seeking.push_back(MakeHistoryRecord(row, provenance_, {}, std::nullopt, zfsVersion_));
    began.disks.push_back(drive->DeviceKey());
    // Each letter is probed once: if rows 1 and 3 share drive letter X, the probe gets one X.
    if (std::none_of(drives.begin(), drives.end(),
                     [&](const drives::Drive& d) { return d.letter == drive->letter; })) {
      drives.push_back(*drive);
    }
  }
  // Replacing run_ drops the previous run's probe; a late answer for it fails the number check in
  // the callback.
  run_ = std::move(began);
  const std::uint64_t number = run_.number;
  run_.probe = std::make_unique<IdentityProbe>(
      std::move(drives), probeIdentity_, [here = guard_.MakeSender(), number] {
        here([number](RunRecorder& recorder) {
          // Answers for a run that is no longer current, or one already handled, are ignored.
          if (recorder.run_.number != number || recorder.run_.answered) return;
          recorder.IdentitiesCame(number, recorder.run_.probe->Answer().value_or(
                                              IdentityProbe::Identities{}));
        });
      });
  // No thread to probe on: known at once, as nothing.
  if (const auto known = run_.probe->Answer(); known && !run_.answered) {
    // Without its own thread the probe may already hold its answer; handled here at once, and the
    // posted callback then finds `answered` set.
    IdentitiesCame(number, *known);
  }
}

void RunRecorder::IdentitiesCame(std::uint64_t run, const IdentityProbe::Identities& identities) {
  // Stale or repeated answers leave everything unchanged.
  if (run != run_.number || run_.answered) return;
  run_.answered = true;
  identityOf_ = identities;
  std::vector<HistoryRecord> rows = std::move(run_.seeking);
  for (HistoryRecord& row : rows) {
    // Rows are matched by drive letter; a row whose drive was not found keeps an empty identity.
    if (const auto known = identityOf_.find(row.run.order.drive); known != identityOf_.end()) {
      row.identity = known->second;
    }
  }
  // No query when no row was running.
  if (!rows.empty()) {
    writer_->FindEarlier(std::move(rows),
                         [here = guard_.MakeSender(), disks = std::move(run_.disks)](
                             const std::vector<std::vector<HistoryRecord>>& found) {
                           here([disks, found](RunRecorder& recorder) {
                             recorder.TakeEarlier(disks, found);
                           });
                         });
  }
  // std::exchange empties the queue before recording, and the reports are recorded in the order
  // they came.
  for (const run::RunRecord& record : std::exchange(run_.reported, {})) Record(record);
}

void RunRecorder::TakeEarlier(const std::vector<std::string>& disks,
                              const std::vector<std::vector<HistoryRecord>>& found) {
  const std::vector<run::TimeLeftEstimate::EarlierRow> rows = EarlierRowsOf(disks, found);
  // The owner is told only when the history gave something usable.
  if (!rows.empty()) owner_.LearnFromEarlierRows(rows);
}

void RunRecorder::RowReported(const run::RunRecord& record) {
  // The probe may have answered before its answer's turn on this thread.
  if (!run_.answered) {
    // The probe's answer is checked here directly, since its posted callback may not have run yet;
    // that callback then returns on `answered`.
    if (const auto known = run_.probe->Answer()) IdentitiesCame(run_.number, *known);
  }
  if (!run_.answered) {
    // Held until IdentitiesCame, which records it after the identities are in.
    run_.reported.push_back(record);
    return;
  }
  Record(record);
}

void RunRecorder::Record(const run::RunRecord& record) {
  // As probed when the run began.
  drives::DriveIdentity identity;
  // A drive the probe did not report gives an empty identity.
  if (const auto known = identityOf_.find(record.order.drive); known != identityOf_.end()) {
    identity = known->second;
  }
  HistoryRecord made = MakeHistoryRecord(record, provenance_, std::move(identity),
                                         owner_.SpaceBeforeOf(record.order.number), zfsVersion_);
  // Both maps are kept for the recorder's life: RecordsFor reads records_, and TakeWritten finds a
  // written id's run record through runIdOf_. A run id reported again replaces its earlier record.
  runIdOf_[made.id] = record.id;
  const HistoryRecord& kept = records_[record.id] = std::move(made);
  if (listener_ != nullptr) listener_->RecordMade(record, kept);
  // A row the history does not keep is still there for the list's copy commands.
  if (!HistoryKeeps(record)) return;
  writer_->Add(kept);
}

void RunRecorder::RecordQueueSession(const run::QueueSessionEnd& end) {
  // A session given up on keeps the tests that ended before its drive stopped answering.
  if (!end.drive || end.outcome.tests.empty()) return;
  const std::uint64_t number = ++sessionCount_;
  SessionProbe& probing = sessions_[number];
  probing.end = end;
  probing.probe = std::make_unique<IdentityProbe>(
      std::vector<drives::Drive>{*end.drive}, probeIdentity_,
      [here = guard_.MakeSender(), number] {
        here([number](RunRecorder& recorder) {
          const auto session = recorder.sessions_.find(number);
          if (session == recorder.sessions_.end()) return;
          recorder.SessionIdentityCame(
              number, session->second.probe->Answer().value_or(IdentityProbe::Identities{}));
        });
      });
  // An answer already there is handled at once; the posted callback then finds the session erased.
  if (const auto known = probing.probe->Answer()) SessionIdentityCame(number, *known);
}

void RunRecorder::SessionIdentityCame(std::uint64_t session,
                                      const IdentityProbe::Identities& identities) {
  const auto found = sessions_.find(session);
  if (found == sessions_.end()) return;
  // Moved out before erase, which destroys the probe and the stored end.
  const run::QueueSessionEnd end = std::move(found->second.end);
  sessions_.erase(found);
  const auto known = identities.find(end.drive->letter);
  const drives::DriveIdentity identity =
      known != identities.end() ? known->second : drives::DriveIdentity{};
  for (QueueRecord& record :
       MakeQueueRecords(end.outcome, end.settings, end.startedUnixMs, end.endedUnixMs,
                        provenance_, *end.drive, identity, std::nullopt, zfsVersion_)) {
    // A copy is kept by history id until the writer answers, for QueueWriteAnswered.
    queueTests_[record.id] = record;
    writer_->Add(std::move(record));
  }
}

void RunRecorder::RecordSustainedWrite(const run::SustainedSessionEnd& end) {
  // Stopped or given up on, what was written before is kept, marked as such.
  if (!end.drive || end.outcome.points.empty()) return;
  // Numbered like the sessions, from 1, so a late answer for a handled write finds nothing.
  const std::uint64_t number = ++sustainedCount_;
  SustainedProbe& probing = sustainedWrites_[number];
  probing.end = end;
  probing.probe = std::make_unique<IdentityProbe>(
      std::vector<drives::Drive>{*end.drive}, probeIdentity_,
      [here = guard_.MakeSender(), number] {
        here([number](RunRecorder& recorder) {
          const auto write = recorder.sustainedWrites_.find(number);
          if (write == recorder.sustainedWrites_.end()) return;
          recorder.SustainedIdentityCame(
              number, write->second.probe->Answer().value_or(IdentityProbe::Identities{}));
        });
      });
  if (const auto known = probing.probe->Answer()) SustainedIdentityCame(number, *known);
}

void RunRecorder::SustainedIdentityCame(std::uint64_t write,
                                        const IdentityProbe::Identities& identities) {
  const auto found = sustainedWrites_.find(write);
  if (found == sustainedWrites_.end()) return;
  const run::SustainedSessionEnd end = std::move(found->second.end);
  sustainedWrites_.erase(found);
  const auto known = identities.find(end.drive->letter);
  std::optional<SustainedRecord> record = MakeSustainedRecord(
      end, provenance_, known != identities.end() ? known->second : drives::DriveIdentity{});
  // MakeSustainedRecord may make none; then nothing is kept or written.
  if (!record) return;
  sustainedRecords_[record->id] = *record;
  writer_->Add(std::move(*record));
}

std::size_t RunRecorder::WriteOutstanding(std::chrono::milliseconds within) {
  using Clock = std::chrono::steady_clock;
  // One deadline for every wait below; left() never goes under zero. With 2000 ms, a run probe
  // taking 1500 ms leaves the sessions at most 500 ms, and the writer what remains.
  const Clock::time_point deadline = Clock::now() + within;
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  if (!run_.answered) {
    IdentitiesCame(run_.number, run_.probe->WaitFor(left()).value_or(IdentityProbe::Identities{}));
  }
  // Each SessionIdentityCame erases the entry it was given, so the loop ends; a probe that times
  // out gives no identities and the session is still written.
  while (!sessions_.empty()) {
    const auto& [number, probing] = *sessions_.begin();
    SessionIdentityCame(number, probing.probe->WaitFor(left()).value_or(IdentityProbe::Identities{}));
  }
  while (!sustainedWrites_.empty()) {
    const auto& [number, probing] = *sustainedWrites_.begin();
    SustainedIdentityCame(number,
                          probing.probe->WaitFor(left()).value_or(IdentityProbe::Identities{}));
  }
  // What the writer reports; see HistoryWriter::WriteOutstanding.
  return writer_->WriteOutstanding(left());
}

void RunRecorder::TakeWritten(const HistoryWriter::Written& written) {
  // Deep-queue and sustained records are looked for first and erased once answered, even with no
  // listener; run records stay in records_.
  if (const auto test = queueTests_.find(written.id); test != queueTests_.end()) {
    const QueueRecord made = std::move(test->second);
    queueTests_.erase(test);
    if (listener_ != nullptr) listener_->QueueWriteAnswered(written, made);
    return;
  }
  if (const auto write = sustainedRecords_.find(written.id); write != sustainedRecords_.end()) {
    const SustainedRecord made = std::move(write->second);
    sustainedRecords_.erase(write);
    if (listener_ != nullptr) listener_->SustainedWriteAnswered(written, made);
    return;
  }
  if (listener_ == nullptr) return;
  const auto run = runIdOf_.find(written.id);
  const auto record = run == runIdOf_.end() ? records_.end() : records_.find(run->second);
  if (record == records_.end()) {
    // An id this recorder did not make is passed on with no record and run id 0.
    listener_->WriteAnswered(written, nullptr, 0);
    return;
  }
  listener_->WriteAnswered(written, &record->second, record->first);
}

}  // namespace history
