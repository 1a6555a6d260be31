#include "ui/mainform.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShortcut>
#include <QStringList>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "system/message_box.h"
#include "toolkit/application.h"
#include "toolkit/drive_combo_box.h"
#include "toolkit/drive_space_survey.h"
#include "toolkit/editable_list.h"
#include "toolkit/file_dialog.h"
#include "toolkit/file_saving.h"
#include "toolkit/literal_text.h"
#include "ui/aboutform.h"
#include "ui/chartform.h"
#include "ui/queueform.h"
#include "ui/status_strip.h"
#include "ui/strip_view.h"
#include "ui/window_centring.h"
#include "wording/chart_text.h"
#include "wording/drive_description.h"
#include "wording/report_lines.h"
#include "wording/result_explanations.h"
#include "wording/run_status_text.h"
#include "wording/saved_file.h"

TfrmMain* frmMain = nullptr;

namespace {

constexpr int kResultItemHeight = 12;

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

// The text typed into the list, when it is no item of it and the chosen item counts instead; empty
// otherwise.
std::string IgnoredText(const QComboBox& list) {
  const QString typed = list.currentText().trimmed();
  return list.findText(typed, Qt::MatchExactly) < 0 ? typed.toStdString() : std::string();
}

// The chosen position, which the list then shows in place of any typed text it ignored.
int UseChosenItem(QComboBox& list, int items) {
  const int position = ChosenPosition(list, items);
  // Only what changes is set: setting a list's text again tells a screen reader it was replaced.
  if (list.currentIndex() != position) list.setCurrentIndex(position);
  if (list.currentText() != list.itemText(position)) list.setEditText(list.itemText(position));
  return position;
}

char DecimalSeparator() {
  const toolkit::Application* app = toolkit::Application::Instance();
  return app != nullptr ? app->DecimalSeparator() : '.';
}

void SetScreenCursor(toolkit::Cursor cursor) {
  if (toolkit::Application* app = toolkit::Application::Instance()) {
    app->SetScreenCursor(cursor);
  }
}

// The save dialog: a typed name without extension gets ".txt"; no question before a file is
// replaced. Qt's own dialog, so it looks and behaves the same on every desktop, and one that
// looks up typed names off the GUI thread.
toolkit::FileDialog* NewSaveDialog(QWidget* parent) {
  auto* dialog = new toolkit::FileDialog(parent);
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
  toolkit::DescribeFilesInDefaultLocale(*dialog);
  toolkit::ShowFileDetailsWhole(*dialog);
  return dialog;
}

// Tells screen readers of the list's lines from `first` on, each a new child of the list, so that
// the end of a run is heard. Qt's own notice of inserted rows does not reach the desktop's
// accessibility bus in every Qt version; a new child always does.
void AnnounceNewLines(QListWidget& list, int first) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
  QAccessibleTableInterface* table = view != nullptr ? view->tableInterface() : nullptr;
  if (table == nullptr) return;
  for (int row = first; row < list.count(); ++row) {
    if (QAccessibleInterface* line = table->cellAt(row, 0)) {
      QAccessibleEvent created(line, QAccessible::ObjectCreated);
      QAccessible::updateAccessibility(&created);
    }
  }
}

}  // namespace

TfrmMain::TfrmMain(core::MeasuringCore& core, QWidget* parent)
    : TForm(parent), core_(core), run_(core.Owner()) {
  setupUi(this);
  // Below the client area in every state, so a run never resizes the window.
  strip_ = new ui::StatusStrip(this);
  setStatusBar(strip_);
  stripView_ = std::make_unique<ui::StripView>(*strip_, run_);
  SetClientSize(601, 388);
  // Labels size themselves to their text from their designed corner: the font standing in for
  // the form font may set a text wider than the designed size.
  for (QLabel* label : centralwidget->findChildren<QLabel*>()) {
    const QSize text = label->sizeHint();
    label->resize(std::max(label->width(), text.width()), std::max(label->height(), text.height()));
  }
  toolkit::MakeEditable({lstSelectBlockSize1, lstSelectBlockSize2, lstSelectBlockSize3,
                          lstSelectBlockSize4, lstSelectRepeat1, lstSelectRepeat2, lstSelectRepeat3,
                          lstSelectRepeat4});
  ResultBox->setItemDelegate(new FixedHeightDelegate(kResultItemHeight, ResultBox));
  // Whether the user has scrolled up to read: each move of the view the window did not make.
  connect(ResultBox->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!movingView_) readingAbove_ = value < ResultBox->verticalScrollBar()->maximum();
  });
  InstallResultListCommands();

  rows_ = {{{chkDisk1, Disk1, lstSelectBlockSize1, lstSelectRepeat1, chkRandomAccess1},
            {chkDisk2, Disk2, lstSelectBlockSize2, lstSelectRepeat2, chkRandomAccess2},
            {chkDisk3, Disk3, lstSelectBlockSize3, lstSelectRepeat3, chkRandomAccess3},
            {chkDisk4, Disk4, lstSelectBlockSize4, lstSelectRepeat4, chkRandomAccess4}}};

  // Every handler runs guarded: what it throws is shown by the standard exception display. A
  // check box's click event also fires when its state is set from code, so a row's controls
  // always follow its check box.
  const auto handle = [this](auto* control, auto signal, void (TfrmMain::*handler)()) {
    connect(control, signal, this, toolkit::Guarded([this, handler] { (this->*handler)(); }));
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
          toolkit::Guarded([this] { cmdStopClick(); }));
  connect(strip_, &ui::StatusStrip::ChartClicked, this,
          toolkit::Guarded([this] { cmdChartClick(); }));
  setTabOrder(strip_->StopButton(), strip_->ChartButton());
  connect(strip_, &ui::StatusStrip::QueueClicked, this,
          toolkit::Guarded([this] { cmdQueueClick(); }));
  setTabOrder(strip_->ChartButton(), strip_->QueueButton());
  auto* queueShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
  queueShortcut->setObjectName(QStringLiteral("QueueShortcut"));
  connect(queueShortcut, &QShortcut::activated, this,
          toolkit::Guarded([this] { cmdQueueClick(); }));
}

// A worker still running is left to the process's end by the run's owner.
TfrmMain::~TfrmMain() = default;

// The window's message dispatch hands a worker's end message (WM_BENCHEND, WM_BENCHABORTED,
// WM_BENCHSTOPPED) to the run's owner, as BenchEnd, BenchAborted or BenchStopped; every other
// message goes on to the default handling.
sys::LRESULT TfrmMain::WndProc(sys::UINT message, sys::WPARAM wParam,
                                    sys::LPARAM lParam) {
  if (run_.TakeWorkerMessage(message, wParam, lParam)) return 0;
  return DefaultHandler(message, wParam, lParam);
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
  std::vector<run::RowSettings> settings;
  for (int number = 1; number <= kRows; ++number) {
    const Row& row = RowOf(number);
    if (!row.check->isChecked()) continue;
    run::RowSettings setting;
    setting.number = number;
    setting.drive = row.drive->Drive();
    setting.random = row.random->isChecked();
    // The lists then show the items the run uses, in place of any typed text they ignored; a row
    // that will not start (its earlier worker still runs, it has no drive) keeps them as they are.
    if (!run_.RowRunning(number) && setting.drive != '\0') {
      setting.typedBlockSize = IgnoredText(*row.blockSize);
      setting.typedRepeat = IgnoredText(*row.repeat);
      setting.blockSizeItem = UseChosenItem(*row.blockSize, run::kBlockSizeItems);
      setting.repeatItem = UseChosenItem(*row.repeat, run::kRepeatItems);
    }
    settings.push_back(setting);
  }
  const run::StartPlan plan = run_.Plan(settings);
  // A work file that cannot fit would only show as failed transfers: asked first.
  if (!plan.tooBig.empty() &&
      sys::ApplicationMessageBox(wording::NotEnoughSpaceQuestion(plan.tooBig), "確認",
                                      sys::MB_YESNO | sys::MB_ICONQUESTION) !=
          sys::IDYES) {
    return;
  }
  const run::StartOutcome outcome = run_.Start(plan);
  if (run_.Outstanding() > 0) {
    runStartedHere_ = true;
    SetScreenCursor(toolkit::Cursor::HourGlass);
    strip_->SetRunning(true);
    // One form of the progress for the whole run, from the widest its rows can make it.
    strip_->ChooseForm(wording::WidestRunningTexts(run_.Watch().RunningRows()));
  }
  stripView_->ShowRun();
  if (outcome.failure) std::rethrow_exception(outcome.failure);
}

void TfrmMain::RunBegan() {
  runRecords_.clear();
  // An open chart goes on to the new run.
  if (chart_ != nullptr && chart_->isVisible()) FollowRunInChart();
}

void TfrmMain::FollowRunInChart() {
  chart_->FollowRun([this] { return run_.SpeedNow(); },
                    [this](int number) {
                      TfrmChart::LiveRowFacts facts;
                      const run::WorkOrder* order = run_.OrderOf(number);
                      const drives::Drive* drive = run_.DriveOf(number);
                      if (order == nullptr) return facts;
                      const std::string driveText = drive != nullptr
                                                        ? wording::DriveItemText(*drive)
                                                        : std::string(1, order->drive) + ":";
                      facts.label = wording::ChartRowLabel(number, driveText, order->blockSize,
                                                           order->count, order->random);
                      const auto reported = runRecords_.find(number);
                      if (reported == runRecords_.end()) return facts;
                      if (const run::RunRecord* record = run_.Record(reported->second)) {
                        for (const engine::WorkerPhase phase :
                             engine::PhasesOf(record->order.random)) {
                          facts.listed[phase] = record->result.*engine::RateField(phase);
                        }
                      }
                      return facts;
                    });
}

void TfrmMain::cmdChartClick() {
  if (chart_ == nullptr) chart_ = new TfrmChart(this);
  FollowRunInChart();
  chart_->Bring();
}

void TfrmMain::cmdQueueClick() {
  if (queueForm_ == nullptr) {
    queueForm_ = new ui::QueueForm(core_, this);
  }
  queueForm_->Bring();
}

void TfrmMain::RowReported(const run::RunRecord& record) {
  runRecords_[record.order.number] = record.id;
  const char separator = DecimalSeparator();
  std::vector<ListedLine> lines;
  for (std::string& line : wording::ReportLines(record.order.number, record.result, separator)) {
    lines.push_back({std::move(line), record.id});
  }
  AppendListed(lines);
  // Each time and rate line explains in its tooltip (and so to a screen reader) what its number
  // rests on.
  const auto explanations = wording::ResultExplanations(record, separator);
  const int first = ResultBox->count() - wording::kReportLineCount;
  for (int i = 0; i < wording::kReportLineCount; ++i) {
    QListWidgetItem* item = ResultBox->item(first + i);
    const QString explanation = QString::fromStdString(explanations[i]);
    toolkit::SetLiteralToolTip(*item, explanation);
  }
  // From now on every drive picker tells that this drive was measured without O_DIRECT.
  if (record.details.cacheDropFallback) {
    for (const Row& row : rows_) row.drive->NoteCacheDropFallback(record.result.Drive);
  }
}

void TfrmMain::RowEnded(int /*number*/, run::RowEnd /*how*/, bool runEnded) {
  if (run_.Outstanding() == 0) SetScreenCursor(toolkit::Cursor::Default);
  if (runEnded) {
    runStartedHere_ = false;
    // What the run's files took is free again: the drives' free space is asked anew.
    if (toolkit::DriveSpaceSurvey* survey = toolkit::DriveSpaceSurvey::Instance()) {
      survey->AskAgain(drives::CurrentDriveTable());
    }
  }
}

// The strip's stop ends the rows while they run, and otherwise the deep-queue session or the
// sustained write it shows.
void TfrmMain::cmdStopClick() {
  if (core_.Session().Running() && !strip_->Running()) {
    core_.Session().Stop();
  } else if (core_.Sustained().Running() && !strip_->Running()) {
    core_.Sustained().Stop();
  } else {
    run_.Stop();
  }
}

void TfrmMain::AppendLines(const QStringList& lines) {
  std::vector<ListedLine> listed;
  for (const QString& line : lines) listed.push_back({line.toStdString(), 0});
  AppendListed(listed);
}

void TfrmMain::AppendListed(const std::vector<ListedLine>& lines) {
  QStringList texts;
  for (const ListedLine& line : lines) {
    texts.append(QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size())));
  }
  listed_.insert(listed_.end(), lines.begin(), lines.end());
  QScrollBar* vertical = ResultBox->verticalScrollBar();
  QScrollBar* horizontal = ResultBox->horizontalScrollBar();
  const int top = vertical->value();
  const int left = horizontal->value();
  const bool atEnd = top >= vertical->maximum();
  const int first = ResultBox->count();
  movingView_ = true;
  ResultBox->addItems(texts);
  AnnounceNewLines(*ResultBox, first);
  if (texts.isEmpty() || !(atEnd || (runStartedHere_ && !readingAbove_))) {
    // New lines go below what the user is reading; the view and the selection stay.
    vertical->setValue(top);
    horizontal->setValue(left);
  } else {
    // The first new line at the top, as far as the list scrolls; the selection stays.
    ResultBox->scrollToItem(ResultBox->item(first), QAbstractItemView::PositionAtTop);
    horizontal->setValue(left);
    readingAbove_ = false;
  }
  movingView_ = false;
}

std::vector<int> TfrmMain::ListedRowsOf(std::uint64_t record) const {
  std::vector<int> rows;
  for (std::size_t i = 0; i < listed_.size() && record != 0; ++i) {
    if (listed_[i].record == record) rows.push_back(static_cast<int>(i));
  }
  return rows;
}

void TfrmMain::cmdClearResultClick() {
  movingView_ = true;
  ResultBox->clear();
  movingView_ = false;
  listed_.clear();
  readingAbove_ = false;
}

std::vector<std::string> TfrmMain::ListedTexts(int lines) const {
  std::vector<std::string> texts;
  for (const ListedLine& line : listed_) {
    if (static_cast<int>(texts.size()) >= lines) break;
    texts.push_back(line.text);
  }
  return texts;
}

void TfrmMain::cmdSaveFileClick() {
  // The dialog and the save may wait on a drive while the window goes on: the command is taken
  // once at a time.
  if (saving_) return;
  const QScopedValueRollback<bool> saving(saving_, true);
  // Reports that arrive while the dialog is open are appended, but not saved this time.
  const int lines = static_cast<int>(listed_.size());
  if (SaveDialog == nullptr) SaveDialog = NewSaveDialog(this);
  const std::optional<toolkit::ChosenFile> chosen =
      toolkit::ChooseFile(*SaveDialog, lastSavedFile_);
  if (!chosen || closing_) return;
  lastSavedFile_ = chosen->path;
  const toolkit::SaveOutcome saved =
      toolkit::SaveChosenFile(*chosen, wording::SavedFileBytes(ListedTexts(lines)));
  if (closing_) return;
  toolkit::ShowSaveFailure(saved);
}

// Both end the program the way closing the window does: one path, taken once.
void TfrmMain::cmdCloseClick() { close(); }

void TfrmMain::mnuSaveResultClick() { cmdSaveFile->click(); }

void TfrmMain::mnuBeginBenchClick() { cmdexecute->click(); }

void TfrmMain::Exit1Click() { close(); }

void TfrmMain::About1Click() {
  if (frmAbout == nullptr) return;
  SetScreenCursor(toolkit::Cursor::Default);
  frmAbout->ShowModal();
  // Reports go on arriving while the dialog is open; the busy cursor returns only for the ones
  // still to come.
  SetScreenCursor(run_.Outstanding() > 0 ? toolkit::Cursor::HourGlass : toolkit::Cursor::Default);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  closing_ = true;
  core_.AbandonWorkFiles();
  // Closing the window ends the program even while another top-level window (a worker's message
  // box, say) is open.
  if (toolkit::Application* app = toolkit::Application::Instance()) app->Terminate();
  TForm::closeEvent(event);
}
