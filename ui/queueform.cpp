/*
 * The deep-queue test window. The user picks a drive, file size, loops and loop time, then a
 * preset or a カスタム set of test lines, and starts either every cell or one line's cells. Start
 * turns the chosen (line, column) cells into a run::QueueOrder and keeps them in placed_, whose
 * positions are the session's test indices. The core's callbacks (ShowProgress, TestEnded, Ended)
 * then mark the cell being measured, fill cells with results and records, and close the session.
 * ShowGrid rebuilds the table from lines_ in place, keeping the current cell, and EnableControls
 * follows the session's state. The drive combo is shared with a sustained-write panel on the
 * second tab.
 */
#include "ui/queueform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "drives/drive_table.h"
#include "drives/zfs_module.h"
#include "engine/queue_bounds.h"
#include "engine/queue_figures.h"
#include "toolkit/application.h"
#include "toolkit/drive_combo_box.h"
#include "run/wall_clock.h"
#include "system/local_time.h"
#include "toolkit/literal_text.h"
#include "ui/sustained_panel.h"
#include "wording/history_texts.h"

namespace ui {
namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Converts the combo's MiB values to bytes in Start.
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// The test file's sizes offered, in MiB; 1 GiB unless chosen otherwise.
constexpr int kFileSizesMiB[] = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
// Must be one of kFileSizesMiB; otherwise findData gives -1 and the combo starts with no current
// item.
constexpr int kDefaultFileSizeMiB = engine::kQueueFileMiB.byDefault;

// Block sizes in bytes, from 512 B to 16 MiB. ShowCustomEditor looks a test's size up here with
// findData, so a size missing from this list leaves the combo with no item.
constexpr std::int32_t kBlockSizes[] = {512,      4 << 10,   8 << 10,   16 << 10,  32 << 10,
                                        64 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20,
                                        2 << 20,  4 << 20,   8 << 20,   16 << 20};

// For example, 4096 gives "4 KiB", 1 << 20 gives "1 MiB", and 512 gives "512 B".
QString BlockSizeText(std::int32_t bytes) {
  if (bytes % (1 << 20) == 0) return QStringLiteral("%1 MiB").arg(bytes >> 20);
  if (bytes % (1 << 10) == 0) return QStringLiteral("%1 KiB").arg(bytes >> 10);
  return QStringLiteral("%1 B").arg(bytes);
}

// For example, 1024 gives "1 GiB" and 512 gives "512 MiB".
QString FileSizeText(int mebibytes) {
  return mebibytes % 1024 == 0 ? QStringLiteral("%1 GiB").arg(mebibytes / 1024)
                               : QStringLiteral("%1 MiB").arg(mebibytes);
}

// Matches the order of cboPreset_'s first items; the item after the last preset is カスタム, for which
// Preset() returns nullopt.
constexpr engine::QueuePreset kPresets[] = {
    engine::QueuePreset::Standard, engine::QueuePreset::Nvme, engine::QueuePreset::RealUse};

std::vector<QueueLine> LinesOf(engine::QueuePreset preset) {
  std::vector<QueueLine> lines;
  for (const engine::QueueTest& test : engine::QueuePresetTests(preset)) {
    // New lines start with every cell empty, that is, unmeasured.
    lines.push_back({test, {}});
  }
  return lines;
}

// A label for a control, its accessible name the same text.
QLabel* LabelFor(QWidget* control, const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setBuddy(control);
  // Only the '&' mnemonic marker is removed, so "ドライブ(&D)" is named "ドライブ(D)".
  control->setAccessibleName(QString::fromUtf8(text).remove(QLatin1Char('&')));
  return label;
}

}  // namespace

QueueForm::QueueForm(core::MeasuringCore& core, QWidget* parent)
    : toolkit::SideWindow(parent), core_(core), session_(core.Session()) {
  setObjectName(QStringLiteral("QueueForm"));
  setWindowTitle(QString::fromUtf8(wording::kQueueWindowTitle));
  // Widgets must exist before lines_ is shown and before the core's callbacks can arrive, hence
  // this order.
  BuildControls();
  lines_ = LinesOf(engine::QueuePreset::Standard);
  ShowGrid();
  ShowCustomEditor();
  EnableControls();
  // The first member of SessionCalls is left empty; only progress, a test's end and the session's
  // end are handled.
  listening_ = core_.Listen(core::SessionCalls{
      {},
      [this](const run::QueueSessionProgress& progress) { ShowProgress(progress); },
      [this](const run::QueueSessionTest& test) { TestEnded(test); },
      [this](const run::QueueSessionEnd& end) { Ended(end); }});
  // Watches tooltip events on the viewport so FollowOpenToolTip knows which cell an open tooltip
  // belongs to.
  tblResults_->viewport()->installEventFilter(this);
  ResizeWithinScreen(QSize(760, 560));
}

void QueueForm::BuildControls() {
  QGroupBox* settings = BuildSettings();
  QGroupBox* custom = BuildCustomEditor();
  BuildResultsTable();
  BuildCopyActions();
  BuildProgress();
  // BuildButtons comes after BuildCopyActions because the copy button's menu reuses those actions.
  BuildButtons();
  QHBoxLayout* buttons = LayOutButtons();

  // The deep-queue tests on the first tab, the sustained write on the second; the drive above both.
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabQueue"));
  tabs_->setAccessibleName(QString::fromUtf8("測定の種類"));
  auto* tests = new QWidget(tabs_);
  tests->setObjectName(QStringLiteral("pgeQueueTests"));
  auto* layout = new QVBoxLayout(tests);
  layout->addWidget(settings);
  layout->addWidget(custom);
  layout->addWidget(tblResults_, 1);
  layout->addWidget(lblNotes_);
  layout->addWidget(prgProgress_);
  layout->addWidget(lblStatus_);
  layout->addLayout(buttons);
  sustained_ = new SustainedPanel(
      core_,
      [this]() -> std::optional<SustainedPanel::ChosenDrive> {
        // The drive is looked up from the current table each time the panel asks, and nullopt is
        // returned when there is no table or the chosen drive is not in it.
        const std::shared_ptr<const drives::DriveTable> table = drives::CurrentDriveTable();
        const drives::Drive* drive = table ? table->Find(cboDrive_->Drive()) : nullptr;
        if (drive == nullptr) return std::nullopt;
        return SustainedPanel::ChosenDrive{*drive, cboDrive_->currentText().toStdString()};
      },
      tabs_);
  tabs_->addTab(tests, QString::fromUtf8("キュー深度テスト"));
  tabs_->addTab(sustained_, QString::fromUtf8("連続書込"));
  tabs_->setTabToolTip(0, QString::fromUtf8("多数の要求を同時に出して IOPS と遅延を測ります"));
  tabs_->setTabToolTip(
      1, QString::fromUtf8("大きなファイルを書き続け、速さがどこでどれだけ落ちるかを測ります"));

  auto* drive = new QHBoxLayout;
  drive->addWidget(LabelFor(cboDrive_, "ドライブ(&D)", this));
  drive->addWidget(cboDrive_, 1);
  auto* window = new QVBoxLayout(this);
  window->addLayout(drive);
  window->addWidget(tabs_, 1);
  // Tab goes from the drive to the tabs, then into the tab shown.
  QWidget::setTabOrder(cboDrive_, tabs_->tabBar());
  QWidget::setTabOrder(tabs_->tabBar(), cboFileSize_);
  // Connected last, once every widget it refers to exists.
  ConnectControls();
}

QGroupBox* QueueForm::BuildSettings() {
  auto* settings = new QGroupBox(QString::fromUtf8("設定"), this);
  auto* layout = new QGridLayout(settings);
  BuildRunSettings(settings);
  BuildTestSettings(settings);
  LayOutSettings(*layout, settings);
  return settings;
}

// Where and how long: the drive (shared with the sustained write), the test file's size, the loops
// and each loop's time.
void QueueForm::BuildRunSettings(QGroupBox* settings) {
  // Parented to the window rather than the settings group, because it is laid out above the tabs.
  cboDrive_ = new toolkit::TDriveComboBox(this);
  cboDrive_->setObjectName(QStringLiteral("cboQueueDrive"));
  cboDrive_->setMinimumWidth(220);
  cboFileSize_ = new QComboBox(settings);
  cboFileSize_->setObjectName(QStringLiteral("cboQueueFileSize"));
  for (const int size : kFileSizesMiB) cboFileSize_->addItem(FileSizeText(size), size);
  cboFileSize_->setCurrentIndex(cboFileSize_->findData(kDefaultFileSizeMiB));
  spnLoops_ = new QSpinBox(settings);
  spnLoops_->setObjectName(QStringLiteral("spnQueueLoops"));
  spnLoops_->setRange(engine::kQueueLoops.least, engine::kQueueLoops.most);
  spnLoops_->setValue(engine::kQueueLoops.byDefault);
  spnSeconds_ = new QDoubleSpinBox(settings);
  spnSeconds_->setObjectName(QStringLiteral("spnQueueSeconds"));
  spnSeconds_->setRange(engine::kQueueLoopSeconds.least, engine::kQueueLoopSeconds.most);
  spnSeconds_->setDecimals(1);
  spnSeconds_->setSingleStep(1.0);
  spnSeconds_->setValue(engine::kQueueLoopSeconds.byDefault);
  spnSeconds_->setSuffix(QString::fromUtf8(" 秒"));
}

// What is measured and how it shows: the preset, the mixed tests and their share, the unit.
void QueueForm::BuildTestSettings(QGroupBox* settings) {
  cboPreset_ = new QComboBox(settings);
  cboPreset_->setObjectName(QStringLiteral("cboQueuePreset"));
  for (const engine::QueuePreset preset : kPresets) {
    cboPreset_->addItem(Utf8(wording::QueuePresetName(preset)));
  }
  // The last item, カスタム; its index equals the number of presets.
  cboPreset_->addItem(Utf8(wording::QueuePresetName(std::nullopt)));
  chkMixed_ = new QCheckBox(QString::fromUtf8("混合も測る"), settings);
  chkMixed_->setObjectName(QStringLiteral("chkQueueMixed"));
  spnReadShare_ = new QSpinBox(settings);
  spnReadShare_->setObjectName(QStringLiteral("spnQueueReadShare"));
  spnReadShare_->setRange(engine::kQueueReadPercent.least, engine::kQueueReadPercent.most);
  spnReadShare_->setValue(engine::kQueueReadPercent.byDefault);
  spnReadShare_->setSuffix(QStringLiteral(" %"));
  cboUnit_ = new QComboBox(settings);
  cboUnit_->setObjectName(QStringLiteral("cboQueueUnit"));
  for (const wording::QueueUnit unit : wording::kQueueUnits) {
    cboUnit_->addItem(Utf8(wording::QueueUnitName(unit)));
    // Each unit's explanation becomes its item's tooltip.
    cboUnit_->setItemData(cboUnit_->count() - 1, Utf8(wording::QueueUnitExplanation(unit)),
                          Qt::ToolTipRole);
  }
}

void QueueForm::LayOutSettings(QGridLayout& layout, QGroupBox* settings) {
  layout.addWidget(LabelFor(cboFileSize_, "ファイルサイズ(&F)", settings), 0, 0);
  layout.addWidget(cboFileSize_, 0, 1);
  layout.addWidget(LabelFor(spnLoops_, "回数(&N)", settings), 0, 2);
  layout.addWidget(spnLoops_, 0, 3);
  layout.addWidget(LabelFor(spnSeconds_, "1 回の時間(&T)", settings), 0, 4);
  layout.addWidget(spnSeconds_, 0, 5);
  layout.addWidget(LabelFor(cboPreset_, "テストの組(&P)", settings), 1, 0);
  layout.addWidget(cboPreset_, 1, 1, 1, 5);
  layout.addWidget(chkMixed_, 2, 0, 1, 2);
  layout.addWidget(LabelFor(spnReadShare_, "混合の読込の割合(&R)", settings), 2, 2);
  layout.addWidget(spnReadShare_, 2, 3);
  layout.addWidget(LabelFor(cboUnit_, "単位(&U)", settings), 2, 4);
  layout.addWidget(cboUnit_, 2, 5);
  // The checkbox has no separate label, so its own text names it.
  chkMixed_->setAccessibleName(chkMixed_->text());
  // Tab reads the grid as it is laid out, line by line, left to right.
  QWidget* const order[] = {cboFileSize_, spnLoops_,     spnSeconds_, cboPreset_,
                            chkMixed_,    spnReadShare_, cboUnit_};
  // Chains each control to the next in the order listed.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    QWidget::setTabOrder(order[i - 1], order[i]);
  }
}

// The chosen line's test, editable in カスタム.
QGroupBox* QueueForm::BuildCustomEditor() {
  auto* custom = new QGroupBox(QString::fromUtf8("選んだ行のテスト (カスタム)"), this);
  auto* layout = new QHBoxLayout(custom);
  BuildCustomControls(custom);
  LayOutCustomEditor(*layout, custom);
  return custom;
}

void QueueForm::BuildCustomControls(QGroupBox* custom) {
  // Index 0 is sequential and 1 is random, the mapping that ShowCustomEditor and ApplyCustomEditor
  // both rely on.
  cboOrder_ = new QComboBox(custom);
  cboOrder_->setObjectName(QStringLiteral("cboQueueOrder"));
  cboOrder_->addItem(QString::fromUtf8("シーケンシャル (SEQ)"));
  cboOrder_->addItem(QString::fromUtf8("ランダム (RND)"));
  cboBlockSize_ = new QComboBox(custom);
  cboBlockSize_->setObjectName(QStringLiteral("cboQueueBlockSize"));
  for (const std::int32_t size : kBlockSizes) cboBlockSize_->addItem(BlockSizeText(size), size);
  spnDepth_ = new QSpinBox(custom);
  spnDepth_->setObjectName(QStringLiteral("spnQueueDepth"));
  spnDepth_->setRange(engine::kQueueDepth.least, engine::kQueueDepth.most);
  spnThreads_ = new QSpinBox(custom);
  spnThreads_->setObjectName(QStringLiteral("spnQueueThreads"));
  spnThreads_->setRange(engine::kQueueThreads.least, engine::kQueueThreads.most);
  cmdAddTest_ = new QPushButton(QString::fromUtf8("行を追加"), custom);
  cmdAddTest_->setObjectName(QStringLiteral("cmdQueueAddTest"));
  cmdRemoveTest_ = new QPushButton(QString::fromUtf8("行を削除"), custom);
  cmdRemoveTest_->setObjectName(QStringLiteral("cmdQueueRemoveTest"));
}

void QueueForm::LayOutCustomEditor(QHBoxLayout& layout, QGroupBox* custom) {
  layout.addWidget(LabelFor(cboOrder_, "種類(&K)", custom));
  layout.addWidget(cboOrder_);
  layout.addWidget(LabelFor(cboBlockSize_, "ブロックサイズ(&B)", custom));
  layout.addWidget(cboBlockSize_);
  layout.addWidget(LabelFor(spnDepth_, "Q", custom));
  layout.addWidget(spnDepth_);
  layout.addWidget(LabelFor(spnThreads_, "T", custom));
  layout.addWidget(spnThreads_);
  layout.addWidget(cmdAddTest_);
  layout.addWidget(cmdRemoveTest_);
  layout.addStretch();
  // Replaces the one-letter names that LabelFor gave these two controls with fuller ones.
  spnDepth_->setAccessibleName(QString::fromUtf8("キューの深さ (Q)"));
  spnThreads_->setAccessibleName(QString::fromUtf8("スレッド数 (T)"));
}

void QueueForm::BuildResultsTable() {
  tblResults_ = new QTableWidget(this);
  tblResults_->setObjectName(QStringLiteral("tblQueueResults"));
  tblResults_->setAccessibleName(QString::fromUtf8("結果"));
  tblResults_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The current cell is the one marked, so the arrow keys show where they went; a line is chosen
  // by any of its cells.
  tblResults_->setSelectionBehavior(QAbstractItemView::SelectItems);
  tblResults_->setSelectionMode(QAbstractItemView::SingleSelection);
  tblResults_->setTabKeyNavigation(false);
  tblResults_->verticalHeader()->hide();
  tblResults_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // With ActionsContextMenu, the actions added to the table in BuildCopyActions become its context
  // menu.
  tblResults_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The grid's copy forms, on its context menu and on the copy button's.
void QueueForm::BuildCopyActions() {
  actCopyText_ = new QAction(QString::fromUtf8("テキストとしてコピー"), this);
  actCopyText_->setObjectName(QStringLiteral("actQueueCopyText"));
  actCopyText_->setShortcut(QKeySequence::Copy);
  // WidgetShortcut makes the copy key copy as text only while the table has the focus.
  actCopyText_->setShortcutContext(Qt::WidgetShortcut);
  actCopyMarkdown_ = new QAction(QString::fromUtf8("Markdown としてコピー"), this);
  actCopyMarkdown_->setObjectName(QStringLiteral("actQueueCopyMarkdown"));
  actCopyJson_ = new QAction(QString::fromUtf8("JSON としてコピー"), this);
  actCopyJson_->setObjectName(QStringLiteral("actQueueCopyJson"));
  tblResults_->addAction(actCopyText_);
  tblResults_->addAction(actCopyMarkdown_);
  tblResults_->addAction(actCopyJson_);
}

void QueueForm::BuildProgress() {
  prgProgress_ = new QProgressBar(this);
  prgProgress_->setObjectName(QStringLiteral("prgQueueProgress"));
  prgProgress_->setAccessibleName(QString::fromUtf8("進み具合"));
  prgProgress_->setRange(0, 100);
  prgProgress_->setValue(0);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblQueueStatus"));
  lblStatus_->setTextFormat(Qt::PlainText);
  lblStatus_->setWordWrap(true);
  // A screen reader reads the line by its name, which is then its text, told at each change; its
  // description says what the line is.
  lblStatus_->setAccessibleDescription(QString::fromUtf8("状態"));
  lblNotes_ = new QLabel(this);
  lblNotes_->setObjectName(QStringLiteral("lblQueueNotes"));
  lblNotes_->setTextFormat(Qt::PlainText);
  lblNotes_->setWordWrap(true);
  // Read as the status line is: by its text, described as what it is.
  lblNotes_->setAccessibleDescription(QString::fromUtf8("注記"));
  // Hidden until ShowNotes has some text to show.
  lblNotes_->hide();
}

void QueueForm::BuildButtons() {
  cmdStartAll_ = new QPushButton(QString::fromUtf8("すべて開始(&A)"), this);
  cmdStartAll_->setObjectName(QStringLiteral("cmdQueueStartAll"));
  cmdStartOne_ = new QPushButton(QString::fromUtf8("選んだ行を開始(&O)"), this);
  cmdStartOne_->setObjectName(QStringLiteral("cmdQueueStartOne"));
  cmdStop_ = new QPushButton(QString::fromUtf8("中止(&S)"), this);
  cmdStop_->setObjectName(QStringLiteral("cmdQueueStop"));
  cmdCopy_ = new QPushButton(QString::fromUtf8("コピー(&C)"), this);
  cmdCopy_->setObjectName(QStringLiteral("cmdQueueCopy"));
  auto* copyMenu = new QMenu(cmdCopy_);
  copyMenu->addAction(actCopyText_);
  copyMenu->addAction(actCopyMarkdown_);
  copyMenu->addAction(actCopyJson_);
  cmdCopy_->setMenu(copyMenu);
  cmdClose_ = new QPushButton(QString::fromUtf8("閉じる"), this);
  cmdClose_->setObjectName(QStringLiteral("cmdQueueClose"));
  for (QPushButton* button : {cmdStartAll_, cmdStartOne_, cmdStop_, cmdCopy_, cmdClose_}) {
    button->setAccessibleName(
        button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))));
  }
}

QHBoxLayout* QueueForm::LayOutButtons() {
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdStartAll_);
  buttons->addWidget(cmdStartOne_);
  buttons->addWidget(cmdStop_);
  buttons->addStretch();
  buttons->addWidget(cmdCopy_);
  buttons->addWidget(cmdClose_);
  return buttons;
}

void QueueForm::ConnectControls() {
  const auto on = [this](auto* sender, auto signal, std::function<void()> handler) {
    // Every handler is passed through toolkit::Guarded before it is connected.
    connect(sender, signal, this, toolkit::Guarded(std::move(handler)));
  };
  // activated fires only on the user's choice, so setting the combo from code does not reload the
  // lines.
  on(cboPreset_, qOverload<int>(&QComboBox::activated), [this] { ChoosePreset(); });
  on(chkMixed_, &QCheckBox::toggled, [this] {
    ShowGrid();
    EnableControls();
  });
  on(cboUnit_, qOverload<int>(&QComboBox::currentIndexChanged), [this] { ShowGrid(); });
  on(tblResults_, &QTableWidget::currentCellChanged, [this] { ShowCustomEditor(); });
  on(cboOrder_, qOverload<int>(&QComboBox::activated), [this] { ApplyCustomEditor(); });
  on(cboBlockSize_, qOverload<int>(&QComboBox::activated), [this] { ApplyCustomEditor(); });
  // valueChanged also fires when ShowCustomEditor sets the value; ApplyCustomEditor's editing_
  // check stops that from writing back.
  on(spnDepth_, qOverload<int>(&QSpinBox::valueChanged), [this] { ApplyCustomEditor(); });
  on(spnThreads_, qOverload<int>(&QSpinBox::valueChanged), [this] { ApplyCustomEditor(); });
  on(cmdAddTest_, &QPushButton::clicked, [this] { AddCustomLine(); });
  on(cmdRemoveTest_, &QPushButton::clicked, [this] { RemoveCustomLine(); });
  on(cmdStartAll_, &QPushButton::clicked, [this] { StartAll(); });
  on(cmdStartOne_, &QPushButton::clicked, [this] { StartOne(); });
  on(cmdStop_, &QPushButton::clicked, [this] {
    session_.Stop();
    // Shows the stopping state at once, which also disables the stop button through
    // EnableControls.
    ShowProgress(session_.Progress());
  });
  on(cmdClose_, &QPushButton::clicked, [this] { close(); });
  on(actCopyText_, &QAction::triggered, [this] { Copy(CopyForm::Text); });
  on(actCopyMarkdown_, &QAction::triggered, [this] { Copy(CopyForm::Markdown); });
  on(actCopyJson_, &QAction::triggered, [this] { Copy(CopyForm::Json); });
}

wording::QueueUnit QueueForm::Unit() const {
  // An index of -1 (no current item) falls back to the first unit.
  const int index = std::max(0, cboUnit_->currentIndex());
  return wording::kQueueUnits[static_cast<std::size_t>(index)];
}

std::optional<engine::QueuePreset> QueueForm::Preset() const {
  const int index = cboPreset_->currentIndex();
  // Both カスタム and -1 fall outside the presets and give nullopt.
  if (index >= 0 && index < static_cast<int>(std::size(kPresets))) {
    return kPresets[static_cast<std::size_t>(index)];
  }
  return std::nullopt;
}

bool QueueForm::Mixed() const { return chkMixed_->isChecked(); }

std::vector<QueueColumn> QueueForm::Columns() const {
  std::vector<QueueColumn> columns{QueueColumn::Read, QueueColumn::Write};
  // Mixed is appended last, matching QueueColumn's order.
  if (Mixed()) columns.push_back(QueueColumn::Mixed);
  return columns;
}

void QueueForm::ChoosePreset() {
  // カスタム starts from the lines shown, so a preset can be changed a little.
  if (const std::optional<engine::QueuePreset> preset = Preset()) lines_ = LinesOf(*preset);
  ShowGrid();
  ShowCustomEditor();
  EnableControls();
}

void QueueForm::ShowCustomEditor() {
  const int row = tblResults_->currentRow();
  // With no valid current row, the editor keeps whatever it showed before.
  if (row < 0 || row >= static_cast<int>(lines_.size())) return;
  const engine::QueueTest& test = lines_[static_cast<std::size_t>(row)].test;
  // editing_ stays set while the controls are filled, so their change signals do not run
  // ApplyCustomEditor on the line being shown.
  editing_ = true;
  cboOrder_->setCurrentIndex(test.order == engine::OffsetOrder::Sequential ? 0 : 1);
  cboBlockSize_->setCurrentIndex(cboBlockSize_->findData(test.blockSize));
  spnDepth_->setValue(test.depth);
  spnThreads_->setValue(test.threads);
  editing_ = false;
}

void QueueForm::ApplyCustomEditor() {
  const int row = tblResults_->currentRow();
  // Only カスタム lines can be edited, and only once ShowCustomEditor has finished filling the
  // controls.
  if (editing_ || Preset() || row < 0 || row >= static_cast<int>(lines_.size())) return;
  QueueLine& line = lines_[static_cast<std::size_t>(row)];
  line.test.order =
      cboOrder_->currentIndex() == 0 ? engine::OffsetOrder::Sequential
                                     : engine::OffsetOrder::Random;
  line.test.blockSize = cboBlockSize_->currentData().toInt();
  line.test.depth = spnDepth_->value();
  line.test.threads = spnThreads_->value();
  line.cells = {};  // measured with another test
  ShowGrid();
}

void QueueForm::AddCustomLine() {
  if (Preset()) return;
  QueueLine line;
  line.test = {engine::OffsetOrder::Random, engine::QueueMix::Read, 70, 4 << 10, 1, 1};
  // A new カスタム line starts from fixed values with empty cells; it then becomes the current line at
  // the name column.
  lines_.push_back(line);
  ShowGrid();
  tblResults_->setCurrentCell(static_cast<int>(lines_.size()) - 1, 0);
  EnableControls();
}

void QueueForm::RemoveCustomLine() {
  const int row = tblResults_->currentRow();
  // Never removes the last line, so the grid always keeps at least one.
  if (Preset() || row < 0 || row >= static_cast<int>(lines_.size()) || lines_.size() == 1) return;
  lines_.erase(lines_.begin() + row);
  ShowGrid();
  EnableControls();
}

void QueueForm::StartAll() {
  std::vector<std::pair<std::size_t, QueueColumn>> cells;
  for (std::size_t line = 0; line < lines_.size(); ++line) {
    for (const QueueColumn column : Columns()) cells.emplace_back(line, column);
  }
  Start(cells);
}

void QueueForm::StartOne() {
  // With no current row, the first line is started.
  const int row = std::max(0, tblResults_->currentRow());
  if (row >= static_cast<int>(lines_.size())) return;
  std::vector<std::pair<std::size_t, QueueColumn>> cells;
  for (const QueueColumn column : Columns())
    cells.emplace_back(static_cast<std::size_t>(row), column);
  Start(cells);
}

void QueueForm::Start(const std::vector<std::pair<std::size_t, QueueColumn>>& cells) {
  const std::shared_ptr<const drives::DriveTable> table = drives::CurrentDriveTable();
  const drives::Drive* drive = table ? table->Find(cboDrive_->Drive()) : nullptr;
  // Nothing is started and no state changes when the chosen drive is not in the current table.
  if (drive == nullptr) {
    lblStatus_->setText(QString::fromUtf8("ドライブを選んでください"));
    return;
  }
  run::QueueOrder order;
  order.drive = *drive;
  order.settings.folder = drive->root;
  // The int64 is formed before the multiply, so 32768 MiB gives 34359738368 bytes without
  // overflowing an int.
  order.settings.fileBytes = std::int64_t{cboFileSize_->currentData().toInt()} * kMiB;
  order.settings.loops = spnLoops_->value();
  // Seconds are rounded to nanoseconds, so 1.5 gives 1500000000.
  order.settings.loopNanoseconds = std::llround(spnSeconds_->value() * 1e9);
  for (const auto& [line, column] : cells) {
    order.tests.push_back(QueueTestOf(lines_[line], column, spnReadShare_->value()));
  }
  // Not where rows measure now.
  const run::QueueStart started = core_.StartSession(order);
  if (started != run::QueueStart::Started) {
    lblStatus_->setText(Utf8(wording::QueueStartRefusalText(started)));
    return;
  }
  // Recorded only after the core accepts the order; a refusal leaves the earlier placement as it
  // was. placed_[i] is where the session's i-th test's figure goes.
  placed_ = cells;
  // The drive's text is captured now, so cells filled later show the drive that ran, whatever the
  // combo shows then.
  runningDrive_ = cboDrive_->currentText().toStdString();
  // Cells from earlier sessions keep their old number and so show as earlier ones.
  ++sessionNumber_;
  // The start time, run id, provenance, drive and ZFS version are taken once here and reused by
  // RecordOf for every test of this session.
  sessionStartedUnixMs_ = run::WallClockMs();
  sessionRunId_ = history::NewRecordId();
  sessionProvenance_ = history::ThisProvenance();
  sessionDrive_ = *drive;
  zfsVersion_ = drives::ZfsModuleVersion("/sys");
  measuring_.reset();
  lblStatus_->clear();
  prgProgress_->setValue(0);
  EnableControls();
  ShowGrid();
  ShowProgress(session_.Progress());
}

void QueueForm::ShowProgress(const run::QueueSessionProgress& progress) {
  if (!progress.running) return;  // Ended has shown how it went
  // Rounded down, so 99.7 shows 99; only Ended sets 100.
  prgProgress_->setValue(static_cast<int>(std::floor(progress.percent)));
  lblStatus_->setText(Utf8(wording::QueueProgressText(progress)));
  // The test measured now is marked in the grid.
  const std::optional<std::size_t> measuring =
      progress.phase == engine::QueueProgress::Phase::Measuring && !progress.stopping
          ? std::optional(progress.test)
          : std::nullopt;
  // The grid is rebuilt only when the marked test changes, not on every progress tick.
  if (measuring != measuring_) {
    measuring_ = measuring;
    ShowGrid();
  }
  EnableControls();
}

void QueueForm::TestEnded(const run::QueueSessionTest& test) {
  // Ignores indices that no longer map to a placed cell, or to a line that still exists.
  if (test.index >= placed_.size()) return;
  const auto& [line, column] = placed_[test.index];
  if (line >= lines_.size()) return;
  lines_[line].cells[static_cast<std::size_t>(column)] =
      QueueCell{test.result,    test.settings,         test.filePath, runningDrive_,
                sessionNumber_, sessionStartedUnixMs_, RecordOf(test)};
  // Clears the mark only if this was the test it pointed at.
  if (measuring_ == test.index) measuring_.reset();
  ShowGrid();
}

// The test's record as the history makes it, but for the drive's identity, which only the
// history's own look-up asks the disk for.
std::optional<history::QueueRecord> QueueForm::RecordOf(const run::QueueSessionTest& test) const {
  // A one-test outcome makes MakeQueueRecords return at most this test's record; an empty result
  // means the cell gets none.
  engine::QueueRunOutcome ended;
  ended.tests.push_back(test.result);
  std::vector<history::QueueRecord> made = history::MakeQueueRecords(
      ended, test.settings, sessionStartedUnixMs_, run::WallClockMs(), sessionProvenance_,
      sessionDrive_, {}, std::nullopt, zfsVersion_);
  if (made.empty()) return std::nullopt;
  // Every record of one session shares the run id chosen in Start.
  made.front().runId = sessionRunId_;
  return std::move(made.front());
}

void QueueForm::Ended(const run::QueueSessionEnd& end) {
  // Each test that ended has filled its cell already (TestEnded); those the session did not reach
  // keep what they showed, marked as of an earlier session.
  placed_.clear();
  measuring_.reset();
  // The bar is full only when the run ended without an error; otherwise it returns to 0.
  prgProgress_->setValue(end.outcome.error == engine::QueueRunError::None ? 100 : 0);
  std::string status = wording::QueueEndText(end);
  if (end.outcome.leftoverRemoved) status += "。" + wording::QueueLeftoverRemovedText();
  lblStatus_->setText(Utf8(status));
  ShowGrid();
  EnableControls();
}

void QueueForm::ShowGrid() {
  const std::vector<QueueColumn> columns = Columns();
  const wording::QueueUnit unit = Unit();
  // The current cell is read before the resize, so it can be restored or clamped afterwards.
  const int current = tblResults_->currentRow();
  const int currentColumn = tblResults_->currentColumn();
  // Every cell's item is replaced below: clearing the table first would forget its current cell,
  // and setting that again tells a screen reader the cell took the focus, wherever the focus is.
  tblResults_->setRowCount(static_cast<int>(lines_.size()));
  // One more column than the figure columns, for the test names.
  tblResults_->setColumnCount(static_cast<int>(columns.size()) + 1);
  QStringList headings{QString::fromUtf8("テスト")};
  for (const QueueColumn column : columns) headings << Utf8(QueueColumnHeading(column, unit));
  tblResults_->setHorizontalHeaderLabels(headings);
  for (int c = 1; c <= static_cast<int>(columns.size()); ++c) {
    // The header items exist once setHorizontalHeaderLabels has run.
    tblResults_->horizontalHeaderItem(c)->setToolTip(Utf8(wording::QueueUnitExplanation(unit)));
  }
  // Each line's header is its test's name, as a screen reader names the line's cells.
  QStringList names;
  for (const QueueLine& line : lines_) names << Utf8(engine::QueueTestName(line.test));
  tblResults_->setVerticalHeaderLabels(names);

  QFont bold = font();
  bold.setBold(true);
  QFont large = font();
  // A font set in pixels reports a point size of -1, so it is scaled in pixels instead: 13 px * 9
  // / 5 gives 23.
  if (large.pointSizeF() > 0) {
    large.setPointSizeF(large.pointSizeF() * 1.8);
  } else {
    large.setPixelSize(large.pixelSize() * 9 / 5);
  }
  large.setBold(true);
  // Every line gets a fixed height from the large font plus 12 px of padding.
  const int rowHeight = QFontMetrics(large).height() + 12;
  // Items are kept and changed in place: a cell that a screen reader or the keyboard is on stays
  // the same cell as the figures come in.
  const auto itemAt = [this](int row, int column) {
    QTableWidgetItem* item = tblResults_->item(row, column);
    if (item == nullptr) {
      item = new QTableWidgetItem;
      tblResults_->setItem(row, column, item);
    }
    return item;
  };
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    const int row = static_cast<int>(l);
    tblResults_->setRowHeight(row, rowHeight);
    QTableWidgetItem* name = itemAt(row, 0);
    name->setText(names[row]);
    name->setFont(bold);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      QTableWidgetItem* item = itemAt(row, static_cast<int>(c) + 1);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setFont(large);
      ShowCell(*item, l, columns[c], unit);
    }
  }
  tblResults_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  if (!lines_.empty()) {
    // Keeps the current cell inside the table after it shrinks or grows. Removing the last of 5
    // lines moves row 4 to 3, unchecking mixed moves column 3 to 2, and no current cell (-1)
    // becomes 0.
    const int row = std::clamp(current, 0, static_cast<int>(lines_.size()) - 1);
    const int column = std::clamp(currentColumn, 0, tblResults_->columnCount() - 1);
    // Set only when it moved (the table tells a screen reader its current cell took the focus);
    // else marked again.
    if (tblResults_->currentRow() != row || tblResults_->currentColumn() != column) {
      tblResults_->setCurrentCell(row, column);
    } else {
      tblResults_->selectionModel()->select(tblResults_->currentIndex(),
                                            QItemSelectionModel::ClearAndSelect);
    }
  }
  // Notes and an open tooltip are refreshed from the cells just shown.
  ShowNotes();
  FollowOpenToolTip();
}

void QueueForm::ShowCell(QTableWidgetItem& item, std::size_t line, QueueColumn column,
                         wording::QueueUnit unit) {
  const std::optional<QueueCell>& cell = lines_[line].cells[static_cast<std::size_t>(column)];
  // The cell's position in placed_ is also its test index in the running session.
  const auto placedAt = std::find(placed_.begin(), placed_.end(), std::pair{line, column});
  // A cell counts as placed only while the session runs; after Ended, placed_ is empty anyway.
  const bool placed = placedAt != placed_.end() && session_.Running();
  const bool measuring =
      placed && measuring_ == static_cast<std::size_t>(placedAt - placed_.begin());
  // Any cell whose session number differs from the latest is shown as earlier.
  const bool earlier = cell && cell->session != sessionNumber_;
  QString text;
  QString toolTip;
  QString spoken;
  // Being measured wins over an old value, and a stored value wins over the waiting mark.
  if (measuring) {
    text = QString::fromUtf8("測定中…");
    toolTip = QString::fromUtf8("この測定を行っています");
    spoken = text;
  } else if (cell) {
    text = Utf8(wording::QueueFigureText(cell->result, unit));
    toolTip = Utf8(wording::QueueCellToolTip(cell->result, cell->settings, cell->filePath));
    // The spoken text adds the unit name, which sighted users read from the column heading.
    spoken = text + QLatin1Char(' ') + Utf8(wording::QueueUnitName(unit));
    if (earlier) {
      const std::string when =
          wording::DateTimeText(sys::LocalCivilTime(cell->startedUnixMs));
      toolTip = Utf8("以前の測定 (" + when + " 開始) の値です" +
                     (placed ? std::string("。今回の測定を待っています") : std::string())) +
                QLatin1Char('\n') + toolTip;
      spoken = QString::fromUtf8("以前の測定の値 ") + spoken;
    }
  } else if (placed) {
    text = QString::fromUtf8("…");
    toolTip = QString::fromUtf8("測定を待っています");
    spoken = toolTip;
  } else {
    text = QStringLiteral("-");
    toolTip = QString::fromUtf8("未測定");
    spoken = toolTip;
  }
  item.setText(text);
  toolkit::SetLiteralToolTip(item, toolTip);
  item.setData(Qt::AccessibleTextRole, spoken);
  // Dimmed and slanted: a figure of an earlier session, beside the latest's.
  QFont shown = item.font();
  shown.setItalic(earlier && !measuring);
  item.setFont(shown);
  const QPalette colours = tblResults_->palette();
  item.setForeground(earlier && !measuring ? colours.color(QPalette::Disabled, QPalette::Text)
                                           : colours.color(QPalette::Active, QPalette::Text));
  QColor marked = colours.color(QPalette::Active, QPalette::Highlight);
  // A faint tint of the highlight colour, at 48 of 255 alpha, marks the test being measured.
  marked.setAlpha(48);
  item.setBackground(measuring ? QBrush(marked) : QBrush());
}

void QueueForm::ShowNotes() {
  // Each note once, with the tests it concerns, each test once with its columns:
  // "※ SEQ1M Q8T1 (読み込み・書き込み)、SEQ1M Q1T1 (読み込み): ...".
  struct Concerned {
    std::string test;
    std::vector<std::string> mixes;
  };
  // A vector of pairs keeps the notes in the order they were first seen.
  std::vector<std::pair<std::string, std::vector<Concerned>>> notes;
  const auto add = [&notes](const std::string& note, const std::string& test,
                            const std::string& mix) {
    auto found = std::find_if(notes.begin(), notes.end(),
                              [&note](const auto& entry) { return entry.first == note; });
    if (found == notes.end()) found = notes.insert(notes.end(), {note, {}});
    std::vector<Concerned>& tests = found->second;
    // A test joins the previous entry only when it comes right after it, so the same test name on
    // two separate lines gets two entries.
    if (tests.empty() || tests.back().test != test) tests.push_back({test, {}});
    tests.back().mixes.push_back(mix);
  };
  for (const QueueLine& line : lines_) {
    for (const QueueColumn column : Columns()) {
      const std::optional<QueueCell>& cell = line.cells[static_cast<std::size_t>(column)];
      // Only cells of the latest session give notes.
      if (!cell || cell->session != sessionNumber_) continue;
      const std::string test = engine::QueueTestName(cell->result.test);
      const std::string mix = wording::QueueMixName(cell->result.test.mix);
      if (const std::string note = wording::QueueEngineNote(cell->result); !note.empty()) {
        add(note, test, mix);
      }
      if (const int shortLoops = engine::FiguresOf(cell->result).shortLoops; shortLoops > 0) {
        add(wording::QueueShortLoopsText(shortLoops), test, mix);
      }
    }
  }
  std::string text;
  for (const auto& [note, tests] : notes) {
    text += text.empty() ? "※ " : "\n※ ";
    for (std::size_t t = 0; t < tests.size(); ++t) {
      if (t > 0) text += "、";
      text += tests[t].test + " (";
      for (std::size_t m = 0; m < tests[t].mixes.size(); ++m) {
        text += (m > 0 ? "・" : "") + tests[t].mixes[m];
      }
      text += ")";
    }
    text += ": " + note;
  }
  lblNotes_->setText(Utf8(text));
  // The label is hidden again when no note applies.
  lblNotes_->setVisible(!text.empty());
}

void QueueForm::FollowOpenToolTip() {
  // Acts only while a tooltip is open over a cell that eventFilter recorded.
  if (!toolTipCell_ || !QToolTip::isVisible()) return;
  const QTableWidgetItem* item = tblResults_->item(toolTipCell_->first, toolTipCell_->second);
  const QString text = item != nullptr ? item->data(Qt::ToolTipRole).toString() : QString();
  // Leaves an unchanged tooltip as it is, so it does not flicker on every grid update.
  if (text == QToolTip::text()) return;
  if (text.isEmpty()) {
    QToolTip::hideText();
  } else {
    // Shown again at the original mouse position and tied to the item's rectangle.
    QToolTip::showText(toolTipAt_, text, tblResults_->viewport(),
                       tblResults_->visualItemRect(item));
  }
}

bool QueueForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tblResults_->viewport() && event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = tblResults_->indexAt(help->pos());
    toolTipCell_ = index.isValid() ? std::optional(std::pair{index.row(), index.column()})
                                   : std::nullopt;
    // Only records the cell and the position; the event then goes on so the normal tooltip still
    // shows.
    toolTipAt_ = help->globalPos();
  }
  return toolkit::SideWindow::eventFilter(watched, event);
}

void QueueForm::EnableControls() {
  const bool running = session_.Running();
  const bool custom = !Preset().has_value();
  // A session that is already stopping cannot be stopped again.
  const bool stoppable = running && !session_.Progress().stopping;
  // The running session measures a copy of the drive, the file's size, the loops and their time:
  // those stay free for the next start, as the rows' settings do during a run, and the unit
  // shows the figures as chosen. The lines the session's figures go into wait for its end.
  const std::pair<QWidget*, bool> states[] = {
      {cmdStop_, stoppable},
      {cmdStartAll_, !running},
      {cmdStartOne_, !running},
      {cboPreset_, !running},
      {chkMixed_, !running},
      {spnReadShare_, !running && Mixed()},
      {cboOrder_, !running && custom},
      {cboBlockSize_, !running && custom},
      {spnDepth_, !running && custom},
      {spnThreads_, !running && custom},
      {cmdAddTest_, !running && custom},
      {cmdRemoveTest_, !running && custom && lines_.size() > 1},
  };
  // Enabling comes first so that a focus target enabled in this call can take the focus.
  for (const auto& [control, enabled] : states) {
    if (enabled) control->setEnabled(true);
  }
  // A control about to be disabled hands the focus on once, to where it stays (the stop button
  // while it can stop, else the grid and its figures), not from one disabled control to the next.
  QWidget* focused = focusWidget();
  // Moves the focus at most once, from a control about to be disabled to the stop button if it can
  // stop, else to the table.
  for (const auto& [control, enabled] : states) {
    if (!enabled && control->isEnabled() && focused != nullptr &&
        (focused == control || control->isAncestorOf(focused))) {
      (stoppable ? static_cast<QWidget*>(cmdStop_) : tblResults_)->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
  for (const auto& [control, enabled] : states) {
    if (!enabled) control->setEnabled(false);
  }
}

void QueueForm::Copy(CopyForm form) const {
  std::string text;
  switch (form) {
    case CopyForm::Text:
      text = QueueGridText(lines_, Mixed(), Unit());
      break;
    case CopyForm::Markdown:
      text = QueueGridMarkdown(lines_, Mixed(), Unit());
      break;
    case CopyForm::Json:
      // The JSON form takes neither the mixed choice nor the unit.
      text = QueueGridJson(lines_);
      break;
  }
  QApplication::clipboard()->setText(Utf8(text));
}

}  // namespace ui
