#include "toolkit/accessible_list.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTextDocumentFragment>
#include <algorithm>

namespace toolkit {
namespace {

QAccessibleInterface* ListFactory(const QString& className, QObject* object) {
  // Asked once for each class up the object's class chain, before Qt's own factory: the
  // subclasses of QComboBox are reached at this name too.
  if (className != QLatin1String("QComboBox")) return nullptr;
  auto* list = qobject_cast<QComboBox*>(object);
  return list != nullptr ? new AccessibleList(list) : nullptr;
}

// The item shown, or the text typed into an editable list.
QString ValueOf(const QComboBox& list) {
  return list.isEditable() && list.lineEdit() != nullptr ? list.lineEdit()->text()
                                                         : list.currentText();
}

}  // namespace

AccessibleList::AccessibleList(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {
  // A changed value is told as the list's text replaced: Qt tells it as a change of the name,
  // which no longer changes with it.
  QObject::connect(list, &QComboBox::currentTextChanged, list,
                   [list, shown = ValueOf(*list)](const QString& /*text*/) mutable {
                     const QString now = ValueOf(*list);
                     if (now == shown) return;
                     QAccessibleTextUpdateEvent changed(list, 0, shown, now);
                     shown = now;
                     QAccessible::updateAccessibility(&changed);
                   });
}

QComboBox* AccessibleList::List() const { return static_cast<QComboBox*>(widget()); }

QString AccessibleList::Value() const { return ValueOf(*List()); }

void* AccessibleList::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString AccessibleList::text(QAccessible::Text which) const {
  switch (which) {
    case QAccessible::Name: {
      // The accessibleName, else the text of the label whose buddy the list is.
      const QString name = QAccessibleWidget::text(QAccessible::Name);
      return name.isEmpty() ? Value() : name;
    }
    case QAccessible::Value:
      return Value();
    case QAccessible::Description: {
      // A rich-text tooltip is read as the text it shows, not as its markup.
      const QString description = QAccessibleWidget::text(QAccessible::Description);
      return Qt::mightBeRichText(description)
                 ? QTextDocumentFragment::fromHtml(description).toPlainText()
                 : description;
    }
    default:
      return QAccessibleWidget::text(which);
  }
}

// The drop-down part only once it exists (it is made when the list first opens): asking for it
// would make it, and then every change of the list's enabled state would be told again for each
// of its hidden parts.
QAbstractItemView* AccessibleList::DropDown() const {
  return List()->findChild<QAbstractItemView*>();
}

std::vector<QObject*> AccessibleList::Parts() const {
  std::vector<QObject*> parts;
  if (QAbstractItemView* dropDown = DropDown()) parts.push_back(dropDown);
  if (List()->isEditable() && List()->lineEdit() != nullptr) parts.push_back(List()->lineEdit());
  return parts;
}

int AccessibleList::childCount() const { return static_cast<int>(Parts().size()); }

QAccessibleInterface* AccessibleList::child(int index) const {
  const std::vector<QObject*> parts = Parts();
  if (index < 0 || index >= static_cast<int>(parts.size())) return nullptr;
  return QAccessible::queryAccessibleInterface(parts[static_cast<std::size_t>(index)]);
}

int AccessibleList::indexOfChild(const QAccessibleInterface* child) const {
  if (child == nullptr) return -1;
  const std::vector<QObject*> parts = Parts();
  const auto found = std::find(parts.begin(), parts.end(), child->object());
  return found == parts.end() ? -1 : static_cast<int>(found - parts.begin());
}

QAccessibleInterface* AccessibleList::childAt(int x, int y) const {
  // In screen coordinates, as every accessible's rectangle.
  QAccessibleInterface* edit = List()->isEditable() && List()->lineEdit() != nullptr
                                   ? QAccessible::queryAccessibleInterface(List()->lineEdit())
                                   : nullptr;
  return edit != nullptr && edit->rect().contains(x, y) ? edit : nullptr;
}

// The list is the focus proxy of its edit field, which never has the focus itself; a screen
// reader follows the typing there all the same.
QAccessibleInterface* AccessibleList::focusChild() const {
  return List()->isEditable() && List()->lineEdit() != nullptr
             ? QAccessible::queryAccessibleInterface(List()->lineEdit())
             : nullptr;
}

QStringList AccessibleList::actionNames() const {
  return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

QString AccessibleList::localizedActionDescription(const QString& action) const {
  if (action == showMenuAction() || action == pressAction()) {
    return QComboBox::tr("Open the combo box selection popup");
  }
  return QAccessibleWidget::localizedActionDescription(action);
}

void AccessibleList::doAction(const QString& action) {
  if (action == showMenuAction() || action == pressAction()) {
    if (const QAbstractItemView* dropDown = DropDown();
        dropDown != nullptr && dropDown->isVisible()) {
      List()->hidePopup();
    } else {
      List()->showPopup();
    }
    return;
  }
  QAccessibleWidget::doAction(action);
}

QStringList AccessibleList::keyBindingsForAction(const QString& action) const {
  if (action == showMenuAction() || action == pressAction()) return {};
  return QAccessibleWidget::keyBindingsForAction(action);
}

void AccessibleList::selection(int /*index*/, int* start, int* end) const {
  *start = 0;
  *end = 0;
}

QString AccessibleList::text(int start, int end) const { return Value().mid(start, end - start); }

int AccessibleList::characterCount() const { return static_cast<int>(Value().size()); }

QString AccessibleList::attributes(int /*offset*/, int* start, int* end) const {
  *start = 0;
  *end = characterCount();
  return {};
}

void InstallAccessibleLists() { QAccessible::installFactory(ListFactory); }

}  // namespace toolkit
