// The About dialog: its layout and texts, its border, the keys that close it or not, and its
// centring on every showing. Modal showings are answered from a zero timer inside the dialog's
// own loop, so no test waits for a person.
#include <QAccessible>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/version.h"
#include "support/qtest_runner.h"
#include "toolkit/font_setup.h"
#include "ui/aboutform.h"
#include "ui/window_centring.h"

namespace {

// Runs `answer` once the dialog's modal loop is running, then makes sure the loop ends even if
// `answer` left the dialog open, and returns what ShowModal returned.
int ShowModalAnswering(TfrmAbout& dialog, const std::function<void()>& answer) {
  QTimer::singleShot(0, &dialog, [&dialog, answer] {
    answer();
    if (dialog.isVisible()) dialog.done(-1);
  });
  return dialog.ShowModal();
}

QWidget* KeyTarget(TfrmAbout& dialog) {
  return dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
}

QPoint ExpectedCentre(const TfrmAbout& dialog) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return screen.topLeft() + ui::CentredOrigin(screen.size(), dialog.frameGeometry().size());
}

}  // namespace

class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  // As at start-up: the form font's substitutes are known before the first window exists.
  void initTestCase() { toolkit::RegisterFontSubstitutes(); }
  void init() { dialog_ = std::make_unique<TfrmAbout>(); }
  void cleanup() { dialog_.reset(); }

  void controls_data();
  void controls();
  void windowProperties();
  void accessibleNames();
  void textsMatchTheVersionRecord();
  void okButtonIsTheDefault();
  void closingKeys_data();
  void closingKeys();
  void escapeLeavesItOpen();
  void closeBoxClosesIt();
  void centredOnEveryShowing();
  void centredOnceFramedByAWindowManager();
  void centring_data();
  void centring();

 private:
  std::unique_ptr<TfrmAbout> dialog_;
};

void AboutTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parentName");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");

  // clang-format off
  QTest::newRow("Panel1")      << "Panel1"      << "QFrame"      << "TfrmAbout" << QRect(8, 8, 289, 113)   << QString();
  QTest::newRow("ProductName") << "ProductName" << "QLabel"      << "Panel1"    << QRect(80, 16, 96, 12)   << "Korvalo";
  // The colon is the full-width one, U+FF1A.
  QTest::newRow("Version")     << "Version"     << "QLabel"      << "Panel1"    << QRect(88, 40, 67, 12)   << QStringLiteral("Version\uFF1A0.5.0");
  QTest::newRow("Label1")      << "Label1"      << "QLabel"      << "Panel1"    << QRect(8, 72, 143, 12)   << QStringLiteral("マルチスレッドディスクベンチ");
  QTest::newRow("Copyright")   << "Copyright"   << "QLabel"      << "Panel1"    << QRect(8, 88, 141, 12)   << "(C) Korvalo developers";
  QTest::newRow("OKButton")    << "OKButton"    << "QPushButton" << "TfrmAbout" << QRect(111, 140, 75, 25) << "OK";
  // clang-format on
}

void AboutTest::controls() {
  QFETCH(QString, name);
  QFETCH(QString, kind);
  QFETCH(QString, parentName);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);

  auto* widget = dialog_->findChild<QWidget*>(name);
  QVERIFY2(widget != nullptr, qPrintable(name));
  QVERIFY(widget->inherits(kind.toLatin1().constData()));
  QCOMPARE(widget->parentWidget()->objectName(), parentName);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    QCOMPARE(label->text(), text);
    // A label keeps its designed corner and grows only as far as its text needs: all of the
    // text shows, in whatever font stands in for the form font.
    QCOMPARE(label->pos(), geometry.topLeft());
    QVERIFY(label->width() >= geometry.width());
    QVERIFY(label->height() >= geometry.height());
    const QFontMetrics metrics(label->font());
    QVERIFY2(metrics.horizontalAdvance(text) <= label->width(), qPrintable(label->text()));
    QVERIFY2(metrics.height() <= label->height(), qPrintable(label->text()));
    QVERIFY(label->geometry().bottomRight().x() < label->parentWidget()->width());
    return;
  }
  QCOMPARE(widget->geometry(), geometry);
  if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), text);
}

void AboutTest::windowProperties() {
  // Half-width katakana, each character spelled out: full-width look-alikes must not pass.
  QCOMPARE(dialog_->windowTitle(),
           QStringLiteral("\uFF8A\uFF9E\uFF70\uFF7C\uFF9E\uFF6E\uFF9D\u60C5\u5831"));
  QCOMPARE(dialog_->size(), QSize(305, 178));
  QCOMPARE(dialog_->minimumSize(), QSize(305, 178));
  QCOMPARE(dialog_->maximumSize(), QSize(305, 178));

  const Qt::WindowFlags flags = dialog_->windowFlags();
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

  QCOMPARE(dialog_->font().family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
  QCOMPARE(dialog_->font().pixelSize(), 12);
  QCOMPARE(dialog_->Copyright->font(), dialog_->font());
  QCOMPARE(dialog_->palette().color(dialog_->backgroundRole()),
           dialog_->palette().color(QPalette::Button));

  // Lowered outside, raised inside: a groove drawn as a sunken box one pixel wide.
  QCOMPARE(dialog_->Panel1->frameShape(), QFrame::Box);
  QCOMPARE(dialog_->Panel1->frameShadow(), QFrame::Sunken);
  QCOMPARE(dialog_->Panel1->lineWidth(), 1);
  QCOMPARE(dialog_->Panel1->midLineWidth(), 0);

  QVERIFY(!dialog_->isVisible());
}

// A screen reader names the dialog, its button and every text in it.
void AboutTest::accessibleNames() {
  const auto name = [](QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
  };
  QCOMPARE(name(dialog_.get()), dialog_->windowTitle());
  QCOMPARE(name(dialog_->OKButton), QStringLiteral("OK"));
  for (QLabel* label : dialog_->findChildren<QLabel*>()) QCOMPARE(name(label), label->text());
}

void AboutTest::textsMatchTheVersionRecord() {
  const QString version = QStringLiteral("%1.%2.%3")
                              .arg(korvalo::kVersionMajor)
                              .arg(korvalo::kVersionMinor)
                              .arg(korvalo::kVersionPatch);
  QCOMPARE(dialog_->Version->text(), QString::fromUtf8("Version：") + version);
  QCOMPARE(dialog_->ProductName->text(),
           QString::fromUtf8(korvalo::kProductName.data(), korvalo::kProductName.size()));
  QCOMPARE(dialog_->Copyright->text(),
           QString::fromUtf8(korvalo::kNotice.data(), korvalo::kNotice.size()));
}

void AboutTest::okButtonIsTheDefault() {
  QVERIFY(dialog_->OKButton->isDefault());
  const int result = ShowModalAnswering(*dialog_, [this] { dialog_->OKButton->click(); });
  QCOMPARE(result, int(QDialog::Accepted));
  QVERIFY(!dialog_->isVisible());
}

void AboutTest::closingKeys_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Return") << int(Qt::Key_Return);
  QTest::newRow("Enter (keypad)") << int(Qt::Key_Enter);
}

// Enter presses OK wherever the focus is: on the button, or on the dialog itself.
void AboutTest::closingKeys() {
  QFETCH(int, key);
  for (const bool onDialog : {false, true}) {
    const int result = ShowModalAnswering(*dialog_, [this, key, onDialog] {
      QWidget* target = onDialog ? static_cast<QWidget*>(dialog_.get()) : KeyTarget(*dialog_);
      QTest::keyClick(target, Qt::Key(key));
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(!dialog_->isVisible());
  }
}

void AboutTest::escapeLeavesItOpen() {
  bool openAfterEscape = false;
  bool openAfterEscapeOnDialog = false;
  const int result = ShowModalAnswering(*dialog_, [&] {
    QTest::keyClick(KeyTarget(*dialog_), Qt::Key_Escape);
    openAfterEscape = dialog_->isVisible();
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    openAfterEscapeOnDialog = dialog_->isVisible();
    dialog_->OKButton->click();
  });
  QVERIFY(openAfterEscape);
  QVERIFY(openAfterEscapeOnDialog);
  QCOMPARE(result, int(QDialog::Accepted));
}

// The close box asks the window to close, as close() does.
void AboutTest::closeBoxClosesIt() {
  const int result = ShowModalAnswering(*dialog_, [this] { dialog_->close(); });
  QCOMPARE(result, int(QDialog::Rejected));
  QVERIFY(!dialog_->isVisible());
}

// The same dialog is shown twice; moved away in between, it comes back to the centre, and it
// answers the second showing like the first. The window, frame included, is what is centred.
void AboutTest::centredOnEveryShowing() {
  QPoint firstPosition;
  QPoint expectedFirst;
  const int first = ShowModalAnswering(*dialog_, [&] {
    firstPosition = dialog_->frameGeometry().topLeft();
    expectedFirst = ExpectedCentre(*dialog_);
    dialog_->move(3, 5);
    dialog_->OKButton->click();
  });
  QCOMPARE(first, int(QDialog::Accepted));
  QCOMPARE(firstPosition, expectedFirst);
  QCOMPARE(dialog_->frameGeometry().topLeft(), QPoint(3, 5));

  QPoint secondPosition;
  QPoint expectedSecond;
  const int second = ShowModalAnswering(*dialog_, [&] {
    secondPosition = dialog_->frameGeometry().topLeft();
    expectedSecond = ExpectedCentre(*dialog_);
    dialog_->close();
  });
  QCOMPARE(second, int(QDialog::Rejected));
  QCOMPARE(secondPosition, expectedSecond);
  QCOMPARE(dialog_->Version->text(), QString::fromUtf8("Version：0.5.0"));
}

// On X11 the window manager frames the dialog only once it is on screen, and tells its size
// later still. Each showing, the first included, ends with the dialog, frame included, in the
// middle of the screen. Runs on a real X display with a window manager (about_test_x11).
void AboutTest::centredOnceFramedByAWindowManager() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    QSKIP("needs an X display with a window manager that frames windows");
  }
  for (int showing = 1; showing <= 2; ++showing) {
    bool framed = false;
    QPoint position;
    QPoint expected;
    ShowModalAnswering(*dialog_, [&] {
      framed = QTest::qWaitFor(
          [this] { return dialog_->frameGeometry().height() > dialog_->height(); }, 5000);
      // Settled: in the middle, or no longer moving.
      static_cast<void>(QTest::qWaitFor(
          [this] { return dialog_->frameGeometry().topLeft() == ExpectedCentre(*dialog_); },
          5000));
      position = dialog_->frameGeometry().topLeft();
      expected = ExpectedCentre(*dialog_);
      dialog_->OKButton->click();
    });
    QVERIFY2(framed, qPrintable(QStringLiteral("showing %1: no frame came").arg(showing)));
    QCOMPARE(position, expected);
    QCOMPARE(dialog_->pos(), position);
  }
}

void AboutTest::centring_data() {
  QTest::addColumn<QSize>("screen");
  QTest::addColumn<QSize>("window");
  QTest::addColumn<QPoint>("origin");

  QTest::newRow("even differences") << QSize(1024, 768) << QSize(304, 178) << QPoint(360, 295);
  QTest::newRow("odd differences truncate")
      << QSize(800, 600) << QSize(305, 178) << QPoint(247, 211);
  QTest::newRow("window as large as the screen")
      << QSize(305, 178) << QSize(305, 178) << QPoint(0, 0);
  QTest::newRow("screen smaller: negative, toward zero")
      << QSize(300, 171) << QSize(305, 178) << QPoint(-2, -3);
  QTest::newRow("screen smaller in one direction")
      << QSize(1280, 100) << QSize(305, 178) << QPoint(487, -39);
}

void AboutTest::centring() {
  QFETCH(QSize, screen);
  QFETCH(QSize, window);
  QFETCH(QPoint, origin);
  QCOMPARE(ui::CentredOrigin(screen, window), origin);
}

KORVALO_QTEST_MAIN(AboutTest)
#include "about_test.moc"
