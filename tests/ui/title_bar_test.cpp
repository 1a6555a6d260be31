// The title bar the windows draw themselves where the toolkit would draw one with a maximise
// button (Wayland). Run offscreen, where the bar is put on by hand as under Wayland.
#include "toolkit/title_bar.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "support/qtest_runner.h"
#include "toolkit/font_setup.h"
#include "toolkit/form.h"
#include "ui/aboutform.h"

namespace {

QStringList ButtonNames(const QWidget& window) {
  QStringList names;
  const auto* bar = window.findChild<toolkit::TitleBar*>();
  if (bar == nullptr) return names;
  for (const QToolButton* button : bar->findChildren<QToolButton*>()) {
    names.append(button->objectName());
  }
  return names;
}

// The main window's frame: a menu bar above a fixed 601 x 388 client area.
class MainWindowFrame : public toolkit::TForm {
 public:
  MainWindowFrame() {
    setMenuBar(new QMenuBar(this));
    menuBar()->addMenu(QStringLiteral("F"));
    setCentralWidget(new QWidget(this));
    SetClientSize(601, 388);
  }
};

}  // namespace

class TitleBarTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { toolkit::RegisterFontSubstitutes(); }
  void wherePlatformsNeedIt_data();
  void wherePlatformsNeedIt();
  void mainWindow();
  void aboutDialog();
  void closeButtonClosesTheWindow();
};

void TitleBarTest::wherePlatformsNeedIt_data() {
  QTest::addColumn<QString>("platform");
  QTest::addColumn<bool>("ownBar");
  QTest::newRow("wayland") << "wayland" << true;
  QTest::newRow("wayland-egl") << "wayland-egl" << true;
  QTest::newRow("xcb: the window manager draws it") << "xcb" << false;
  QTest::newRow("offscreen") << "offscreen" << false;
}

void TitleBarTest::wherePlatformsNeedIt() {
  QFETCH(QString, platform);
  QFETCH(bool, ownBar);
  QCOMPARE(toolkit::ToolkitDrawsTitleBars(platform), ownBar);
}

// Minimise and close, no maximise; the window asks the toolkit for no title bar at all; the
// menu bar and the client area sit below the bar at their size.
void TitleBarTest::mainWindow() {
  MainWindowFrame window;
  const int clientTop = window.centralWidget()->y();
  const QSize size = window.size();
  toolkit::UseOwnTitleBar(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  QCOMPARE(ButtonNames(window), (QStringList{"minimiseButton", "closeButton"}));
  const Qt::WindowFlags flags = window.windowFlags();
  QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QCOMPARE(window.size(), size + QSize(0, toolkit::TitleBar::kHeight));
  QCOMPARE(window.menuBar()->y(), toolkit::TitleBar::kHeight);
  QCOMPARE(window.centralWidget()->y(), clientTop + toolkit::TitleBar::kHeight);
  QCOMPARE(window.centralWidget()->size(), QSize(601, 388));
  const auto* bar = window.findChild<toolkit::TitleBar*>();
  QCOMPARE(bar->geometry(), QRect(0, 0, window.width(), toolkit::TitleBar::kHeight));
}

// Close only; the placed controls keep their places relative to one another, below the bar.
void TitleBarTest::aboutDialog() {
  TfrmAbout dialog;
  toolkit::UseOwnTitleBar(dialog);
  QCOMPARE(ButtonNames(dialog), QStringList{"closeButton"});
  QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
  QCOMPARE(dialog.size(), QSize(305, 178 + toolkit::TitleBar::kHeight));
  QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  QCOMPARE(dialog.OKButton->geometry(), QRect(111, 140 + toolkit::TitleBar::kHeight, 75, 25));
  QCOMPARE(dialog.Panel1->geometry(), QRect(8, 8 + toolkit::TitleBar::kHeight, 289, 113));
}

void TitleBarTest::closeButtonClosesTheWindow() {
  MainWindowFrame window;
  toolkit::UseOwnTitleBar(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.findChild<toolkit::TitleBar*>()->CloseButton()->click();
  QVERIFY(!window.isVisible());
}

KORVALO_QTEST_MAIN(TitleBarTest)
#include "title_bar_test.moc"
