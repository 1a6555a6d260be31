#include "ui/status_strip.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "toolkit/after_first_paint.h"
#include "toolkit/announcement.h"
#include "toolkit/focus_tool_tip.h"
#include "toolkit/literal_text.h"
#include "wording/chart_text.h"
#include "wording/queue_texts.h"
#include "wording/run_status_text.h"

namespace ui {

namespace {

int Needed(const QLabel& label, const QString& text) {
  return label.fontMetrics().horizontalAdvance(text) + label.indent() +
         (label.width() - label.contentsRect().width());
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

StatusStrip::StatusStrip(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusStrip"));
  // Named for screen readers; its description is the run's state (ShowStatus).
  setAccessibleName(QString::fromUtf8(wording::kStatusStripName));
  // The window has a fixed size: nothing to drag.
  setSizeGripEnabled(false);
  setFixedHeight(kHeight);
  // The buttons keep from the window's right edge the margin the window's buttons keep from its
  // left edge, not flush against its corner.
  setContentsMargins(0, 0, kRightMargin, 0);

  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("lblRunStatus"));
  text_->setTextFormat(Qt::PlainText);
  text_->setIndent(4);
  // The text may be cut, or a shorter form shown: Tab reaches it and shows the fullest form.
  toolkit::ShowToolTipOnFocus(*text_);
  // A label that takes the focus gets a text document of the toolkit's with its first text. Made
  // now, while memory is at hand, not as the first run starts, where a failed allocation inside
  // the toolkit crashes; laid out only when shown, so no font is looked up for it here.
  text_->setText(QStringLiteral(" "));
  text_->setText(QString());
  addWidget(text_, 1);

  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("lblHistoryNote"));
  note_->setTextFormat(Qt::PlainText);
  note_->setMaximumWidth(kNoteWidth);
  note_->hide();
  addPermanentWidget(note_);

  // The deep-queue window's button, left of the other side windows' buttons.
  cmdQueue_ = new QPushButton(QString::fromUtf8(wording::kQueueButton), this);
  cmdQueue_->setObjectName(QStringLiteral("cmdQueue"));
  cmdQueue_->setFixedSize(52, kButtonHeight);
  addPermanentWidget(cmdQueue_);
  cmdQueue_->setToolTip(QString::fromUtf8(wording::kQueueButtonToolTip));
  connect(cmdQueue_, &QPushButton::clicked, this, &StatusStrip::QueueClicked);

  // The history button left of the stop button, which keeps the strip's right end.
  cmdHistory_ = new QPushButton(QString::fromUtf8("履歴"), this);
  cmdHistory_->setObjectName(QStringLiteral("cmdHistory"));
  cmdHistory_->setFixedSize(56, kButtonHeight);
  addPermanentWidget(cmdHistory_);
  connect(cmdHistory_, &QPushButton::clicked, this, &StatusStrip::HistoryClicked);

  // The chart button, there during a run too: the chart follows the run live.
  cmdChart_ = new QPushButton(QString::fromUtf8("グラフ"), this);
  cmdChart_->setObjectName(QStringLiteral("cmdChart"));
  cmdChart_->setFixedSize(48, kButtonHeight);
  addPermanentWidget(cmdChart_);
  cmdChart_->setToolTip(FromUtf8(wording::ChartButtonToolTip()));
  connect(cmdChart_, &QPushButton::clicked, this, &StatusStrip::ChartClicked);

  cmdStop_ = new QPushButton(QString::fromUtf8("中止"), this);
  cmdStop_->setObjectName(QStringLiteral("cmdStop"));
  cmdStop_->setFixedSize(56, kButtonHeight);
  cmdStop_->setEnabled(false);
  cmdStop_->setToolTip(QString::fromUtf8(wording::kStopButtonToolTip));
  addPermanentWidget(cmdStop_);
  connect(cmdStop_, &QPushButton::clicked, this, &StatusStrip::StopClicked);

  // Once the strip is on screen: most of these glyphs are not in the first picture, whose way
  // there they would hold. A window hidden before its first paint looks them up as it hides.
  toolkit::AfterFirstPaint(*this, [this] { LookUpFonts(); });

  announcement_ = new toolkit::Announcement(this);
}

void StatusStrip::SetRunning(bool running) {
  cmdStop_->setEnabled(running);
  // The history and deep-queue buttons stay while rows run: opening a window starts nothing (the
  // deep-queue window refuses a session on a disk the rows measure, and says so).
  running_ = running;
  if (!running) form_ = 0;
}

int StatusStrip::SharedRoom() const {
  // What the text and the note share: the text's room, and the note's with the gap before it.
  int room = text_->width();
  if (!note_->isHidden()) room += note_->geometry().left() - text_->geometry().right() - 1 +
                                   note_->width();
  return room;
}

bool StatusStrip::Fits(const QString& text) const { return Needed(*text_, text) <= SharedRoom(); }

void StatusStrip::FitNote() {
  // The state comes first: the note has what the state's text leaves, and goes where that is too
  // little to read; its whole text stays its tooltip.
  if (layout() != nullptr) layout()->activate();
  const int shared = SharedRoom();
  const int gap = note_->isHidden() ? kNoteGap
                                    : note_->geometry().left() - text_->geometry().right() - 1;
  const int room = std::min(kNoteWidth, shared - Needed(*text_, text_->text()) - gap);
  const bool shown = !noteText_.isEmpty() && room >= kNoteLeast;
  if (shown) {
    note_->setMaximumWidth(room);
    note_->setText(note_->fontMetrics().elidedText(noteText_, Qt::ElideRight, room));
  }
  if (note_->isHidden() == shown) note_->setVisible(shown);
  if (layout() != nullptr) layout()->activate();
}

void StatusStrip::OfferSessionStop(bool offered) {
  if (!running_) cmdStop_->setEnabled(offered);
}

void StatusStrip::LookUpFonts() {
  if (fontsLookedUp_) return;
  fontsLookedUp_ = true;
  // The strip's texts are measured during a run.
  static_cast<void>(text_->fontMetrics().horizontalAdvance(QString::fromUtf8(
      "1: 書込 ランダム書込 読込 ランダム読込 100% 残り 約59分59秒 計算中 終了 中止")));
}

void StatusStrip::showEvent(QShowEvent* event) {
  QStatusBar::showEvent(event);
  LayOutText();
}

void StatusStrip::hideEvent(QHideEvent* event) {
  LookUpFonts();
  QStatusBar::hideEvent(event);
}

void StatusStrip::ShowText(const std::string& text) {
  const QString shown = FromUtf8(text);
  // An unchanged text is not set again, so nothing is redrawn for it.
  if (text_->text() == shown) return;
  text_->setText(shown);
  LayOutText();
}

void StatusStrip::LayOutText() {
  // The focusable label keeps its text in a document, laid out lazily: where its first paint lays
  // it out, the layout asks for a paint again, and the label is drawn twice (at start-up, and at
  // each new text). Measured here, for the width it has, it is laid out before it is drawn.
  static_cast<void>(text_->heightForWidth(text_->width()));
}

void StatusStrip::ChooseForm(const std::vector<std::string>& widest) {
  if (layout() != nullptr) layout()->activate();
  std::size_t form = widest.empty() ? 0 : widest.size() - 1;
  for (std::size_t i = 0; i < widest.size(); ++i) {
    if (Fits(FromUtf8(widest[i]))) {
      form = i;
      break;
    }
  }
  form_ = std::max(form_, form);
}

void StatusStrip::ShowStatus(const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  // The fullest form is always there to read, whichever is shown.
  const QString full = FromUtf8(texts.front());
  toolkit::SetLiteralToolTip(*text_, full);
  // A screen reader reads the fullest form too, as the strip's description (and hears each change
  // of it) and as the text's name, whichever form is shown.
  if (accessibleDescription() != full) setAccessibleDescription(full);
  if (text_->accessibleName() != full) text_->setAccessibleName(full);
  if (layout() != nullptr) layout()->activate();
  std::size_t form = running_ ? std::min(form_, texts.size() - 1) : 0;
  while (form + 1 < texts.size() && !Fits(FromUtf8(texts[form]))) ++form;
  if (running_) form_ = form;
  if (Fits(FromUtf8(texts[form]))) {
    ShowText(texts[form]);
  } else {
    // Not even the shortest fits (a long account of what went wrong): cut off with "…".
    const int room = SharedRoom() - Needed(*text_, QString());
    ShowText(text_->fontMetrics()
                 .elidedText(FromUtf8(texts[form]), Qt::ElideRight, room)
                 .toStdString());
  }
  FitNote();
}

void StatusStrip::AnnounceStatus() { announcement_->Announce(accessibleDescription()); }

QString StatusStrip::Text() const { return text_->text(); }

void StatusStrip::ShowHistoryNote(const std::string& text) {
  noteText_ = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  toolkit::SetLiteralToolTip(*note_, noteText_);
  FitNote();
}

void StatusStrip::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  FitNote();
  LayOutText();
}

QString StatusStrip::HistoryNote() const { return noteText_; }

}  // namespace ui
