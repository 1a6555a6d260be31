#include "toolkit/font_setup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QToolTip>
#include <system_error>

namespace toolkit {

QString WindowFontFamily() { return QStringLiteral("ＭＳ Ｐゴシック"); }

QStringList WindowFontSubstitutes() {
  QStringList substitutes{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
  for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese)) {
    if (!substitutes.contains(family, Qt::CaseInsensitive)) substitutes.append(family);
  }
  return substitutes;
}

void RegisterFontSubstitutes() {
  QFont::insertSubstitutions(WindowFontFamily(), WindowFontSubstitutes());
  // Windows that set no font of their own (menus, tooltips, the toolkit's dialogs) would draw in
  // the desktop's default font, Latin glyphs in one font and Japanese ones in another; and a text
  // laid out before its widget has a font (an edit field's, say) would load that font at start-up
  // for nothing.
  QApplication::setFont(WindowFont());
  QToolTip::setFont(WindowFont());
}

QFont WindowFont() {
  QFont font(WindowFontFamily());
  font.setPixelSize(12);
  return font;
}

WindowFontLookAhead::WindowFontLookAhead() {
  try {
    lookUp_ = std::thread([] {
      // One character of each script, in the order the window's first texts need them: the
      // status strip's height (Latin), its buttons (katakana and kanji), then the labels.
      const QFontMetrics metrics(WindowFont());
      static_cast<void>(metrics.horizontalAdvance(QString::fromUtf8("Aア字あ")));
    });
  } catch (const std::system_error&) {
    // A process limit refused the thread: the GUI thread asks itself.
  }
}

WindowFontLookAhead::~WindowFontLookAhead() { Wait(); }

void WindowFontLookAhead::Wait() {
  if (lookUp_.joinable()) lookUp_.join();
}

}  // namespace toolkit
