#include "toolkit/literal_text.h"

#include <QEvent>
#include <QMessageBox>
#include <QTextDocument>
#include <QWidget>

namespace platform {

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
  if (widget.accessibleDescription() != text) widget.setAccessibleDescription(text);
}

void ShowMessageBoxAsWritten(QObject* receiver, const QEvent& event) {
  if (event.type() != QEvent::Show) return;
  // Before the box's own show handler sizes it to its text.
  if (auto* box = qobject_cast<QMessageBox*>(receiver)) box->setTextFormat(Qt::PlainText);
}

}  // namespace platform
