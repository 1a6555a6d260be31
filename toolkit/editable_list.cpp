#include "toolkit/editable_list.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>

namespace toolkit {
namespace {

// The completion the toolkit gives an editable list (the rest of an item's text proposed as the
// user types its start, whatever the case), made when the list first takes the focus: until then
// nobody types into it.
class CompletionOnFocus final : public QObject {
 public:
  explicit CompletionOnFocus(QComboBox& list) : QObject(&list), list_(list) {
    list.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      watched->removeEventFilter(this);
      Complete(list_);
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

  static void Complete(QComboBox& list) {
    if (list.lineEdit() == nullptr || list.completer() != nullptr) return;
    auto* completer = new QCompleter(list.model(), list.lineEdit());
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCompletionColumn(list.modelColumn());
    list.setCompleter(completer);
  }

 private:
  QComboBox& list_;
};

}  // namespace

void MakeEditable(std::initializer_list<QComboBox*> lists) {
  // An edit field that brings a completer keeps it: each list's own completer is made only when
  // the list first takes the focus. The one lent here is taken back at once.
  QCompleter lent;
  for (QComboBox* list : lists) {
    if (list->isEditable()) continue;
    auto* edit = new QLineEdit(list);
    // The field is where the list's value is typed: a screen reader names it as the list.
    edit->setAccessibleName(list->accessibleName());
    edit->setCompleter(&lent);
    list->setLineEdit(edit);
    edit->setCompleter(nullptr);
    if (list->hasFocus()) {
      CompletionOnFocus::Complete(*list);
    } else {
      new CompletionOnFocus(*list);
    }
  }
}

}  // namespace toolkit
