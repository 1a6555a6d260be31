#include "toolkit/font_setup.h"

#include <QFontDatabase>

namespace platform {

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
}

QFont WindowFont() {
  QFont font(WindowFontFamily());
  font.setPixelSize(12);
  return font;
}

}  // namespace platform
