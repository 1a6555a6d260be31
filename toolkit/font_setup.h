// The window font. The forms ask for "ＭＳ Ｐゴシック", which no Linux system has; the
// substitutes registered here stand in for it, so every Japanese glyph is drawn.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace toolkit {

// The family name the forms ask for.
QString WindowFontFamily();

// The substitutes for WindowFontFamily(), best first: IPAPGothic (metric-compatible), then Noto
// Sans CJK JP, then every installed family that has Japanese glyphs. Needs the application
// object.
QStringList WindowFontSubstitutes();

// Registers WindowFontSubstitutes() for WindowFontFamily(), and makes WindowFont() the font of
// the whole application, tooltips included. Call once after the application object exists,
// before the first form.
void RegisterFontSubstitutes();

// The forms' font: WindowFontFamily(), 12 pixels high.
QFont WindowFont();

}  // namespace toolkit
