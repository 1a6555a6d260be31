#include "ui/run_history.h"

#include <QListWidget>
#include <QShortcut>
#include <mutex>

#include "drives/drive_identity.h"
#include "drives/zfs_module.h"
#include "system/local_time.h"
#include "toolkit/application.h"
#include "toolkit/drive_space_survey.h"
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
  const platform::Application* app = platform::Application::Instance();
  return app != nullptr ? app->DecimalSeparator() : '.';
}

constexpr int kDriveLine = 2;  // "ドライブ: x"

}  // namespace

// The writer thread hands its answers in here; cleared under the lock when the history goes.
struct RunHistory::Mailbox {
  std::mutex mutex;
  RunHistory* receiver = nullptr;
};

RunHistory::RunHistory(TfrmMain& window, std::string path, history::Provenance provenance)
    : QObject(nullptr),
      window_(window),
      provenance_(std::move(provenance)),
      zfsVersion_(platform::ZfsModuleVersion("/sys")),
      mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->receiver = this;
  const auto post = [mailbox = mailbox_](auto call) {
    std::lock_guard lock(mailbox->mutex);
    if (mailbox->receiver == nullptr) return;
    QMetaObject::invokeMethod(mailbox->receiver, std::move(call), Qt::QueuedConnection);
  };
  post_ = [post](std::function<void()> call) { post(std::move(call)); };
  writer_ = std::make_unique<history::HistoryWriter>(
      std::move(path),
      [this, post](const history::HistoryWriter::Written& written) {
        post([this, written] { TakeWritten(written); });
      },
      [this, post](const history::HistoryWriter::Deleted& deleted) {
        post([this, deleted] { TakeDeleted(deleted); });
      });
  window.Run().AddListener(*this);
  window.SetRecordSource(
      [this](const std::vector<std::uint64_t>& ids) { return RecordsFor(ids); });
  StatusStrip* strip = window.RunStatusStrip();
  connect(strip, &StatusStrip::HistoryClicked, this, platform::Guarded([this] { ShowWindow(); }));
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), &window);
  shortcut->setObjectName(QStringLiteral("HistoryShortcut"));
  connect(shortcut, &QShortcut::activated, this, platform::Guarded([this] { ShowWindow(); }));
  strip->HistoryButton()->setToolTip(Utf8(wording::HistoryButtonToolTip()));
}

RunHistory::~RunHistory() {
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->receiver = nullptr;
  }
  writer_.reset();
}

void RunHistory::ShowWindow() {
  if (form_.isNull()) {
    HistoryForm::Access access{writer_->Path(), [this](std::vector<std::string> ids) {
                                 writer_->Delete(std::move(ids));
                               }};
    form_ = new HistoryForm(std::move(access), &window_);
    form_->setAttribute(Qt::WA_DeleteOnClose);
    form_->Reload();
  }
  form_->Bring();
}

std::vector<history::HistoryRecord> RunHistory::RecordsFor(
    const std::vector<std::uint64_t>& ids) const {
  std::vector<history::HistoryRecord> records;
  for (const std::uint64_t id : ids) {
    if (const auto it = records_.find(id); it != records_.end()) records.push_back(it->second);
  }
  return records;
}

void RunHistory::RunBegan() {
  rowNotes_.clear();
  writeError_ = 0;
  ShowNote();
  // The free space each drive had before the run, as last asked in the background.
  spaceBefore_.clear();
  identityOf_.clear();
  const std::shared_ptr<const platform::DriveTable> table = platform::CurrentDriveTable();
  if (const platform::DriveSpaceSurvey* survey = platform::DriveSpaceSurvey::Instance()) {
    for (const platform::Drive& drive : table->drives()) {
      if (const auto space = survey->Known(table.get(), drive.letter)) {
        spaceBefore_[drive.letter] = *space;
      }
    }
  }
  AskPreviousRuns();
}

void RunHistory::AskPreviousRuns() {
  std::vector<history::HistoryRecord> rows;
  std::vector<std::string> disks;
  for (int number = 1; number <= run::RunOwner::kRows; ++number) {
    const run::WorkOrder* order = window_.Run().OrderOf(number);
    const platform::Drive* drive = window_.Run().DriveOf(number);
    if (!window_.Run().RowRunning(number) || order == nullptr || drive == nullptr) continue;
    run::RunRecord row;
    row.order = *order;
    row.drive = *drive;
    // Its previous run is one that started before it.
    row.startedUnixMs = window_.Run().StartedUnixMsOf(number);
    // /sys and /run/udev only: nothing here waits on the drive.
    const auto identity =
        identityOf_.try_emplace(drive->letter, platform::ProbeDriveIdentity(*drive)).first;
    rows.push_back(
        history::MakeHistoryRecord(row, provenance_, identity->second, std::nullopt, zfsVersion_));
    disks.push_back(drive->DeviceKey());
  }
  if (rows.empty()) return;
  writer_->FindPrevious(
      std::move(rows),
      [post = post_, this, disks](const std::vector<std::optional<history::HistoryRecord>>& found) {
        std::vector<std::pair<std::string, std::optional<history::HistoryRecord>>> previous;
        for (std::size_t i = 0; i < found.size() && i < disks.size(); ++i) {
          previous.emplace_back(disks[i], found[i]);
        }
        post([this, previous = std::move(previous)] { TakePrevious(previous); });
      });
}

void RunHistory::TakePrevious(
    const std::vector<std::pair<std::string, std::optional<history::HistoryRecord>>>& previous) {
  for (const auto& [disk, record] : previous) {
    if (!record) continue;
    for (const engine::WorkerPhase phase : engine::PhasesOf(record->run.order.random)) {
      if (!record->Phase(phase).Measured()) continue;
      window_.Run().SetPriorWhereUnknown(disk, phase, record->Rate(phase),
                                         record->run.order.blockSize);
    }
  }
}

void RunHistory::RowReported(const run::RunRecord& record) {
  std::optional<platform::DriveSpace> space;
  if (const auto it = spaceBefore_.find(record.order.drive); it != spaceBefore_.end()) {
    space = it->second;
  }
  // As probed when the run began; /sys and /run/udev only: nothing here waits on the drive.
  platform::DriveIdentity identity;
  if (const auto known = identityOf_.find(record.order.drive); known != identityOf_.end()) {
    identity = known->second;
  } else if (record.drive) {
    identity = platform::ProbeDriveIdentity(*record.drive);
  }
  history::HistoryRecord made =
      history::MakeHistoryRecord(record, provenance_, std::move(identity), space, zfsVersion_);

  // The report's drive line says what was measured, from the record.
  const std::vector<int> rows = window_.ListedRowsOf(record.id);
  if (rows.size() > static_cast<std::size_t>(kDriveLine)) {
    const std::string mountPoint =
        record.drive ? wording::DisplayPath(record.drive->mountPoint) : std::string();
    const std::string tip = wording::DriveLineToolTip(
        mountPoint, wording::DisplayPath(made.identity.model), record.order.blockSize,
        record.order.count, record.order.random, platform::LocalCivilTime(record.startedUnixMs));
    if (QListWidgetItem* item = window_.ResultBox->item(rows[kDriveLine])) {
      platform::SetLiteralToolTip(*item, Utf8(tip));
    }
  }
  runIdOf_[made.id] = record.id;
  records_[record.id] = made;
  // A row that measured nothing (its work file could not be opened, every transfer failed) is no
  // run of its drive: its report says why, and the history would only keep zeros that a later run
  // would be compared with. It is still there for the list's copy commands.
  if (!record.details.MeasuredAny()) return;
  writer_->Add(std::move(made));
}

void RunHistory::RowEnded(int /*number*/, run::RowEnd /*how*/, bool runEnded) {
  // What the run's files took is free again: the next run's "before" is asked now.
  if (!runEnded) return;
  if (platform::DriveSpaceSurvey* survey = platform::DriveSpaceSurvey::Instance()) {
    survey->AskAgain(platform::CurrentDriveTable());
  }
}

void RunHistory::AddQueueRun(const engine::QueueRunOutcome& outcome,
                             const engine::QueueSettings& settings, std::int64_t startedUnixMs,
                             std::int64_t endedUnixMs, const platform::Drive& drive,
                             const platform::DriveIdentity& identity,
                             std::optional<platform::DriveSpace> spaceBefore) {
  for (history::QueueRecord& record :
       history::MakeQueueRecords(outcome, settings, startedUnixMs, endedUnixMs, provenance_, drive,
                                 identity, spaceBefore, zfsVersion_)) {
    queueTests_[record.id] = record;
    writer_->Add(std::move(record));
  }
}

void RunHistory::TakeWritten(const history::HistoryWriter::Written& written) {
  if (const auto test = queueTests_.find(written.id); test != queueTests_.end()) {
    if (written.error != 0) writeError_ = written.error;
    ShowNote();
    if (written.error == 0 && !form_.isNull()) form_->RecordAdded(test->second);
    queueTests_.erase(test);
    emit RecordWritten(Utf8(written.id), written.error);
    return;
  }
  const auto run = runIdOf_.find(written.id);
  const auto record = run == runIdOf_.end() ? records_.end() : records_.find(run->second);
  if (written.error != 0) writeError_ = written.error;
  if (record != records_.end() && written.previous) {
    const history::HistoryRecord& now = record->second;
    const history::HistoryRecord& before = *written.previous;
    const char separator = DecimalSeparator();
    const std::vector<wording::PhaseChange> changes = history::PhaseChanges(before, now);
    const std::string summary = wording::PreviousRunText(changes, separator);
    const platform::CivilTime when = platform::LocalCivilTime(before.run.startedUnixMs);
    const std::vector<int> rows = window_.ListedRowsOf(run->second);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QListWidgetItem* item = window_.ResultBox->item(rows[i]);
      if (item == nullptr) continue;
      std::string extra = summary;
      for (const wording::PhaseChange& change : changes) {
        if (static_cast<int>(i) == wording::RateLine(change.phase) && change.ranAfter) {
          extra += '\n' + wording::PreviousRateText(change, when, separator);
        }
      }
      const QString tip = platform::ToolTipText(*item);
      platform::SetLiteralToolTip(
          *item, tip.isEmpty() ? Utf8(extra) : tip + QStringLiteral("\n\n") + Utf8(extra));
    }
    rowNotes_[now.run.order.number] = summary;
  }
  ShowNote();
  if (record != records_.end() && written.error == 0 && !form_.isNull()) {
    form_->RecordAdded(record->second);
  }
  emit RecordWritten(Utf8(written.id), written.error);
}

void RunHistory::TakeDeleted(const history::HistoryWriter::Deleted& deleted) {
  if (!form_.isNull()) form_->Deleted(deleted.removed, deleted.error);
}

void RunHistory::ShowNote() {
  if (writeError_ != 0) {
    window_.RunStatusStrip()->ShowHistoryNote(wording::HistoryWriteFailedText(writeError_));
    return;
  }
  std::vector<std::pair<int, std::string>> rows(rowNotes_.begin(), rowNotes_.end());
  window_.RunStatusStrip()->ShowHistoryNote(wording::PreviousRunsStripText(rows));
}

}  // namespace ui
