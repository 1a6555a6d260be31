// The run history seen from the main window: the history's recorder (history::RunRecorder, hooked
// into the measuring core by core::MeasuringCore::KeepHistory) keeps every row that reports; this
// view shows what it returns. A report's "ドライブ: " line says in its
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
#include "ui/historyform.h"

class TfrmMain;

namespace ui {

class RunHistory final : public QObject, private history::RecordListener {
  Q_OBJECT

 public:
  // Shows what `recorder` (the window's core's) makes of the runs of `window`; both must outlive
  // the view.
  RunHistory(TfrmMain& window, history::RunRecorder& recorder);
  ~RunHistory() override;

  // Opens the history window, or brings it to the front.
  void ShowWindow();
  HistoryForm* Window() const { return form_.data(); }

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
  void SustainedWriteAnswered(const history::HistoryWriter::Written& written,
                              const history::SustainedRecord& made) override;
  void RecordsDeleted(const history::HistoryWriter::Deleted& deleted) override;
  void ShowNote();

  TfrmMain& window_;
  // What the strip says for the current run: each row's comparison, and a write failure.
  std::map<int, std::string> rowNotes_;
  int writeError_ = 0;
  QPointer<HistoryForm> form_;
  history::RunRecorder& recorder_;
};

}  // namespace ui
