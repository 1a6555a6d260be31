// What Qt shows of a text in a tooltip, a message box or a label left to guess: it reads the text
// as HTML where Qt::mightBeRichText says it might be markup, and as written otherwise. The
// markup's document is built as Qt builds it, but no resource it asks for is ever loaded.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QUrl>

namespace testing_support {

struct ShownByQt {
  QString text;         // the characters shown
  QStringList asked;    // the resources (images, style sheets) the markup asked for
  bool marked = false;  // an image, a link, a table, or a weight, colour or size of its own
  int lines = 0;        // the lines shown, where the shown width is `width`
};

namespace shown_by_qt {

class AskedResources final : public QTextDocument {
 public:
  QStringList asked;

 protected:
  QVariant loadResource(int /*type*/, const QUrl& name) override {
    asked.append(name.toString());
    return {};
  }
};

}  // namespace shown_by_qt

// `text` as a tooltip shows it. Plain text is never wrapped there; markup is laid out at `width`.
inline ShownByQt AsQtShows(const QString& text, int width = 200) {
  ShownByQt shown;
  if (!Qt::mightBeRichText(text)) {
    shown.text = text;
    shown.lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    return shown;
  }
  shown_by_qt::AskedResources document;
  document.setHtml(text);
  document.setTextWidth(width);
  static_cast<void>(document.documentLayout()->documentSize());  // lays it out, asking for images
  shown.text = document.toPlainText();
  shown.asked = document.asked;
  shown.marked = !document.rootFrame()->childFrames().isEmpty();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    shown.lines += block.layout()->lineCount();
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextCharFormat format = fragment.fragment().charFormat();
      if (format.isImageFormat() || format.isAnchor() || format.fontWeight() > QFont::Normal ||
          format.hasProperty(QTextFormat::ForegroundBrush) ||
          format.hasProperty(QTextFormat::FontPointSize) ||
          format.hasProperty(QTextFormat::FontPixelSize)) {
        shown.marked = true;
      }
    }
  }
  return shown;
}

// What a label shows of its text: as written where it is plain text, else as Qt reads it.
inline ShownByQt AsLabelShows(const QLabel& label) {
  if (label.textFormat() == Qt::PlainText) {
    return {label.text(), {}, false, static_cast<int>(label.text().count(QLatin1Char('\n'))) + 1};
  }
  if (label.textFormat() == Qt::RichText) return AsQtShows(QStringLiteral("<qt>") + label.text());
  return AsQtShows(label.text());
}

}  // namespace testing_support
