// The run history seen from the main window: the history's recorder (history::RunRecorder) keeps
// every row that reports; this view shows what it returns. A report's "ドライブ: " line says in its
// tooltip what it measured, and each line how it compares with the previous run of the same drive
// and settings (the rate lines with that run's date, and the strip); the strip's 履歴 button and
// Ctrl+H open the history window. When the history cannot be written, the report still appears
// and the strip says so in one line.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/run_recorder.h"
#include "toolkit/qt_message_queue.h"
#include "ui/historyform.h"

class TfrmMain;

namespace ui {

class RunHistory final : public QObject, private history::RecordListener {
  Q_OBJECT

 public:
  // Records the runs of `window` into the history file at `path` (empty: nothing is written)
  // once its recorder is registered with the window's run (ConnectHistory in ui/run_views.h); the
  // window must outlive the view.
  RunHistory(TfrmMain& window, std::string path, history::Provenance provenance);
  ~RunHistory() override;

  // The recorder, to be registered with the window's run and deep-queue session.
  history::RunRecorder& Recorder() { return *recorder_; }

  // Opens the history window, or brings it to the front.
  void ShowWindow();
  // The program is ending, perhaps without this object's destruction (a signal, workers still
  // running): the records handed over are written first, waiting up to `within`, or said on
  // stderr.
  void WriteOutstanding(std::chrono::milliseconds within) { recorder_->WriteOutstanding(within); }
  // Says the records still unwritten as the process ends, from any thread (see HistoryWriter).
  std::function<void()> LastWords() const { return recorder_->LastWords(); }
  HistoryForm* Window() const { return form_.data(); }
  // Keeps the deep-queue tests of an ended session.
  void RecordQueueSession(const run::QueueSessionEnd& end) { recorder_->RecordQueueSession(end); }

  // The history's records of the list's reports, by run record id, in the order given.
  std::vector<history::HistoryRecord> RecordsFor(const std::vector<std::uint64_t>& ids) const {
    return recorder_->RecordsFor(ids);
  }

 signals:
  // A record was handed to the writer thread, and what became of it (0: written; else errno).
  void RecordWritten(QString id, int error);

 private:
  void RecordingBegan() override;
  void RecordMade(const run::RunRecord& run, const history::HistoryRecord& made) override;
  void WriteAnswered(const history::HistoryWriter::Written& written,
                     const history::HistoryRecord* made, std::uint64_t runId) override;
  void QueueWriteAnswered(const history::HistoryWriter::Written& written,
                          const history::QueueRecord& made) override;
  void RecordsDeleted(const history::HistoryWriter::Deleted& deleted) override;
  void ShowNote();

  TfrmMain& window_;
  // What the strip says for the current run: each row's comparison, and a write failure.
  std::map<int, std::string> rowNotes_;
  int writeError_ = 0;
  QPointer<HistoryForm> form_;
  // Brings the writer's answers to the GUI thread; outlives the recorder.
  toolkit::QtMessageQueue answers_;
  std::unique_ptr<history::RunRecorder> recorder_;
};

}  // namespace ui
