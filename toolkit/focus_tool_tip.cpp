#include "toolkit/focus_tool_tip.h"

#include <QEvent>
#include <QToolTip>
#include <QWidget>

namespace toolkit {
namespace {

class FocusToolTip final : public QObject {
 public:
  explicit FocusToolTip(QWidget& widget) : QObject(&widget), widget_(widget) {
    widget.installEventFilter(this);
  }

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn:
        Show();
        break;
      case QEvent::ToolTipChange:
        if (widget_.hasFocus()) Show();
        break;
      case QEvent::FocusOut:
      case QEvent::Hide:
        QToolTip::hideText();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Show() {
    if (widget_.toolTip().isEmpty()) {
      QToolTip::hideText();
      return;
    }
    // Beneath the widget's start, as a hover there would show it; it stays while the focus does
    // (a key pressed meanwhile hides it, as any tooltip).
    constexpr int kDayMs = 24 * 60 * 60 * 1000;
    QToolTip::showText(widget_.mapToGlobal(QPoint(0, widget_.height())), widget_.toolTip(),
                       &widget_, {}, kDayMs);
  }

  QWidget& widget_;
};

}  // namespace

void ShowToolTipOnFocus(QWidget& widget) {
  widget.setFocusPolicy(Qt::TabFocus);
  new FocusToolTip(widget);
}

}  // namespace toolkit
