/*
 * Gives each drop-down list directly inside a window that has an accessible name a hidden label
 * with that name, tied to it as buddy.
 */
#include "ui/list_captions.h"

#include <QComboBox>
#include <QLabel>
#include <QWidget>

namespace ui {

void AddListCaptions(QWidget& parent) {
  for (QComboBox* list : parent.findChildren<QComboBox*>(Qt::FindDirectChildrenOnly)) {
    // A list without an accessible name gets no caption, so no label with empty text is made.
    if (list->accessibleName().isEmpty()) continue;
    auto* caption = new QLabel(list->accessibleName(), &parent);
    caption->setObjectName(list->objectName() + QStringLiteral("Caption"));
    caption->setBuddy(list);
    caption->hide();
  }
}

}  // namespace ui
