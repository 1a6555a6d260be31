#include "toolkit/elided_combo_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace toolkit {

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {}

void ElidedComboBox::paintEvent(QPaintEvent* /*event*/) {
  // As the toolkit paints a closed list, but with the text cut to the room the label has: the
  // edit field less the icon's column, as the style lays it out.
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  int room = field.width() - 2;
  if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, room);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace toolkit
