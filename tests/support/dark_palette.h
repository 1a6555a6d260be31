// A dark theme's palette, for the tests that check a window stays readable in one.
#pragma once

#include <QColor>
#include <QPalette>

namespace testing_support {

inline QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
  dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
  dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
  dark.setColor(QPalette::ToolTipBase, QColor(0x33, 0x33, 0x33));
  dark.setColor(QPalette::ToolTipText, QColor(0xf0, 0xf0, 0xf0));
  return dark;
}

}  // namespace testing_support
