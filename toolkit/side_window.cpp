#include "toolkit/side_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>

namespace toolkit {
namespace {

QAccessibleInterface* SideWindowFactory(const QString& className, QObject* object) {
  // Asked for each class up the object's class chain: every subclass is reached at this name.
  if (className != QLatin1String(SideWindow::staticMetaObject.className())) return nullptr;
  auto* window = qobject_cast<QWidget*>(object);
  return window != nullptr ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

SideWindow::SideWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  // Before any accessible side of the window is made, which is then kept for its life; Qt
  // installs a factory only once.
  QAccessible::installFactory(SideWindowFactory);
  const auto moveOn = [this](QKeySequence keys, bool next) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, next] { focusNextPrevChild(next); });
  };
  moveOn(QKeySequence(Qt::CTRL | Qt::Key_Tab), true);
  // Shift+Tab arrives as Backtab, with or without Shift among the modifiers.
  moveOn(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), false);
  moveOn(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), false);
}

void SideWindow::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SideWindow::ResizeWithinScreen(QSize wanted) {
  const QScreen* screen =
      parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QSize room =
        screen->availableGeometry().size() - QSize(kFrameAllowance, kFrameHeightAllowance);
    wanted = wanted.boundedTo(room.expandedTo(minimumSizeHint()));
  }
  resize(wanted);
}

void SideWindow::Bring() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

}  // namespace toolkit
