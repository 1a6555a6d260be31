#include "ui/status_strip.h"

#include <QLabel>
#include <QPushButton>
#include <string>

namespace ui {

StatusStrip::StatusStrip(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusStrip"));
  // The window has a fixed size: nothing to drag.
  setSizeGripEnabled(false);
  setFixedHeight(kHeight);

  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("lblRunStatus"));
  text_->setTextFormat(Qt::PlainText);
  text_->setIndent(4);
  addWidget(text_, 1);

  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("lblHistoryNote"));
  note_->setTextFormat(Qt::PlainText);
  note_->setMaximumWidth(220);
  note_->hide();
  addPermanentWidget(note_);

  // The history button left of the stop button, which keeps the strip's right end.
  cmdHistory_ = new QPushButton(QString::fromUtf8("履歴"), this);
  cmdHistory_->setObjectName(QStringLiteral("cmdHistory"));
  cmdHistory_->setFixedSize(56, kHeight - 4);
  addPermanentWidget(cmdHistory_);
  connect(cmdHistory_, &QPushButton::clicked, this, &StatusStrip::HistoryClicked);

  // The chart button, there during a run too: the chart follows the run live.
  cmdChart_ = new QPushButton(QString::fromUtf8("グラフ"), this);
  cmdChart_->setObjectName(QStringLiteral("cmdChart"));
  cmdChart_->setFixedSize(48, kHeight - 4);
  addPermanentWidget(cmdChart_);
  connect(cmdChart_, &QPushButton::clicked, this, &StatusStrip::ChartClicked);

  cmdStop_ = new QPushButton(QString::fromUtf8("中止"), this);
  cmdStop_->setObjectName(QStringLiteral("cmdStop"));
  cmdStop_->setFixedSize(56, kHeight - 4);
  cmdStop_->setEnabled(false);
  addPermanentWidget(cmdStop_);
  connect(cmdStop_, &QPushButton::clicked, this, &StatusStrip::StopClicked);


  // The strip's texts are measured during a run: the fonts for their glyphs are looked up now,
  // while memory is at hand, so that a run does not begin by loading fonts (a font library that
  // meets a failed allocation there crashes rather than failing).
  static_cast<void>(text_->fontMetrics().horizontalAdvance(
      QString::fromUtf8("1: 書込 ランダム書込 読込 ランダム読込 100% 残り 約59分59秒 計算中 終了 中止")));

  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &StatusStrip::RefreshDue);
}

void StatusStrip::SetRunning(bool running) {
  cmdStop_->setEnabled(running);
  // While rows run, their progress and the time left need the strip's whole width; the history
  // stays a Ctrl+H away.
  cmdHistory_->setVisible(!running);
  if (running && !refresh_.isActive()) refresh_.start();
  if (!running) refresh_.stop();
}

void StatusStrip::ShowText(const std::string& text) {
  const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // An unchanged text is not set again, so nothing is redrawn for it.
  if (text_->text() != shown) text_->setText(shown);
}

void StatusStrip::ShowFirstFitting(const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  const int room = text_->contentsRect().width() - text_->indent();
  // The fullest form is always there to read, whichever is shown.
  const QString full = QString::fromUtf8(texts.front().data(),
                                         static_cast<qsizetype>(texts.front().size()));
  if (text_->toolTip() != full) text_->setToolTip(full);
  for (const std::string& text : texts) {
    const QString candidate = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (text_->fontMetrics().horizontalAdvance(candidate) <= room) {
      ShowText(text);
      return;
    }
  }
  // Not even the shortest fits (a long account of what went wrong): cut off with "…".
  const std::string& last = texts.back();
  ShowText(text_->fontMetrics()
               .elidedText(QString::fromUtf8(last.data(), static_cast<qsizetype>(last.size())),
                           Qt::ElideRight, room)
               .toStdString());
}

QString StatusStrip::Text() const { return text_->text(); }

void StatusStrip::ShowHistoryNote(const std::string& text) {
  noteText_ = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  note_->setVisible(!noteText_.isEmpty());
  note_->setToolTip(noteText_);
  note_->setText(note_->fontMetrics().elidedText(noteText_, Qt::ElideRight, note_->maximumWidth()));
}

QString StatusStrip::HistoryNote() const { return noteText_; }

}  // namespace ui
