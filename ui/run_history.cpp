/*
 * Connects the main window to the history recorder. The constructor makes this object the
 * recorder's listener and gives the window a way to fetch records by run id. The recorder's
 * callbacks then add tooltips to the listed report lines and keep a per-row note for the status
 * strip. They also pass new or deleted records to the history window while one is open. After
 * every write answer the strip is redrawn, showing either the current recording's last write error
 * or the rows' comparison notes.
 */
#include "ui/run_history.h"

#include <QListWidget>
#include <QShortcut>

#include "system/local_time.h"
#include "toolkit/application.h"
#include "toolkit/literal_text.h"
#include "ui/historyform.h"
#include "ui/mainform.h"
#include "ui/status_strip.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/report_lines.h"
#include "history/comparison.h"

namespace ui {
namespace {

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

char DecimalSeparator() {
  const toolkit::Application* app = toolkit::Application::Instance();
  return app != nullptr ? app->DecimalSeparator() : '.';
}

// Index into the rows listed for a run, counting from 0, so the report's third line.
constexpr int kDriveLine = 2;  // "ドライブ: x"

}  // namespace

RunHistory::RunHistory(TfrmMain& window, history::RunRecorder& recorder)
    : QObject(nullptr), window_(window), recorder_(recorder) {
  recorder_.SetListener(this);
  // The lambda holds a reference to the recorder, which is why the recorder must outlive the
  // window's use of it.
  window.SetRecordSource([&recorder](const std::vector<std::uint64_t>& ids) {
    return recorder.RecordsFor(ids);
  });
  StatusStrip* strip = window.RunStatusStrip();
  connect(strip, &StatusStrip::HistoryClicked, this, toolkit::Guarded([this] { ShowWindow(); }));
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), &window);
  shortcut->setObjectName(QStringLiteral("HistoryShortcut"));
  connect(shortcut, &QShortcut::activated, this, toolkit::Guarded([this] { ShowWindow(); }));
  strip->HistoryButton()->setToolTip(Utf8(wording::HistoryButtonToolTip()));
}

// The core's recorder may outlive the view: it tells it nothing more. One made since in its place
// (the earlier one gone with it) has a view of its own.
RunHistory::~RunHistory() {
  history::RunRecorder* now = window_.Core().Recorder();
  if (now != nullptr && now->Listener() == this) now->SetListener(nullptr);
}

void RunHistory::ShowWindow() {
  // form_ is a QPointer and the form deletes itself on close, so after a close this is null again
  // and the next call builds and reloads a fresh form.
  if (form_.isNull()) {
    HistoryForm::Access access{recorder_.Path(), [this](std::vector<std::string> ids) {
                                 recorder_.Delete(std::move(ids));
                               }};
    form_ = new HistoryForm(std::move(access), &window_);
    form_->setAttribute(Qt::WA_DeleteOnClose);
    form_->Reload();
  }
  form_->Bring();
}

// A new recording starts with no notes and no remembered error, and the strip is redrawn from that
// empty state.
void RunHistory::RecordingBegan() {
  rowNotes_.clear();
  writeError_ = 0;
  ShowNote();
}

void RunHistory::RecordMade(const run::RunRecord& record, const history::HistoryRecord& made) {
  // The report's drive line says what was measured, from the record.
  const std::vector<int> rows = window_.ListedRowsOf(record.id);
  // With fewer than three listed lines there is no line at index 2, so no tooltip is set.
  if (rows.size() <= static_cast<std::size_t>(kDriveLine)) return;
  const std::string mountPoint =
      record.drive ? wording::DisplayPath(record.drive->mountPoint) : std::string();
  const std::string tip = wording::DriveLineToolTip(
      mountPoint, wording::DisplayPath(made.identity.model), record.order.blockSize,
      record.order.count, record.order.random, sys::LocalCivilTime(record.startedUnixMs));
  if (QListWidgetItem* item = window_.ResultBox->item(rows[kDriveLine])) {
    toolkit::SetLiteralToolTip(*item, Utf8(tip));
  }
}

void RunHistory::WriteAnswered(const history::HistoryWriter::Written& written,
                               const history::HistoryRecord* made, std::uint64_t runId) {
  // Only a failure overwrites writeError_, so one failed write keeps the strip's error shown until
  // the next recording begins, even if later writes succeed.
  if (written.error != 0) writeError_ = written.error;
  // A comparison needs both the new record and a previous run returned by the writer; otherwise
  // only the strip, the form and the signal are updated.
  if (made != nullptr && written.previous) {
    const history::HistoryRecord& now = *made;
    const history::HistoryRecord& before = *written.previous;
    const char separator = DecimalSeparator();
    const std::vector<wording::PhaseChange> changes = history::PhaseChanges(before, now);
    const std::string summary = wording::PreviousRunText(changes, separator);
    const sys::CivilTime when = sys::LocalCivilTime(before.run.startedUnixMs);
    const std::vector<int> rows = window_.ListedRowsOf(runId);
    // Index i is the line's position within this run's report, which RateLine is compared against
    // to pick the lines that also get the previous run's rate and date.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QListWidgetItem* item = window_.ResultBox->item(rows[i]);
      if (item == nullptr) continue;
      std::string extra = summary;
      for (const wording::PhaseChange& change : changes) {
        if (static_cast<int>(i) == wording::RateLine(change.phase) && change.ranAfter) {
          extra += '\n' + wording::PreviousRateText(change, when, separator);
        }
      }
      // An existing tooltip, such as the drive line's from RecordMade, is kept and the comparison
      // is appended after a blank line.
      const QString tip = toolkit::ToolTipText(*item);
      toolkit::SetLiteralToolTip(
          *item, tip.isEmpty() ? Utf8(extra) : tip + QStringLiteral("\n\n") + Utf8(extra));
    }
    // Keyed by the run's row number, so the map hands the strip its notes in ascending row order;
    // a second write for the same row replaces the first note.
    rowNotes_[now.run.order.number] = summary;
  }
  ShowNote();
  // The history window only hears of records that were written without error.
  if (made != nullptr && written.error == 0 && !form_.isNull()) form_->RecordAdded(*made);
  // Emitted for every answer, failed or not, with the error code passed through unchanged.
  emit RecordWritten(Utf8(written.id), written.error);
}

void RunHistory::QueueWriteAnswered(const history::HistoryWriter::Written& written,
                                    const history::QueueRecord& made) {
  if (written.error != 0) writeError_ = written.error;
  ShowNote();
  if (written.error == 0 && !form_.isNull()) form_->RecordAdded(made);
  emit RecordWritten(Utf8(written.id), written.error);
}

void RunHistory::SustainedWriteAnswered(const history::HistoryWriter::Written& written,
                                        const history::SustainedRecord& made) {
  if (written.error != 0) writeError_ = written.error;
  ShowNote();
  if (written.error == 0 && !form_.isNull()) form_->RecordAdded(made);
  emit RecordWritten(Utf8(written.id), written.error);
}

void RunHistory::RecordsDeleted(const history::HistoryWriter::Deleted& deleted) {
  if (!form_.isNull()) form_->Deleted(deleted.removed, deleted.error);
}

void RunHistory::ShowNote() {
  // An error outranks the comparison notes: while one is remembered, the notes are not shown at
  // all.
  if (writeError_ != 0) {
    window_.RunStatusStrip()->ShowHistoryNote(wording::HistoryWriteFailedText(writeError_));
    return;
  }
  std::vector<std::pair<int, std::string>> rows(rowNotes_.begin(), rowNotes_.end());
  window_.RunStatusStrip()->ShowHistoryNote(wording::PreviousRunsStripText(rows));
}

}  // namespace ui
