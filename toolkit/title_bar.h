// A title bar drawn by the window itself, for where the toolkit would draw one that offers
// more than the window allows.
//
// Under Wayland the compositor leaves the title bar to the program (on desktops without
// server-side decorations), and Qt's own always shows minimise, maximise and close, whatever
// the window's flags say. A window with a fixed border and no maximise box gets this one
// instead: the window's icon and title, and only the buttons its flags ask for.
#pragma once

#include <QString>
#include <QWidget>

class QToolButton;

namespace toolkit {

// Whether the toolkit, not a window manager, draws the title bars on this platform ("wayland",
// "wayland-egl", ...).
bool ToolkitDrawsTitleBars(const QString& platformName);

// Where the toolkit draws the title bars (the running platform), gives the top-level `window` a
// TitleBar of its own; elsewhere does nothing. Call after its flags are set.
void UseOwnTitleBarWhereNeeded(QWidget& window);

// Gives the top-level `window` a TitleBar with the buttons its flags ask for: the window becomes
// frameless, grows by the bar's height and its contents move down by it; its client area keeps
// its size.
void UseOwnTitleBar(QWidget& window);

class TitleBar final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 30;

  // The bar of `window` (its parent), with a minimise button where `buttons` (window flags)
  // hold the minimise box and a close button where they hold the close box.
  TitleBar(QWidget& window, Qt::WindowFlags buttons);

  QToolButton* MinimiseButton() const { return minimise_; }
  QToolButton* CloseButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Pressing on the bar drags the window, as the compositor's own title bars do.
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Follow();

  QWidget& window_;
  QToolButton* minimise_ = nullptr;
  QToolButton* close_ = nullptr;
};

}  // namespace toolkit
