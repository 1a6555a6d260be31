/*
 * Draws a plain-text label whose lines are each cut in the middle to fit its width, while text()
 * keeps the whole text. ShownText does the cutting; paintEvent draws its result, and event
 * compares it with text() to show the whole text as a tooltip only where something was cut.
 */
#include "toolkit/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "toolkit/literal_text.h"

namespace toolkit {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

QString ElidedLabel::ShownText() const {
  // A negative indent counts as none: with a contents width of 200, margin 4 and indent -1, each
  // line gets 192 pixels.
  const int room = contentsRect().width() - 2 * margin() - std::max(indent(), 0);
  QStringList lines = text().split(QLatin1Char('\n'));
  for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideMiddle, room);
  return lines.join(QLatin1Char('\n'));
}

QSize ElidedLabel::minimumSizeHint() const {
  // As tall as the text's lines, as narrow as a few characters whatever the text.
  const QMargins margins = contentsMargins();
  const int width = fontMetrics().horizontalAdvance(QStringLiteral("W…W")) + 2 * margin() +
                    margins.left() + margins.right();
  return {width, QLabel::minimumSizeHint().height()};
}

bool ElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (ShownText() != text()) {
      QToolTip::showText(help->globalPos(), LiteralText(text()), this);
    } else {
      QToolTip::hideText();
    }
    // Handled here in both cases, so QLabel's own tooltip handling never runs for this label.
    return true;
  }
  return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  if (indent() > 0) area.setLeft(area.left() + indent());
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                        palette(), isEnabled(), ShownText(), foregroundRole());
}

}  // namespace toolkit
