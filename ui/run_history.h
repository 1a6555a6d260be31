// The run history seen from the main window: every row that reports is recorded (on the history's
// own writer thread), its report block says what it measured (the "ドライブ: " line's tooltip)
// and how it compares with the previous run of the same drive and settings (each line's tooltip,
// the rate lines with that run's date, and the strip), and the strip's 履歴 button and Ctrl+H
// open the history window. When the history cannot be written, the report still appears and the
// strip says so in one line.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drives/drive_space.h"
#include "history/history_writer.h"
#include "history/queue_record.h"
#include "run/run_owner.h"
#include "ui/historyform.h"

class TfrmMain;

namespace ui {

class RunHistory final : public QObject, private run::RunListener {
  Q_OBJECT

 public:
  // Records the runs of `window` into the history file at `path` (empty: nothing is written).
  RunHistory(TfrmMain& window, std::string path, history::Provenance provenance);
  ~RunHistory() override;

  // Opens the history window, or brings it to the front.
  void ShowWindow();
  // The program is ending, perhaps without this object's destruction (a signal, workers still
  // running): the records handed over are written first, waiting up to `within`, or said on
  // stderr.
  void WriteOutstanding(std::chrono::milliseconds within) { writer_->WriteOutstanding(within); }
  // Says the records still unwritten as the process ends, from any thread (see HistoryWriter).
  std::function<void()> LastWords() const { return writer_->LastWords(); }
  HistoryForm* Window() const { return form_.data(); }

  // Records the deep-queue tests of a run that ended (each test that ran to its end) on `drive`,
  // with what was known of it as the run began. started/ended: the run's moments (Unix ms).
  void AddQueueRun(const engine::QueueRunOutcome& outcome, const engine::QueueSettings& settings,
                   std::int64_t startedUnixMs, std::int64_t endedUnixMs,
                   const platform::Drive& drive, const platform::DriveIdentity& identity,
                   std::optional<platform::DriveSpace> spaceBefore);
  // The history's records of the list's reports, by run record id, in the order given.
  std::vector<history::HistoryRecord> RecordsFor(const std::vector<std::uint64_t>& ids) const;

 signals:
  // A record was handed to the writer thread, and what became of it (0: written; else errno).
  void RecordWritten(QString id, int error);

 private:
  void RunBegan() override;
  void RowReported(const run::RunRecord& record) override;
  void RowEnded(int number, run::RowEnd how, bool runEnded) override;

  void TakeWritten(const history::HistoryWriter::Written& written);
  void TakeDeleted(const history::HistoryWriter::Deleted& deleted);
  // What the previous runs of the rows just started showed prices their phases in the time left.
  void AskPreviousRuns();
  void TakePrevious(const std::vector<std::pair<std::string, std::optional<history::HistoryRecord>>>&
                        previous);
  void ShowNote();

  TfrmMain& window_;
  history::Provenance provenance_;
  std::optional<std::string> zfsVersion_;
  // Free space of each drive as last known before the current run began.
  std::map<char, platform::DriveSpace> spaceBefore_;
  // Each started row's drive as probed when the run began, by letter, for its record.
  std::map<char, platform::DriveIdentity> identityOf_;
  // This program's records, by run record id; and the run record id of each history id.
  std::map<std::uint64_t, history::HistoryRecord> records_;
  std::map<std::string, std::uint64_t> runIdOf_;
  // The queue tests handed to the writer and not yet told written, by id.
  std::map<std::string, history::QueueRecord> queueTests_;
  // What the strip says for the current run: each row's comparison, and a write failure.
  std::map<int, std::string> rowNotes_;
  int writeError_ = 0;
  QPointer<HistoryForm> form_;
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox_;
  // Last: destroyed first, so no handler of the writer runs on a half-destroyed object.
  std::unique_ptr<history::HistoryWriter> writer_;
  std::function<void(std::function<void()>)> post_;
};

}  // namespace ui
