// The window font. The forms ask for "ＭＳ Ｐゴシック", which no Linux system has; the
// substitutes registered here stand in for it, so every Japanese glyph is drawn.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <thread>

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

// Asks, on a thread of its own, which installed families stand in for the window font in each
// script the windows write (Latin letters, katakana, kanji, hiragana). For a family no system has,
// the font library sorts the installed fonts twice for each script, and that is most of laying
// out a window's first texts; the toolkit keeps the answers for every thread, so the texts the
// GUI thread lays out meanwhile find them. Start it once RegisterFontSubstitutes() has run. Where
// no thread can be had, the GUI thread asks as before.
class WindowFontLookAhead {
 public:
  WindowFontLookAhead();
  ~WindowFontLookAhead();
  WindowFontLookAhead(const WindowFontLookAhead&) = delete;
  WindowFontLookAhead& operator=(const WindowFontLookAhead&) = delete;

  // Returns once every script is looked up (at once when nothing was looked up ahead).
  void Wait();

 private:
  std::thread lookUp_;
};

}  // namespace toolkit
