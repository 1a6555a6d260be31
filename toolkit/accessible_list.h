// What a screen reader is told about a drop-down list: the list's own name and, apart from it,
// the item it shows.
#pragma once

#include <QAccessibleWidget>
#include <QString>
#include <vector>

class QAbstractItemView;
class QComboBox;

namespace toolkit {

// The accessible side of a drop-down list (QComboBox and its subclasses). Qt's own gives a list
// on Linux its current item as name, and leaves the list's name to a label that names it; a list
// named only by its accessibleName property (a label beside it reads "(KB)", or there is none)
// would then be read by its value alone. Here the name is the accessibleName; failing that the
// text of the label whose buddy the list is; failing that the current item, as before. The
// current item (the typed text of an editable list) is the list's value and its text, and a
// change of it is told as the text replaced. The description is the list's tooltip as plain
// text. The children are those of Qt's own: the drop-down part, once the list has first opened,
// and the edit field of an editable list.
class AccessibleList final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit AccessibleList(QComboBox* list);

  void* interface_cast(QAccessible::InterfaceType type) override;

  QString text(QAccessible::Text which) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

  QStringList actionNames() const override;
  QString localizedActionDescription(const QString& action) const override;
  void doAction(const QString& action) override;
  QStringList keyBindingsForAction(const QString& action) const override;

  // The value as text, read-only: it changes by choosing an item, or in the edit field.
  void selection(int index, int* start, int* end) const override;
  int selectionCount() const override { return 0; }
  void addSelection(int /*start*/, int /*end*/) override {}
  void removeSelection(int /*index*/) override {}
  void setSelection(int /*index*/, int /*start*/, int /*end*/) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int /*position*/) override {}
  QString text(int start, int end) const override;
  int characterCount() const override;
  QRect characterRect(int /*offset*/) const override { return {}; }
  int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
  void scrollToSubstring(int /*start*/, int /*end*/) override {}
  QString attributes(int offset, int* start, int* end) const override;

 private:
  QComboBox* List() const;
  QString Value() const;
  QAbstractItemView* DropDown() const;
  std::vector<QObject*> Parts() const;
};

// Makes every drop-down list of the application use AccessibleList. Call it once the application
// object exists, before the first window is built: an accessible side, once made for a list, is
// kept for the list's life.
void InstallAccessibleLists();

}  // namespace toolkit
