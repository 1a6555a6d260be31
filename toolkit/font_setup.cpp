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
      // status strip's height (Latin), its buttons (katakana and kanji), then the labels. Asking
      // whether the font has the character finds the script's font without shaping a text or
      // loading a glyph, which the GUI thread would do again for its own texts.
      const QFontMetrics metrics(WindowFont());
      for (const char32_t character : {U'A', U'\u30a2', U'\u5b57', U'\u3042'}) {
        static_cast<void>(metrics.inFontUcs4(character));
      }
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
