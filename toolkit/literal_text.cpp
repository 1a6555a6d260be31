#include "toolkit/literal_text.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QMessageBox>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace toolkit {
namespace {

// Shows the tooltip of the item under the pointer in place of the view, as written.
class ItemToolTipsAsWritten final : public QObject {
 public:
  static constexpr QLatin1StringView kName{"itemToolTipsAsWritten"};

  explicit ItemToolTipsAsWritten(QAbstractItemView& view) : QObject(&view), view_(view) {
    setObjectName(kName);
  }

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view_.indexAt(help->pos());
    const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    if (tip.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), LiteralText(tip), view_.viewport(),
                         view_.visualRect(index));
    }
    return true;
  }

 private:
  QAbstractItemView& view_;
};

}  // namespace

QString LiteralText(const QString& text) {
  // Qt's tooltips, message boxes and labels decide by this very test.
  if (!Qt::mightBeRichText(text)) return text;
  // Escaped, nothing in it is a tag or an entity; kept from wrapping, each line stays one line,
  // as in plain text: a path broken over two lines would read as two.
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

void SetLiteralToolTip(QWidget& widget, const QString& text) {
  const QString tip = LiteralText(text);
  if (widget.toolTip() != tip) widget.setToolTip(tip);
  // Only where the tooltip is markup: a description set for every text would be told to a screen
  // reader at each change, where a tooltip is not.
  const QString description = tip == text ? QString() : text;
  if (widget.accessibleDescription() != description) widget.setAccessibleDescription(description);
}

void ShowItemToolTipsAsWritten(QWidget& parent) {
  for (QAbstractItemView* view : parent.findChildren<QAbstractItemView*>()) {
    const QObject* shown =
        view->findChild<QObject*>(ItemToolTipsAsWritten::kName, Qt::FindDirectChildrenOnly);
    if (shown == nullptr) view->viewport()->installEventFilter(new ItemToolTipsAsWritten(*view));
  }
}

void ShowMessageBoxAsWritten(QObject* receiver, const QEvent& event) {
  if (event.type() != QEvent::Show) return;
  // Before the box's own show handler sizes it to its text.
  if (auto* box = qobject_cast<QMessageBox*>(receiver)) box->setTextFormat(Qt::PlainText);
}

}  // namespace toolkit
