/*
 * Gives a window a title bar of its own where the platform name starts with "wayland".
 * UseOwnTitleBar cuts the window's flags down to its kind plus frameless, moves its contents down
 * by TitleBar::kHeight, and creates the bar as the window's child with the flags first asked for.
 * The bar creates only the buttons those flags name, watches the window's events to stay across
 * its top, paints the icon and the elided title, and hands a left-button press to the compositor
 * as a window move.
 */
#include "toolkit/title_bar.h"

#include <QEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace toolkit {
namespace {

constexpr int kButtonSize = 24;
constexpr int kIconSize = 16;
constexpr int kPadding = 6;

QToolButton* NewButton(QWidget& bar, QStyle::StandardPixmap icon, const char* name,
                       const QString& label) {
  auto* button = new QToolButton(&bar);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(bar.style()->standardIcon(icon, nullptr, &bar));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(kButtonSize, kButtonSize);
  button->setToolTip(label);
  button->setAccessibleName(label);
  return button;
}

}  // namespace

bool ToolkitDrawsTitleBars(const QString& platformName) {
  return platformName.startsWith(QStringLiteral("wayland"));
}

void UseOwnTitleBarWhereNeeded(QWidget& window) {
  if (ToolkitDrawsTitleBars(QGuiApplication::platformName())) UseOwnTitleBar(window);
}

void UseOwnTitleBar(QWidget& window) {
  // The buttons the window asks for go to the bar. The window itself keeps only its kind: a
  // frameless window that still asked for a minimise box would get its frame back.
  const Qt::WindowFlags asked = window.windowFlags();
  // Only the type bits and the fixed-size hint survive:
  // Dialog|WindowTitleHint|WindowCloseButtonHint|MSWindowsFixedSizeDialogHint becomes
  // Dialog|MSWindowsFixedSizeDialogHint|FramelessWindowHint, while `asked` still carries the close
  // box for the bar.
  window.setWindowFlags((asked & (Qt::WindowType_Mask | Qt::MSWindowsFixedSizeDialogHint)) |
                        Qt::FramelessWindowHint);
  if (window.layout() != nullptr) {
    // The layout keeps the contents below the bar and the window's fixed size includes it.
    QMargins margins = window.contentsMargins();
    margins.setTop(margins.top() + TitleBar::kHeight);
    window.setContentsMargins(margins);
  } else {
    // Placed controls move down by the bar; a fixed size grows by it.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Child windows are skipped: their position is on the screen, not inside this window.
      if (!child->isWindow()) child->move(child->pos() + QPoint(0, TitleBar::kHeight));
    }
    const QSize grown = window.size() + QSize(0, TitleBar::kHeight);
    // Equal minimum and maximum size marks a fixed size, which must be widened too. For example, a
    // fixed 305x178 becomes a fixed 305x208.
    if (window.minimumSize() == window.maximumSize()) {
      window.setFixedSize(grown);
    } else {
      window.resize(grown);
    }
  }
  // The window is the bar's parent and deletes it, so no pointer is kept here.
  new TitleBar(window, asked);
}

TitleBar::TitleBar(QWidget& window, Qt::WindowFlags buttons) : QWidget(&window), window_(window) {
  setObjectName(QStringLiteral("titleBar"));
  setAutoFillBackground(false);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kPadding, 0, kPadding, 0);
  layout->setSpacing(2);
  // The stretch pushes the buttons to the right end; the title is painted in the space left of
  // them, not laid out.
  layout->addStretch(1);
  if (buttons.testFlag(Qt::WindowMinimizeButtonHint)) {
    minimise_ = NewButton(*this, QStyle::SP_TitleBarMinButton, "minimiseButton",
                          QString::fromUtf8("最小化"));
    connect(minimise_, &QToolButton::clicked, &window, &QWidget::showMinimized);
    layout->addWidget(minimise_);
  }
  if (buttons.testFlag(Qt::WindowCloseButtonHint)) {
    close_ = NewButton(*this, QStyle::SP_TitleBarCloseButton, "closeButton",
                       QString::fromUtf8("閉じる"));
    connect(close_, &QToolButton::clicked, &window, &QWidget::close);
    layout->addWidget(close_);
  }
  // Follow runs now as well, so the bar is placed before the first Resize or Show reaches the
  // filter.
  window.installEventFilter(this);
  Follow();
}

void TitleBar::Follow() {
  setGeometry(0, 0, window_.width(), kHeight);
  // Widgets created later stack above earlier siblings, so the bar is raised again each time it
  // follows the window.
  raise();
  update();
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::WindowTitleChange:
      case QEvent::WindowIconChange:
      // Activation changes the colour group that paintEvent uses, so the bar has to repaint.
      case QEvent::ActivationChange:
        Follow();
        break;
      default:
        break;
    }
  }
  // The window's events are only observed, never consumed.
  return QWidget::eventFilter(watched, event);
}

void TitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette::ColorGroup group =
      window_.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
  painter.fillRect(rect(), palette().color(group, QPalette::Window).darker(112));
  painter.setPen(palette().color(group, QPalette::Mid));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);

  int left = kPadding;
  const QIcon icon = window_.windowIcon();
  if (!icon.isNull()) {
    // The icon is centred vertically: (30 - 16) / 2 = 7 px from the top.
    icon.paint(&painter, QRect(left, (height() - kIconSize) / 2, kIconSize, kIconSize));
    left += kIconSize + kPadding;
  }
  int right = width() - kPadding;
  // The title ends at the leftmost button less the padding. For example, at a width of 305 the
  // close button sits at x 275 and the minimise button at 249, which leaves 243 as the right edge.
  for (const QToolButton* button : {minimise_, close_}) {
    if (button != nullptr) right = std::min(right, button->x() - kPadding);
  }
  // With a window too narrow for the icon and buttons, the width stays 0 rather than negative, and
  // elidedText shortens the title to fit.
  const QRect text(left, 0, std::max(0, right - left), height());
  painter.setPen(palette().color(group, QPalette::WindowText));
  painter.drawText(text, Qt::AlignCenter,
                   fontMetrics().elidedText(window_.windowTitle(), Qt::ElideRight, text.width()));
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Before the window is shown it has no native handle; the press is still accepted and nothing
    // moves.
    if (QWindow* handle = window_.windowHandle()) handle->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace toolkit
