// The run's history, kept below any window: a view of the run's owner that makes the history's
// record of each reported row (its drive as probed when the run began, the free space before the
// run, the program and the machine), hands it to the history's writer thread, and, as a run
// begins, asks the history for the rows' previous runs to price their time left. What the writer
// answers is brought back to the owner's thread through the caller's post function, so it works
// under any event loop, or none but a plain message queue. No Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drives/drive_identity.h"
#include "history/history_record.h"
#include "history/history_writer.h"
#include "history/identity_probe.h"
#include "history/queue_record.h"
#include "history/sustained_record_line.h"
#include "run/queue_session.h"
#include "run/sustained_session.h"
#include "run/run_owner.h"
#include "system/receiver_guard.h"

namespace history {

// What a recorder tells its view. Every call comes on the run owner's thread.
class RecordListener {
 public:
  virtual ~RecordListener() = default;
  // A run began: what the view said of the last one is over.
  virtual void RecordingBegan() {}
  // Run record `run`'s history record was made (whether or not it goes to the file).
  virtual void RecordMade(const run::RunRecord& /*run*/, const HistoryRecord& /*made*/) {}
  // What became of a record handed to the writer: `made` is the record, and `runId` the run
  // record it was made from; none where it is not this recorder's.
  virtual void WriteAnswered(const HistoryWriter::Written& /*written*/,
                             const HistoryRecord* /*made*/, std::uint64_t /*runId*/) {}
  // What became of a deep-queue test's record handed to the writer (see RecordQueueSession).
  virtual void QueueWriteAnswered(const HistoryWriter::Written& /*written*/,
                                  const QueueRecord& /*made*/) {}
  // What became of a sustained write's record handed to the writer (see RecordSustainedWrite).
  virtual void SustainedWriteAnswered(const HistoryWriter::Written& /*written*/,
                                      const SustainedRecord& /*made*/) {}
  // What became of a deletion asked through Delete.
  virtual void RecordsDeleted(const HistoryWriter::Deleted& /*deleted*/) {}
};

class RunRecorder final : public run::RunListener {
 public:
  // Runs a task later on the owner's thread; may be called from any thread.
  using Post = std::function<void(std::function<void()>)>;

  // Records the rows of `owner` into the history file at `path` (empty: nothing is written). The
  // caller adds the recorder to the owner's listeners, after any view that lists the reports.
  // zfsVersion: the loaded ZFS module's version, for the records' trust notes.
  // voice: who says what the writer leaves unwritten at the end (HistoryWriter::LastWords).
  // probe: what a drive's identity is taken from (always off the owner's thread; tests pass their
  // own).
  RunRecorder(run::RunOwner& owner, std::string path, Provenance provenance, Post post,
              std::optional<std::string> zfsVersion, WriterVoice voice = {},
              IdentityProbe::Probe probe = drives::ProbeDriveIdentity);
  // Answers still on their way are dropped; the writer ends as HistoryWriter's destructor says.
  ~RunRecorder() override;
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Told after the owner's own listeners; must outlive the recorder's use of it.
  void SetListener(RecordListener* listener) { listener_ = listener; }
  RecordListener* Listener() const { return listener_; }

  const std::string& Path() const { return writer_->Path(); }
  // The program is ending: see HistoryWriter::WriteOutstanding and LastWords. Records still
  // waiting for their drive's identity get it if it comes within the time, and are written
  // without it otherwise.
  std::size_t WriteOutstanding(std::chrono::milliseconds within = HistoryWriter::kDrainTime);
  std::function<void()> LastWords() const { return writer_->LastWords(); }
  // Removes the history's records with these ids; the listener hears how it went.
  void Delete(std::vector<std::string> ids) { writer_->Delete(std::move(ids)); }

  // The history's records made of these run records, in the order given; none for one not made.
  std::vector<HistoryRecord> RecordsFor(const std::vector<std::uint64_t>& ids) const;

  // A run began: its drives' identities are probed off this thread, then the history is asked
  // for the rows' previous runs. A row that reports before its drive's identity is known waits
  // for it (the file and the view have it a moment later).
  void RunBegan() override;
  void RowReported(const run::RunRecord& record) override;

  // Records each deep-queue test of an ended session that ran to its end, on the session's drive
  // as probed now, off this thread; a session without a drive or a test leaves nothing.
  void RecordQueueSession(const run::QueueSessionEnd& end);
  // Records an ended sustained write that wrote something, however it ended (a stop, a drive that
  // stopped answering: its record says so), on its drive as probed now, off this thread; one
  // without a drive or a point leaves nothing.
  void RecordSustainedWrite(const run::SustainedSessionEnd& end);

 private:
  // The run going on or last ended: its drives' probe and what waits for it.
  struct RunProbe {
    std::uint64_t number = 0;
    std::unique_ptr<IdentityProbe> probe;
    bool answered = true;  // nothing waits for it
    std::vector<HistoryRecord> seeking;  // the rows whose previous runs are to be asked for
    std::vector<std::string> disks;      // and their disks
    std::vector<run::RunRecord> reported;  // rows that reported before the identities came
  };
  struct SessionProbe {
    std::unique_ptr<IdentityProbe> probe;
    run::QueueSessionEnd end;
  };
  struct SustainedProbe {
    std::unique_ptr<IdentityProbe> probe;
    run::SustainedSessionEnd end;
  };

  void TakeWritten(const HistoryWriter::Written& written);
  void TakeEarlier(const std::vector<std::string>& disks,
                   const std::vector<std::vector<HistoryRecord>>& found);
  // The run's identities came (or are given up on: none): what waited for them goes on.
  void IdentitiesCame(std::uint64_t run, const IdentityProbe::Identities& identities);
  void Record(const run::RunRecord& record);
  void SessionIdentityCame(std::uint64_t session, const IdentityProbe::Identities& identities);
  void SustainedIdentityCame(std::uint64_t write, const IdentityProbe::Identities& identities);

  run::RunOwner& owner_;
  Provenance provenance_;
  std::optional<std::string> zfsVersion_;
  IdentityProbe::Probe probeIdentity_;
  RecordListener* listener_ = nullptr;
  // The rows' drives as probed when the run began, by letter, for their records.
  std::map<char, drives::DriveIdentity> identityOf_;
  RunProbe run_;
  std::uint64_t runs_ = 0;
  // Ended sessions whose drive is being probed, by their number.
  std::map<std::uint64_t, SessionProbe> sessions_;
  std::uint64_t sessionCount_ = 0;
  // Ended sustained writes whose drive is being probed, by their number.
  std::map<std::uint64_t, SustainedProbe> sustainedWrites_;
  std::uint64_t sustainedCount_ = 0;
  // This program's records, by run record id; and the run record id of each history id.
  std::map<std::uint64_t, HistoryRecord> records_;
  std::map<std::string, std::uint64_t> runIdOf_;
  // The deep-queue tests' records handed to the writer and not yet answered, by history id.
  std::map<std::string, QueueRecord> queueTests_;
  // The sustained writes' records handed to the writer and not yet answered, by history id.
  std::map<std::string, SustainedRecord> sustainedRecords_;
  // The writer's answers come back to the owner's thread through it, unless the recorder has
  // gone by then.
  sys::ReceiverGuard<RunRecorder> guard_;
  // Last: destroyed first, so no handler of the writer runs on a half-destroyed recorder.
  std::unique_ptr<HistoryWriter> writer_;
};

}  // namespace history
