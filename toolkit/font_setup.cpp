#include "toolkit/font_setup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QToolTip>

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

}  // namespace toolkit
