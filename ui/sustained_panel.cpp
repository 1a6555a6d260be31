/*
 * Builds the sustained-write settings and turns them into a run::SustainedOrder, then walks each
 * start through its steps. With the until-steady limit there is first a short trial write through
 * the core; then the free space is asked off the GUI thread, a window-modal question is opened,
 * and only after it is answered does the real write start. Progress and end callbacks from the
 * core arrive through the listening made in the constructor, and each handler drops what does not
 * belong to the current step_. step_, together with the session's running state, also decides
 * which controls EnableControls leaves usable. At the end the levels, the recovery and how the
 * write ended are shown as text and on the chart.
 */
#include "ui/sustained_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "engine/queue_bounds.h"
#include "run/sustained_trial.h"
#include "toolkit/application.h"
#include "toolkit/background_calls.h"
#include "toolkit/off_thread.h"
#include "ui/sustained_chart.h"
#include "wording/queue_texts.h"
#include "wording/run_status_text.h"
#include "wording/sustained_texts.h"

namespace ui {
namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Large requests, as a long copy makes them; each within the deep-queue tests' bounds.
constexpr std::int32_t kBlockSizes[] = {64 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20, 2 << 20,
                                        4 << 20,  8 << 20,   16 << 20,  32 << 20,  64 << 20};
// Only the list's two ends are checked at compile time; the entries rise between them.
static_assert(engine::kQueueBlockSize.Holds(kBlockSizes[0]) &&
              engine::kQueueBlockSize.Holds(kBlockSizes[std::size(kBlockSizes) - 1]));

// How long the free space is waited for before the question goes without it.
constexpr int kSpaceDeadlineMs = 5000;
// The rest box's upper bound, in seconds: one hour.
constexpr int kRestMostSeconds = 3600;

// Whole mebibytes are shown in MiB, the rest in KiB: 1 << 20 gives "1 MiB", 2 << 20 gives "2 MiB",
// and 64 << 10 gives "64 KiB".
QString BlockSizeText(std::int32_t bytes) {
  return bytes % (1 << 20) == 0 ? QStringLiteral("%1 MiB").arg(bytes >> 20)
                                : QStringLiteral("%1 KiB").arg(bytes >> 10);
}

// A label for a control, its accessible name the same text (as the deep-queue tests' are named),
// its tooltip the control's.
QLabel* LabelFor(QWidget* control, const char* text, const char* toolTip, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setBuddy(control);
  // The accessible name drops the mnemonic's '&', so "ブロックサイズ(&B)" is read as "ブロックサイズ(B)".
  control->setAccessibleName(QString::fromUtf8(text).remove(QLatin1Char('&')));
  control->setToolTip(QString::fromUtf8(toolTip));
  control->setAccessibleDescription(control->toolTip());
  label->setToolTip(control->toolTip());
  return label;
}

// One row of the limit list: the limit it stands for, its shown name and its per-item tooltip.
struct LimitChoice {
  SustainedPanel::Limit limit;
  const char* name;
  const char* toolTip;
};
// Row order here is the combo's row order. ChosenLimit maps a row back through this table, and
// limitValues_ is indexed by the same row, so its defaults (0, 100 GiB, 50 %, 600 s) follow this
// order.
constexpr LimitChoice kLimits[] = {
    {SustainedPanel::Limit::UntilSteady, "速度が落ち着くまで (既定)",
     "速度が落ち込んだ後、遅い速さが 8 GiB か 60 秒続いたら終えます。空き容量の 80 % までで、"
     "5 % と 2 GiB は必ず空けておきます。始める前に数秒書いて所要時間を見積もります"},
    {SustainedPanel::Limit::Size, "サイズ (GiB)", "この量を書いたら終えます"},
    {SustainedPanel::Limit::ShareOfFree, "空き容量の割合 (%)",
     "始めたときの空き容量のこの割合を書いたら終えます"},
    {SustainedPanel::Limit::Time, "時間 (秒)", "この時間書いたら終えます"},
};

}  // namespace

SustainedPanel::SustainedPanel(core::MeasuringCore& core, DriveChoice drive, QWidget* parent)
    : QWidget(parent), core_(core), session_(core.Sustained()), drive_(std::move(drive)) {
  setObjectName(QStringLiteral("SustainedPanel"));
  // The widgets exist before anything is connected. ShowLimitValue then fits the value box to row
  // 0, and EnableControls sets the first states. Listening comes last, so no core callback can
  // reach an unbuilt widget.
  BuildControls();
  ConnectControls();
  ShowLimitValue();
  EnableControls();
  listening_ = core_.Listen(core::SustainedCalls{
      [this](const run::SustainedSessionProgress& progress) { Ticked(progress); },
      [this](const run::SustainedSessionEnd& end) {
        // A trial's end goes to TrialEnded and any other end to Ended; each of them ignores an end
        // that does not match step_.
        if (end.trial) {
          TrialEnded(end);
        } else {
          Ended(end);
        }
      }});
}

void SustainedPanel::BuildControls() {
  auto* settings = new QGroupBox(QString::fromUtf8("連続書込の設定"), this);
  cboBlockSize_ = new QComboBox(settings);
  cboBlockSize_->setObjectName(QStringLiteral("cboSustainedBlockSize"));
  for (const std::int32_t size : kBlockSizes) cboBlockSize_->addItem(BlockSizeText(size), size);
  // Selects the engine's default block size by its data. A default that is not in the list gives
  // -1, which leaves no item selected.
  cboBlockSize_->setCurrentIndex(cboBlockSize_->findData(engine::SustainedSettings{}.blockSize));
  spnDepth_ = new QSpinBox(settings);
  spnDepth_->setObjectName(QStringLiteral("spnSustainedDepth"));
  // The depth's bounds are the engine's queue-depth bounds, the same bounds the deep-queue tests
  // use.
  spnDepth_->setRange(engine::kQueueDepth.least, engine::kQueueDepth.most);
  spnDepth_->setValue(engine::SustainedSettings{}.depth);
  cboLimit_ = new QComboBox(settings);
  cboLimit_->setObjectName(QStringLiteral("cboSustainedLimit"));
  for (const LimitChoice& choice : kLimits) {
    cboLimit_->addItem(QString::fromUtf8(choice.name));
    // Each limit's tooltip sits in ToolTipRole, so the list shows it per item and ShowLimitValue
    // can copy it onto the value box.
    cboLimit_->setItemData(cboLimit_->count() - 1, QString::fromUtf8(choice.toolTip),
                           Qt::ToolTipRole);
  }
  // The unit, range and decimals of the value box are set by ShowLimitValue, not here.
  spnLimit_ = new QDoubleSpinBox(settings);
  spnLimit_->setObjectName(QStringLiteral("spnSustainedLimit"));
  chkRecovery_ = new QCheckBox(QString::fromUtf8("回復も測る(&V)"), settings);
  chkRecovery_->setObjectName(QStringLiteral("chkSustainedRecovery"));
  chkRecovery_->setChecked(true);
  chkRecovery_->setAccessibleName(QString::fromUtf8("回復も測る"));
  chkRecovery_->setToolTip(QString::fromUtf8(
      "速度が落ち込んだ書込の後、ファイルを削除して休ませ、もう一度落ち込むまで書きます。"
      "休ませた間に速い部分がどれだけ戻ったかが分かります"));
  chkRecovery_->setAccessibleDescription(chkRecovery_->toolTip());
  spnRest_ = new QSpinBox(settings);
  spnRest_->setObjectName(QStringLiteral("spnSustainedRest"));
  spnRest_->setRange(0, kRestMostSeconds);
  // The default rest comes from RecoveryOrder's default in milliseconds and is shown in whole
  // seconds, truncated.
  spnRest_->setValue(static_cast<int>(run::RecoveryOrder{}.restMs / 1000));
  spnRest_->setSuffix(QString::fromUtf8(" 秒"));

  auto* grid = new QGridLayout(settings);
  grid->addWidget(
      LabelFor(cboBlockSize_, "ブロックサイズ(&B)", "1 回の書込要求の大きさです", settings), 0, 0);
  grid->addWidget(cboBlockSize_, 0, 1);
  grid->addWidget(
      LabelFor(spnDepth_, "キューの深さ(&Q)", "同時に出しておく書込要求の数です", settings), 0, 2);
  grid->addWidget(spnDepth_, 0, 3);
  grid->addWidget(LabelFor(cboLimit_, "終わり(&L)", "どこまで書くかです", settings), 1, 0);
  grid->addWidget(cboLimit_, 1, 1);
  grid->addWidget(LabelFor(spnLimit_, "上限(&M)", "選んだ終わりの値です", settings), 1, 2);
  grid->addWidget(spnLimit_, 1, 3);
  grid->addWidget(chkRecovery_, 2, 0, 1, 2);
  grid->addWidget(
      LabelFor(spnRest_, "休ませる時間(&R)", "回復を測る前にドライブを休ませる時間です", settings),
      2, 2);
  grid->addWidget(spnRest_, 2, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  chart_ = new SustainedChart(this);
  chart_->setObjectName(QStringLiteral("chtSustained"));
  chart_->setAccessibleName(QString::fromUtf8("連続書込のグラフ"));
  chart_->setMinimumHeight(160);
  // The chart stays out of live mode until a real write starts; Answered turns it on and
  // ShowResult turns it off again.
  chart_->SetLive(false);

  prgProgress_ = new QProgressBar(this);
  prgProgress_->setObjectName(QStringLiteral("prgSustainedProgress"));
  prgProgress_->setAccessibleName(QString::fromUtf8("連続書込の進み具合"));
  prgProgress_->setRange(0, 100);
  prgProgress_->setValue(0);
  lblStage_ = new QLabel(this);
  lblStage_->setObjectName(QStringLiteral("lblSustainedStage"));
  lblStage_->setTextFormat(Qt::PlainText);
  lblStage_->setWordWrap(true);
  // Read as the deep-queue tests' status line is: by its text, described as what it is.
  lblStage_->setAccessibleDescription(QString::fromUtf8("連続書込の状態"));
  lblResult_ = new QLabel(this);
  lblResult_->setObjectName(QStringLiteral("lblSustainedResult"));
  lblResult_->setTextFormat(Qt::PlainText);
  lblResult_->setWordWrap(true);
  // The result is selectable and takes focus, so keyboard and screen-reader users can reach it.
  // Its context menu offers only actCopy_.
  lblResult_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  lblResult_->setFocusPolicy(Qt::StrongFocus);
  lblResult_->setAccessibleDescription(QString::fromUtf8("連続書込の結果"));
  lblResult_->setContextMenuPolicy(Qt::ActionsContextMenu);
  actCopy_ = new QAction(QString::fromUtf8("結果をテキストとしてコピー"), this);
  actCopy_->setObjectName(QStringLiteral("actSustainedCopy"));
  lblResult_->addAction(actCopy_);

  cmdStart_ = new QPushButton(QString::fromUtf8("書込を開始(&W)"), this);
  cmdStart_->setObjectName(QStringLiteral("cmdSustainedStart"));
  cmdStart_->setToolTip(
      QString::fromUtf8("選んだドライブに大きなファイルを書き続け、速さが落ち込むところを測ります。"
                        "書く量を確かめてから始めます"));
  cmdStop_ = new QPushButton(QString::fromUtf8("中止(&S)"), this);
  cmdStop_->setObjectName(QStringLiteral("cmdSustainedStop"));
  cmdStop_->setToolTip(
      QString::fromUtf8("書込を止めてファイルを削除します。ここまでの結果は残ります"));
  for (QPushButton* button : {cmdStart_, cmdStop_}) {
    // Strips "(&W)"-style mnemonic parts, so "書込を開始(&W)" is read as "書込を開始".
    button->setAccessibleName(
        button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))));
    button->setAccessibleDescription(button->toolTip());
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdStart_);
  buttons->addWidget(cmdStop_);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(settings);
  layout->addWidget(chart_, 1);
  layout->addWidget(prgProgress_);
  layout->addWidget(lblStage_);
  layout->addWidget(lblResult_);
  layout->addLayout(buttons);
  // An explicit tab order: settings first, then the result, then the buttons. Each pair is chained
  // in turn.
  QWidget* const order[] = {cboBlockSize_, spnDepth_,  cboLimit_, spnLimit_, chkRecovery_,
                            spnRest_,      lblResult_, cmdStart_, cmdStop_};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void SustainedPanel::ConnectControls() {
  // Every connection uses the panel as its context, so it ends when the panel is destroyed, and
  // each handler is wrapped by toolkit::Guarded.
  const auto on = [this](auto* sender, auto signal, std::function<void()> handler) {
    connect(sender, signal, this, toolkit::Guarded(std::move(handler)));
  };
  on(cboLimit_, qOverload<int>(&QComboBox::currentIndexChanged), [this] { ShowLimitValue(); });
  on(chkRecovery_, &QCheckBox::toggled, [this] { EnableControls(); });
  on(cmdStart_, &QPushButton::clicked, [this] { Start(); });
  on(cmdStop_, &QPushButton::clicked, [this] { Stop(); });
  on(actCopy_, &QAction::triggered, [this] { QApplication::clipboard()->setText(ResultText()); });
}

SustainedPanel::Limit SustainedPanel::ChosenLimit() const {
  // An empty list reports index -1, which is clamped to 0, so the first limit is used.
  return kLimits[static_cast<std::size_t>(std::max(0, cboLimit_->currentIndex()))].limit;
}

// The value's box takes the unit and range of the limit chosen, and the value it had last.
void SustainedPanel::ShowLimitValue() {
  // Saves the box's value under the row shown until now before switching rows. For example, with
  // Size at 100 and a switch to Time, limitValues_[1] becomes 100 and the box shows 600 s. The
  // first call, made from the constructor, stores the box's initial value under row 0.
  limitValues_[shownLimit_] = spnLimit_->value();
  shownLimit_ = std::max(0, cboLimit_->currentIndex());
  // Changing the range can clamp the value; the blocker keeps those intermediate changes from
  // being signalled.
  const QSignalBlocker blocker(spnLimit_);
  switch (ChosenLimit()) {
    case Limit::UntilSteady:
      spnLimit_->setSuffix({});
      spnLimit_->setSpecialValueText(QString::fromUtf8("自動"));
      // A 0..0 range keeps the value at its minimum, so the special value text "自動" is what is
      // shown.
      spnLimit_->setRange(0, 0);
      break;
    case Limit::Size:
      spnLimit_->setSpecialValueText({});
      // Decimals are set before the range because QDoubleSpinBox rounds its bounds to its
      // decimals. With fewer decimals, a minimum of 0.001 could round to 0.
      spnLimit_->setDecimals(3);
      spnLimit_->setRange(0.001, 1 << 20);
      spnLimit_->setSuffix(QStringLiteral(" GiB"));
      break;
    case Limit::ShareOfFree:
      spnLimit_->setSpecialValueText({});
      spnLimit_->setDecimals(0);
      spnLimit_->setRange(1, 100);
      spnLimit_->setSuffix(QStringLiteral(" %"));
      break;
    case Limit::Time:
      spnLimit_->setSpecialValueText({});
      spnLimit_->setDecimals(0);
      spnLimit_->setRange(1, 24 * 3600);
      spnLimit_->setSuffix(QString::fromUtf8(" 秒"));
      break;
  }
  // The remembered value is clamped into the new range, so row 0's stored 0 still fits its 0..0
  // range.
  spnLimit_->setValue(limitValues_[shownLimit_]);
  spnLimit_->setToolTip(cboLimit_->itemData(shownLimit_, Qt::ToolTipRole).toString());
  // Whether spnLimit_ is enabled depends on the limit, so the control states are refreshed here.
  EnableControls();
}

run::SustainedOrder SustainedPanel::OrderFor(const drives::Drive& drive) const {
  run::SustainedOrder order;
  order.drive = drive;
  engine::SustainedSettings& settings = order.settings;
  settings.folder = drive.root;
  settings.blockSize = cboBlockSize_->currentData().toInt();
  settings.depth = spnDepth_->value();
  std::optional<std::int64_t> size;
  switch (ChosenLimit()) {
    case Limit::UntilSteady:
      break;
    case Limit::Size:
      // Converts GiB to bytes, with at least one block. For example, 0.001 GiB is 1073742 bytes,
      // which is kept with a 1 MiB block but becomes 2097152 with a 2 MiB block.
      size =
          std::max<std::int64_t>(std::llround(spnLimit_->value() * (1 << 30)), settings.blockSize);
      // Only a Size limit sets size, which also feeds SustainedPointBytes; every other limit
      // passes nullopt.
      settings.limit.bytes = size;
      break;
    case Limit::ShareOfFree:
      // Percent to a fraction: 50 becomes 0.5.
      settings.limit.shareOfFree = spnLimit_->value() / 100;
      break;
    case Limit::Time:
      // Seconds to nanoseconds: 600 becomes 600000000000.
      settings.limit.nanoseconds = std::llround(spnLimit_->value() * 1e9);
      break;
  }
  settings.pointBytes = run::SustainedPointBytes(settings.blockSize, size);
  if (chkRecovery_->isChecked()) {
    // The recovery is ordered only when the box is checked. Its rest is converted to milliseconds
    // in 64 bits, so 30 s becomes 30000.
    order.recovery = run::RecoveryOrder{std::int64_t{spnRest_->value()} * 1000};
  }
  return order;
}

// The default write first writes a few seconds to reckon how long it takes; any other asks at
// once. Either way, nothing is written for good before the question is answered.
void SustainedPanel::Start() {
  // A second start while any step is under way is ignored.
  if (step_ != Step::Idle) return;
  const std::optional<ChosenDrive> chosen = drive_();
  if (!chosen) {
    SayIdle(QString::fromUtf8("ドライブを選んでください"));
    return;
  }
  order_ = OrderFor(chosen->drive);
  shownDrive_ = chosen->shown;
  // Each start clears the previous trial's rate and stop request. Without a trial, the plan and
  // the question therefore see no rate.
  trialRate_.reset();
  stopAsked_ = false;
  // Limits other than until-steady skip the trial and go straight to the free space.
  if (!order_.UntilSteady()) {
    AskSpace();
    return;
  }
  // The trial runs an order derived by run::SustainedTrialOrder. A refused start shows the refusal
  // and returns to idle.
  const run::QueueStart started = core_.StartSustained(run::SustainedTrialOrder(order_));
  if (started != run::QueueStart::Started) {
    SayIdle(Utf8(wording::QueueStartRefusalText(started)));
    return;
  }
  step_ = Step::Trial;
  prgProgress_->setValue(0);
  lblStage_->setText(QString::fromUtf8("所要時間を見積もるため数秒書いています…"));
  EnableControls();
}

void SustainedPanel::Stop() {
  // During the trial or the write, only the stop request is made here; step_ changes when the end
  // callback arrives. While the space is being asked nothing has been written yet, so going idle
  // is enough, and the late answer is then dropped in AskSpace's callback.
  switch (step_) {
    case Step::Trial:
    case Step::Writing:
      stopAsked_ = true;
      session_.Stop();
      lblStage_->setText(QString::fromUtf8("中止しています…"));
      break;
    case Step::AskingSpace:
      SayIdle(QString::fromUtf8("中止しました。何も書いていません"));
      break;
    case Step::Idle:
    case Step::Asking:
      break;
  }
  EnableControls();
}

void SustainedPanel::TrialEnded(const run::SustainedSessionEnd& end) {
  if (step_ != Step::Trial) return;
  // Stopped here or from the main window's strip.
  if (stopAsked_ || end.Stopped()) {
    SayIdle(QString::fromUtf8("中止しました。試しに書いた分は削除しました"));
    return;
  }
  // The trial counts only with no queue error and no failure text. A failure text is shown as it
  // stands; otherwise the end is worded with its error number.
  const bool wrote = end.outcome.error == engine::QueueRunError::None && end.failure.empty();
  if (!wrote) {
    std::string said =
        end.failure.empty()
            ? wording::SustainedEndText(end, "エラー番号 " + std::to_string(end.outcome.errnoValue))
            : end.failure;
    SayIdle(Utf8(said));
    return;
  }
  // The trial's rate feeds the plan and the question's wording.
  trialRate_ = run::SustainedTrialRate(end);
  AskSpace();
}

// The free space is asked off the GUI thread: a file system that does not answer leaves the
// question without it.
void SustainedPanel::AskSpace() {
  step_ = Step::AskingSpace;
  lblStage_->setText(QString::fromUtf8("空き容量を調べています…"));
  EnableControls();
  // The drive is copied into the call, so the other thread never reads order_.
  const drives::Drive drive = *order_.drive;
  toolkit::StartOffGuiThread<std::optional<drives::DriveSpace>>(
      this, [drive] { return drives::AskDriveSpace(drive); }, kSpaceDeadlineMs,
      [this](std::optional<std::optional<drives::DriveSpace>> space) {
        if (step_ != Step::AskingSpace) return;  // stopped meanwhile
        // An absent outer result becomes no space at all, so the question is asked without the
        // free space.
        Ask(space.value_or(std::nullopt));
      });
}

void SustainedPanel::Ask(const std::optional<drives::DriveSpace>& space) {
  step_ = Step::Asking;
  // The plan is built from the order, the free space (if known) and the trial rate (if any), and
  // the question's text is worded from it.
  const run::SustainedPlan plan = run::PlanSustainedWrite(order_, space, trialRate_);
  question_ = new QMessageBox(QMessageBox::Warning, QString::fromUtf8("連続書込の確認"),
                              Utf8(wording::SustainedConfirmText(plan, trialRate_)),
                              QMessageBox::NoButton, this);
  question_->setObjectName(QStringLiteral("dlgSustainedQuestion"));
  question_->setTextFormat(Qt::PlainText);
  // Qt deletes the box once it closes; the finished handler clears question_ before Answered runs.
  question_->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* start = question_->addButton(QString::fromUtf8("書込開始"), QMessageBox::AcceptRole);
  start->setObjectName(QStringLiteral("cmdSustainedQuestionStart"));
  QPushButton* cancel =
      question_->addButton(QString::fromUtf8("キャンセル"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cmdSustainedQuestionCancel"));
  // Cancel is both the default and the escape button, so neither Enter nor Esc starts a write.
  question_->setDefaultButton(cancel);
  question_->setEscapeButton(cancel);
  // Window-modal and opened with open(), which returns at once: the GUI keeps running and the
  // answer arrives through finished.
  question_->setWindowModality(Qt::WindowModal);
  connect(question_, &QMessageBox::finished, this, toolkit::Guarded([this, start] {
            // Any ending other than the start button, such as Esc or the reject from hideEvent,
            // counts as no.
            const bool yes = question_->clickedButton() == start;
            // Cleared first, so Question() reports no question and hideEvent cannot reject the box
            // twice.
            question_ = nullptr;
            Answered(yes);
          }));
  lblStage_->setText(QString::fromUtf8("書き込む量を確かめてください"));
  EnableControls();
  question_->open();
}

void SustainedPanel::hideEvent(QHideEvent* event) {
  // The reject goes through finished to Answered(false), which leaves the panel idle.
  if (question_ != nullptr) question_->reject();
  QWidget::hideEvent(event);
}

void SustainedPanel::Answered(bool start) {
  if (!start) {
    // The message says whether a trial had written and then removed its data.
    SayIdle(trialRate_ ? QString::fromUtf8("取り消しました。試しに書いた分は削除しました")
                       : QString::fromUtf8("取り消しました。何も書いていません"));
    return;
  }
  const run::QueueStart started = core_.StartSustained(order_);
  if (started != run::QueueStart::Started) {
    SayIdle(Utf8(wording::QueueStartRefusalText(started)));
    return;
  }
  step_ = Step::Writing;
  // The previous write's kept fill, its result and its chart are cleared before the new series
  // arrive.
  fill_.clear();
  prgProgress_->setValue(0);
  lblResult_->clear();
  chart_->SetSeries({});
  chart_->SetLive(true);
  lblStage_->setText(QString::fromUtf8("書込を準備しています"));
  EnableControls();
}

void SustainedPanel::Ticked(const run::SustainedSessionProgress& progress) {
  // Progress that no longer reports a running session is ignored.
  if (!progress.running) return;
  if (step_ == Step::Trial) {
    // Floored, so a progress of 99.7 shows 99, and 100 appears only at a clean end.
    prgProgress_->setValue(static_cast<int>(std::floor(progress.percent)));
    return;
  }
  if (step_ != Step::Writing) return;
  prgProgress_->setValue(static_cast<int>(std::floor(progress.percent)));
  lblStage_->setText(Utf8(wording::SustainedStageText(progress)));
  ShowLive(progress);
  // Controls are refreshed on every tick, because the stop button turns off once the session
  // reports it is stopping.
  EnableControls();
}

// The fill's series as it grows; once its recovery writes, the recovery's beside it.
void SustainedPanel::ShowLive(const run::SustainedSessionProgress& progress) {
  using Stage = run::SustainedSessionProgress::Stage;
  // Points are read from the session on every tick. While filling, a copy is kept in fill_ and the
  // chart's span is the progress's cap. In any other stage the kept fill is drawn with its last
  // field set to true; during Recovering, the session's points are also drawn as "回復".
  std::vector<engine::SustainedPoint> points = session_.Points();
  std::vector<SustainedSeries> series;
  if (progress.stage == Stage::Filling) {
    fill_ = points;
    series.push_back({shownDrive_, std::move(points), {}, false});
    chart_->SetBytesSpan(progress.capBytes);
  } else {
    series.push_back({shownDrive_, fill_, {}, true});
    if (progress.stage == Stage::Recovering) {
      series.push_back({"回復", std::move(points), {}, false});
    }
  }
  chart_->SetSeries(std::move(series));
}

void SustainedPanel::Ended(const run::SustainedSessionEnd& end) {
  if (step_ != Step::Writing) return;
  step_ = Step::Idle;
  // The bar shows 100 only when the queue ended with no error, and 0 otherwise.
  prgProgress_->setValue(end.outcome.error == engine::QueueRunError::None ? 100 : 0);
  lblStage_->clear();
  ShowResult(end);
  EnableControls();
}

void SustainedPanel::ShowResult(const run::SustainedSessionEnd& end) {
  // Any queue error, or a run that was given up, marks the levels as a partial result.
  const bool partial = end.outcome.error != engine::QueueRunError::None || end.givenUp;
  std::string text;
  // Levels, size, duration, average and slowest window are worded only when the fill wrote points.
  // The recovery's line comes after them.
  if (!end.outcome.points.empty()) {
    const run::SustainedLevels& levels = end.levels;
    text = wording::SustainedLevelsText(levels) + "\n" + wording::SustainedSizeText(levels.bytes) +
           " を " + wording::DurationText(std::llround(levels.seconds * 1000)) + "、平均 " +
           wording::SustainedRateText(levels.averageBytesPerSecond);
    if (levels.worstWindow) text += "。" + wording::SustainedWorstWindowText(*levels.worstWindow);
    if (partial) text += " (途中までの結果)";
    if (end.recovery) text += "\n" + wording::SustainedRecoveryText(*end.recovery);
  }
  std::string how;
  // How the write ended takes one source: the failure text first, then the given-up case, then the
  // end's own wording with its error number.
  if (!end.failure.empty()) {
    how = "書込を続けられませんでした: " + end.failure;
  } else if (end.givenUp) {
    how = "ドライブが応答しないため打ち切りました。ファイルはドライブが応答すれば削除されます";
  } else {
    how = wording::SustainedEndText(end, "エラー番号 " + std::to_string(end.outcome.errnoValue));
  }
  // Notes on removed leftovers and on a work file left behind are appended, joined with "。" only
  // when something comes before them.
  if (end.outcome.leftoverRemoved) {
    how += (how.empty() ? "" : "。") + wording::QueueLeftoverRemovedText();
  }
  if (end.fileLeftError) {
    how += (how.empty() ? "" : "。") + wording::WorkFileLeftText(end.filePath, *end.fileLeftError);
  }
  if (!how.empty()) text += (text.empty() ? "" : "\n") + how;
  lblResult_->setText(Utf8(text));

  // The fill is drawn with its levels. The recovery is added only if it wrote points, and only
  // then is the fill's last field set to true.
  std::vector<SustainedSeries> series{{shownDrive_, end.outcome.points, end.levels, false}};
  if (end.recovery && !end.recovery->outcome.points.empty()) {
    series.front().compared = true;
    series.push_back({"回復", end.recovery->outcome.points, end.recovery->levels, false});
  }
  chart_->SetLive(false);
  chart_->SetBytesSpan(0);
  chart_->SetSeries(std::move(series));
}

QString SustainedPanel::ResultText() const {
  // The copy is empty until a result has been shown. Otherwise it is a header with the drive's
  // shown name, the block size and the depth taken from order_, followed by the label's text.
  if (lblResult_->text().isEmpty()) return {};
  const run::SustainedOrder& order = order_;
  return QString::fromUtf8("連続書込 %1\nブロックサイズ %2、キューの深さ %3\n")
             .arg(Utf8(shownDrive_), BlockSizeText(order.settings.blockSize))
             .arg(order.settings.depth) +
         lblResult_->text();
}

void SustainedPanel::SayIdle(const QString& text) {
  step_ = Step::Idle;
  prgProgress_->setValue(0);
  lblStage_->setText(text);
  EnableControls();
}

void SustainedPanel::EnableControls() {
  // A running session keeps every setting disabled even while step_ is Idle.
  const bool idle = step_ == Step::Idle && !session_.Running();
  // Stop is offered during the trial or the write only until a stop has been asked, either here or
  // by the session. While the free space is being asked, stop is always offered.
  const bool stoppable = ((step_ == Step::Trial || step_ == Step::Writing) && !stopAsked_ &&
                          session_.Running() && !session_.Progress().stopping) ||
                         step_ == Step::AskingSpace;
  const std::pair<QWidget*, bool> states[] = {
      {cmdStop_, stoppable}, {cmdStart_, idle},
      {cboBlockSize_, idle}, {spnDepth_, idle},
      {cboLimit_, idle},     {spnLimit_, idle && ChosenLimit() != Limit::UntilSteady},
      {chkRecovery_, idle},  {spnRest_, idle && chkRecovery_->isChecked()},
  };
  // Enabling comes first, so the stop button or the result can take the focus. Disabling comes
  // last, so Qt never moves the focus itself from a widget it is disabling.
  for (const auto& [control, enabled] : states) {
    if (enabled) control->setEnabled(true);
  }
  // A control about to be disabled hands the focus on once: to the stop button while it can
  // stop, else to the result.
  QWidget* focused = focusWidget();
  for (const auto& [control, enabled] : states) {
    if (!enabled && control->isEnabled() && focused == control) {
      (stoppable ? static_cast<QWidget*>(cmdStop_) : lblResult_)->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
  for (const auto& [control, enabled] : states) {
    if (!enabled) control->setEnabled(false);
  }
}

}  // namespace ui
