#include "ui/mainform.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "engine/bench_messages.h"
#include "platform/disk_free_space.h"
#include "platform/drive_table.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/qt/application.h"
#include "platform/qt/drive_combo_box.h"
#include "platform/qt/file_dialog.h"
#include "platform/save_file.h"
#include "ui/aboutform.h"
#include "ui/list_captions.h"
#include "ui/report_lines.h"
#include "ui/result_explanations.h"
#include "ui/shift_jis.h"
#include "ui/status_strip.h"
#include "ui/window_centring.h"

TfrmMain* frmMain = nullptr;

namespace {

constexpr int kResultItemHeight = 12;
constexpr int kRepeatItems = 9;
constexpr int kBlockSizeItems = 10;

// Every line of the result list is 12 pixels high, whatever the font's own line height.
class FixedHeightDelegate final : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

// The position of a list's chosen item. Text the user typed counts when it equals an item's
// text, spaces around it ignored; otherwise the item chosen before the typing counts. The result
// is always a position of the list's items, so the size table is never read outside its range.
int ChosenPosition(const QComboBox& list, int items) {
  int position = list.findText(list.currentText().trimmed(), Qt::MatchExactly);
  if (position < 0) position = list.currentIndex();
  return position >= 0 && position < items ? position : 0;
}

// The chosen position, which the list then shows in place of any typed text it ignored.
int UseChosenItem(QComboBox& list, int items) {
  const int position = ChosenPosition(list, items);
  list.setCurrentIndex(position);
  list.setEditText(list.itemText(position));
  return position;
}

// "x:\bench00N.tmp", with the drive letter as the picker gave it.
std::string WorkFilePath(char drive, int number) {
  return std::string{drive, ':', '\\'} + "bench00" + std::to_string(number) + ".tmp";
}

// What the status strip's time left needs to know of a started row. Rows on drives of one disk
// share it, so they slow each other down.
ui::RowPlan RowPlanOf(const engine::TRunDisk& worker, std::int32_t blockSize, char drive,
                      bool random) {
  const std::shared_ptr<const platform::DriveTable> table = platform::CurrentDriveTable();
  const platform::Drive* found = table->Find(drive);
  return {worker.Progress().TransfersPlanned(), random, blockSize,
          found != nullptr ? found->DeviceKey() : std::string(1, drive)};
}

// The block size rounded down to whole sectors of the drive, where the sector size is known
// and no larger than the block; otherwise the block size as chosen.
std::int32_t RoundedToSectors(std::int32_t blockSize, char drive) {
  const char root[] = {static_cast<char>(std::toupper(static_cast<unsigned char>(drive))), ':',
                       '\\', '\0'};
  platform::DWORD sectorsPerCluster = 0;
  platform::DWORD bytesPerSector = 0;
  platform::DWORD freeClusters = 0;
  platform::DWORD totalClusters = 0;
  if (!platform::GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                   &totalClusters) ||
      bytesPerSector == 0 || bytesPerSector > static_cast<platform::DWORD>(blockSize)) {
    return blockSize;
  }
  return blockSize -
         static_cast<std::int32_t>(static_cast<platform::DWORD>(blockSize) % bytesPerSector);
}

char DecimalSeparator() {
  const platform::Application* app = platform::Application::Instance();
  return app != nullptr ? app->DecimalSeparator() : '.';
}

void SetScreenCursor(platform::Cursor cursor) {
  if (platform::Application* app = platform::Application::Instance()) {
    app->SetScreenCursor(cursor);
  }
}

// The save dialog: a typed name without extension gets ".txt"; no question before a file is
// replaced. Qt's own dialog, so it looks and behaves the same on every desktop.
QFileDialog* NewSaveDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QStringLiteral("SaveDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  // "*" rather than "*.*": Qt's pattern "*.*" would hide the files without a dot.
  const QStringList filters = {QString::fromUtf8("テキスト形式 (*.txt)"),
                               QString::fromUtf8("すべてのファイル (*)")};
  dialog->setNameFilters(filters);
  dialog->selectNameFilter(filters.first());
  dialog->setSizeGripEnabled(true);
  platform::DescribeFilesInDefaultLocale(*dialog);
  return dialog;
}

void ShowError(const char* text) {
  platform::ApplicationMessageBox(text, "エラー", platform::MB_OK);
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : TForm(parent) {
  setupUi(this);
  // Below the client area in every state, so a run never resizes the window.
  strip_ = new ui::StatusStrip(this);
  setStatusBar(strip_);
  SetClientSize(601, 388);
  // Labels size themselves to their text from their designed corner: the font standing in for
  // the form font may set a text wider than the designed size.
  for (QLabel* label : centralwidget->findChildren<QLabel*>()) {
    const QSize text = label->sizeHint();
    label->resize(std::max(label->width(), text.width()), std::max(label->height(), text.height()));
  }
  ResultBox->setItemDelegate(new FixedHeightDelegate(kResultItemHeight, ResultBox));
  ui::AddListCaptions(*centralwidget);

  rows_ = {{{chkDisk1, Disk1, lstSelectBlockSize1, lstSelectRepeat1, chkRandomAccess1},
            {chkDisk2, Disk2, lstSelectBlockSize2, lstSelectRepeat2, chkRandomAccess2},
            {chkDisk3, Disk3, lstSelectBlockSize3, lstSelectRepeat3, chkRandomAccess3},
            {chkDisk4, Disk4, lstSelectBlockSize4, lstSelectRepeat4, chkRandomAccess4}}};

  // Every handler runs guarded: what it throws is shown by the standard exception display. A
  // check box's click event also fires when its state is set from code, so a row's controls
  // always follow its check box.
  const auto handle = [this](auto* control, auto signal, void (TfrmMain::*handler)()) {
    connect(control, signal, this, platform::Guarded([this, handler] { (this->*handler)(); }));
  };
  handle(chkDisk1, &QCheckBox::toggled, &TfrmMain::chkDisk1Click);
  handle(chkDisk2, &QCheckBox::toggled, &TfrmMain::chkDisk2Click);
  handle(chkDisk3, &QCheckBox::toggled, &TfrmMain::chkDisk3Click);
  handle(chkDisk4, &QCheckBox::toggled, &TfrmMain::chkDisk4Click);
  handle(cmdexecute, &QPushButton::clicked, &TfrmMain::cmdexecuteClick);
  handle(cmdClearResult, &QPushButton::clicked, &TfrmMain::cmdClearResultClick);
  handle(cmdSaveFile, &QPushButton::clicked, &TfrmMain::cmdSaveFileClick);
  handle(cmdClose, &QPushButton::clicked, &TfrmMain::cmdCloseClick);
  handle(mnuSaveResult, &QAction::triggered, &TfrmMain::mnuSaveResultClick);
  handle(mnuBeginBench, &QAction::triggered, &TfrmMain::mnuBeginBenchClick);
  handle(Exit1, &QAction::triggered, &TfrmMain::Exit1Click);
  handle(About1, &QAction::triggered, &TfrmMain::About1Click);
  // The save dialog is built on first use: building it looks into the current folder, which
  // may sit on a mount that no longer answers, and start-up must not wait on any mount.

  // The stop button comes after every control of the window in the tab order.
  setTabOrder(chkRandomAccess4, strip_->StopButton());
  connect(strip_, &ui::StatusStrip::StopClicked, this,
          platform::Guarded([this] { cmdStopClick(); }));
  connect(strip_, &ui::StatusStrip::RefreshDue, this,
          platform::Guarded([this] { RefreshRunStatus(); }));
  clock_.start();
}

TfrmMain::~TfrmMain() {
  // A worker still running would touch its object after this: it is left to end with the
  // process instead (its message then finds no window).
  for (int number = 1; number <= kRows; ++number) {
    if (Outstanding[number]) static_cast<void>(RunDisks[number].release());
  }
}

platform::LRESULT TfrmMain::WndProc(platform::UINT message, platform::WPARAM wParam,
                                    platform::LPARAM lParam) {
  switch (message) {
    case engine::WM_BENCHEND:
      BenchEnd(static_cast<int>(wParam));
      return 0;
    case engine::WM_BENCHABORTED:
      BenchAborted(static_cast<int>(wParam));
      return 0;
    case engine::WM_BENCHSTOPPED:
      BenchStopped(static_cast<int>(wParam));
      return 0;
    default:
      return DefaultHandler(message, wParam, lParam);
  }
}

void TfrmMain::FormCreate() {
  for (const Row& row : rows_) {
    row.blockSize->setCurrentIndex(0);
    row.repeat->setCurrentIndex(0);
  }
  // The first control of the tab order has the focus when the window opens.
  cmdexecute->setFocus();
  ui::CentreOnScreen(*this);
}

void TfrmMain::chkDisk1Click() { EnableRow(1); }
void TfrmMain::chkDisk2Click() { EnableRow(2); }
void TfrmMain::chkDisk3Click() { EnableRow(3); }
void TfrmMain::chkDisk4Click() { EnableRow(4); }

void TfrmMain::EnableRow(int number) {
  const Row& row = RowOf(number);
  const bool on = row.check->isChecked();
  row.drive->setEnabled(on);
  row.blockSize->setEnabled(on);
  row.repeat->setEnabled(on);
}

void TfrmMain::cmdexecuteClick() {
  std::exception_ptr failure;
  bool runBegins = false;
  bool checkedRowRunning = false;
  int started = 0;
  for (int number = 1; number <= kRows; ++number) {
    const Row& row = RowOf(number);
    if (!row.check->isChecked()) continue;
    // The row's earlier worker still holds its work file and its record is still to be read.
    if (Outstanding[number]) {
      checkedRowRunning = true;
      continue;
    }
    const char drive = row.drive->Drive();
    if (drive == '\0') continue;

    const std::string path = WorkFilePath(drive, number);
    std::int32_t blockSize = SizeTable[8 + UseChosenItem(*row.blockSize, kBlockSizeItems)];
    const std::int32_t count = SizeTable[UseChosenItem(*row.repeat, kRepeatItems)];
    if (number == 1) blockSize = RoundedToSectors(blockSize, drive);

    try {
      RunDisks[number] = std::make_unique<engine::TRunDisk>(
          true, path.c_str(), blockSize, count, Handle(), number, drive, row.random->isChecked());
    } catch (...) {
      // No thread (a process or memory limit): this row and the ones after it do not start;
      // those started run on, counted and under the busy cursor, and the failure is shown once.
      failure = std::current_exception();
      break;
    }
    RunDisks[number]->Resume();
    Outstanding[number] = true;
    ++RunningCount;
    ++started;
    runBegins |= runWatch_.RowStarted(
        number, RowPlanOf(*RunDisks[number], blockSize, drive, row.random->isChecked()),
        clock_.elapsed());
  }
  if (RunningCount > 0) SetScreenCursor(platform::Cursor::HourGlass);
  if (started == 0 && checkedRowRunning) runWatch_.NothingStarted(clock_.elapsed());
  if (runBegins) emit RunStarted();
  if (RunningCount > 0) {
    strip_->SetRunning(true);
    RefreshRunStatus();
  }
  if (failure) std::rethrow_exception(failure);
}

void TfrmMain::BenchEnd(int number) {
  if (number < 1 || number > kRows || !Outstanding[number]) return;
  const engine::TBenchResult& result = RunDisks[number]->Result();
  QStringList lines;
  for (const std::string& line : ui::ReportLines(number, result, DecimalSeparator())) {
    lines.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  }
  AppendLines(lines);
  // Each time and rate line explains in its tooltip what its number rests on.
  const auto explanations =
      ui::ResultExplanations(result, RunDisks[number]->Details(), DecimalSeparator());
  const int first = ResultBox->count() - ui::kReportLineCount;
  for (int i = 0; i < ui::kReportLineCount; ++i) {
    ResultBox->item(first + i)->setToolTip(QString::fromStdString(explanations[i]));
  }
  // From now on every drive picker tells that this drive was measured without O_DIRECT.
  if (RunDisks[number]->Details().cacheDropFallback) {
    for (const Row& row : rows_) row.drive->NoteCacheDropFallback(result.Drive);
  }
  DeleteWorkFile(number);
  runWatch_.RowReported(number);
  WorkerDone(number);
}

void TfrmMain::BenchAborted(int number) {
  if (number < 1 || number > kRows || !Outstanding[number]) return;
  WorkerDone(number);
}

void TfrmMain::BenchStopped(int number) {
  if (number < 1 || number > kRows || !Outstanding[number]) return;
  DeleteWorkFile(number);
  runWatch_.RowStopped(number);
  WorkerDone(number);
}

void TfrmMain::DeleteWorkFile(int number) const {
  // Only the very file this worker made: a worker whose open failed made none, and the file
  // under the name may since be another instance's.
  const engine::TRunDisk& worker = *RunDisks[number];
  if (const std::optional<platform::FileIdentity>& made = worker.WorkFileIdentity()) {
    platform::DeleteFileIfSame(worker.FileName(), *made);
  }
}

void TfrmMain::WorkerDone(int number) {
  Outstanding[number] = false;
  const engine::WorkerProgress& progress = RunDisks[number]->Progress();
  const std::int64_t now = clock_.elapsed();
  runWatch_.Observe(number, now, progress.Phase(), progress.TransfersDone());
  const bool runEnded = runWatch_.RowEnded(number, now);
  if (--RunningCount <= 0) {
    RunningCount = 0;
    SetScreenCursor(platform::Cursor::Default);
  }
  emit RunProgress(runWatch_.Fraction());
  if (runEnded) {
    strip_->SetRunning(false);
    strip_->ShowFirstFitting(runWatch_.Texts(now));
    emit RunEnded(runWatch_.Reports(), runWatch_.ElapsedMs(now), runWatch_.Stopped());
  }
  emit WorkerEnded(number);
}

void TfrmMain::cmdStopClick() {
  for (int number = 1; number <= kRows; ++number) {
    if (Outstanding[number]) RunDisks[number]->Progress().RequestStop();
  }
}

void TfrmMain::RefreshRunStatus() {
  const std::int64_t now = clock_.elapsed();
  for (int number = 1; number <= kRows; ++number) {
    if (!Outstanding[number]) continue;
    const engine::WorkerProgress& progress = RunDisks[number]->Progress();
    runWatch_.Observe(number, now, progress.Phase(), progress.TransfersDone());
  }
  strip_->ShowFirstFitting(runWatch_.Texts(now));
  if (runWatch_.Running()) emit RunProgress(runWatch_.Fraction());
}

void TfrmMain::AppendLines(const QStringList& lines) {
  // New lines go below what the user is looking at; the view and the selection stay.
  QScrollBar* vertical = ResultBox->verticalScrollBar();
  QScrollBar* horizontal = ResultBox->horizontalScrollBar();
  const int top = vertical->value();
  const int left = horizontal->value();
  ResultBox->addItems(lines);
  vertical->setValue(top);
  horizontal->setValue(left);
}

void TfrmMain::cmdClearResultClick() { ResultBox->clear(); }

void TfrmMain::cmdSaveFileClick() {
  // Reports that arrive while the dialog is open are appended, but not saved this time.
  const int lines = ResultBox->count();
  if (SaveDialog == nullptr) SaveDialog = NewSaveDialog(this);
  if (!lastSavedFile_.isEmpty()) SaveDialog->selectFile(lastSavedFile_);
  const std::optional<QString> chosen = platform::ExecuteFileDialog(*SaveDialog);
  if (!chosen) return;
  lastSavedFile_ = *chosen;

  // Opened as a plain open would open it; an owned file is then replaced in one step, so a
  // failed save leaves its old contents as they were, and any other is written as it is.
  platform::FileSave file(QFile::encodeName(*chosen).toStdString());
  if (!file.IsOpen()) {
    ShowError("ファイルのオープンに失敗しました。");
    return;
  }
  std::string bytes;
  bool encoded = true;
  for (int i = 0; encoded && i < lines && i < ResultBox->count(); ++i) {
    const QByteArray text = ResultBox->item(i)->text().toUtf8();
    const std::optional<std::string> line =
        ui::ToShiftJis(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    encoded = line.has_value();
    if (encoded) (bytes += *line) += "\r\n";
  }
  if (!encoded || !file.Commit(bytes)) ShowError("ファイルの書き込みに失敗しました。");
}

// Both end the program the way closing the window does: one path, taken once.
void TfrmMain::cmdCloseClick() { close(); }

void TfrmMain::mnuSaveResultClick() { cmdSaveFile->click(); }

void TfrmMain::mnuBeginBenchClick() { cmdexecute->click(); }

void TfrmMain::Exit1Click() { close(); }

void TfrmMain::About1Click() {
  if (frmAbout == nullptr) return;
  SetScreenCursor(platform::Cursor::Default);
  frmAbout->ShowModal();
  // Reports go on arriving while the dialog is open; the busy cursor returns only for the ones
  // still to come.
  SetScreenCursor(RunningCount > 0 ? platform::Cursor::HourGlass : platform::Cursor::Default);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  AbandonWorkFiles();
  // Closing the window ends the program even while another top-level window (a worker's message
  // box, say) is open.
  if (platform::Application* app = platform::Application::Instance()) app->Terminate();
  TForm::closeEvent(event);
}

std::vector<std::string> TfrmMain::OutstandingWorkFiles() const {
  std::vector<std::string> files;
  for (int number = 1; number <= kRows; ++number) {
    if (Outstanding[number]) files.emplace_back(RunDisks[number]->FileName());
  }
  return files;
}

void TfrmMain::AbandonWorkFiles() const {
  // With no worker running there is nothing to remove, and later opens must keep working.
  const std::vector<std::string> files = OutstandingWorkFiles();
  if (files.empty()) return;
  std::vector<const char*> names;
  for (const std::string& file : files) names.push_back(file.c_str());
  platform::AbandonFilesForExit(names.data(), static_cast<int>(names.size()));
}

void TfrmMain::EndProcessIfWorkersRun() const {
  if (RunningCount == 0) return;
  // The files are gone already if the window closed; this covers a loop ended any other way.
  AbandonWorkFiles();
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}
