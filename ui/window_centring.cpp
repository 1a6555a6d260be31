#include "ui/window_centring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace ui {
namespace {

// Watches a window until its frame appears, then centres it once more.
class CentreWhenFramed final : public QObject {
 public:
  CentreWhenFramed(QWidget& window, QSize framedSize)
      : QObject(&window), window_(&window), framedSize_(framedSize) {
    window.installEventFilter(this);
    // A window manager that frames at all does so at once; don't watch the window for ever.
    QTimer::singleShot(5000, this, &QObject::deleteLater);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::Show)) {
      const QSize framed = window_->frameGeometry().size();
      if (!done_ && framed != framedSize_) {
        done_ = true;  // the move below reports itself here again
        // Nobody can have dragged a window that had no title bar yet: every move so far was the
        // window manager's.
        CentreOnScreen(*window_);
        deleteLater();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> window_;
  QSize framedSize_;
  bool done_ = false;
};

}  // namespace

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize framed = window.frameGeometry().size();
  const QPoint origin = area.topLeft() + CentredOrigin(area.size(), framed);
  window.move(origin);
  // Unframed so far: the frame may still come.
  if (framed == window.size()) new CentreWhenFramed(window, framed);
}

}  // namespace ui
