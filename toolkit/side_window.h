// A window of its own beside the main window (the chart, the history): read by a screen reader as
// a frame under its title, closed by Escape, and brought back by whatever opens it again.
#pragma once

#include <QWidget>

namespace toolkit {

// Qt reads a plain widget that is a window as a mere filler, without its title; a side window is
// a frame named by its title. Escape closes it, as it closes a dialog, unless a drop-down list or
// a menu of the window is open: then Escape closes only that, as everywhere. Ctrl+Tab and Ctrl+Shift+Tab
// move on like Tab and Shift+Tab, also out of a control that takes Tab for itself. It stays an
// ordinary window otherwise: it can be minimised, and it has no default button for Enter.
class SideWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SideWindow(QWidget* parent = nullptr);

  // Shows the window in front and gives it the keyboard; a minimised one comes back as it was
  // before (a maximised one stays maximised).
  void Bring();

  // Takes the size wanted, or as much of it as the screen holds with the window's frame (a
  // small screen, a desktop scaled up).
  void ResizeWithinScreen(QSize wanted);

 protected:
  // What a window manager's frame takes of the screen's width, and of its height.
  static constexpr int kFrameAllowance = 16;
  static constexpr int kFrameHeightAllowance = 48;

  // Escape, as a key the focused control left alone: an open list takes its own Escape (a
  // shortcut would be tried once the list has closed on it, and close the window too).
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace toolkit
