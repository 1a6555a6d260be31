// The report's time and rate lines explain themselves in their tooltips, while the lines' texts
// stay as they are. A real run in a temporary folder; a fake clock makes every phase take 16
// ticks for 1 MB.
#include <QHelpEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>
#include <memory>

#include "support/run_spies.h"
#include "support/application_test_main.h"
#include "main_window_setup.h"
#include "support/scoped_locale_environment.h"
#include "support/test_doubles.h"
#include "ui/mainform.h"

namespace {

using testing_support::FakeClock;
using testing_support::MainWindowSetup;
using testing_support::ScopedLocaleEnvironment;

constexpr int kLinesPerReport = 15;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class ResultTooltipsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void linesCarryTheirExplanation_data();
  void linesCarryTheirExplanation();
  void hoveringARateLineShowsIt();

 private:
  QListWidget& List() { return *setup_->form().ResultBox; }

  std::unique_ptr<ScopedLocaleEnvironment> locale_;
  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<MainWindowSetup> setup_;
};

void ResultTooltipsTest::init() {
  locale_ = std::make_unique<ScopedLocaleEnvironment>();
  ScopedLocaleEnvironment::Set("LC_ALL", "C");
  ScopedLocaleEnvironment::Announce();
  clock_ = std::make_unique<FakeClock>(1000, 15);
  setup_ = std::make_unique<MainWindowSetup>();
  // Row 1 alone, as the window opens: 8 KB x 128, no random access.
  testing_support::RowsEnded ended(setup_->form().Core().Owner());
  setup_->form().cmdexecute->click();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, MainWindowSetup::kRunTimeoutMs);
  QCOMPARE(List().count(), kLinesPerReport);
}

void ResultTooltipsTest::cleanup() {
  QToolTip::hideText();
  setup_.reset();
  clock_.reset();
  locale_.reset();
}

void ResultTooltipsTest::linesCarryTheirExplanation_data() {
  QTest::addColumn<int>("line");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("tooltipHas");

  QTest::newRow("write rate") << 7 << Utf8("書込: 62.4999961853027(MB/秒)")
                              << Utf8("正確な時計なら 62.5〜71.43 MB/秒");
  QTest::newRow("read time") << 5 << Utf8("かかった時間（読込):0.0160000007599592秒")
                             << Utf8("シーケンシャル読込: 8,192 バイト × 128 回 = 1,048,576 "
                                     "バイトを転送\n計測: 16 ティック");
  QTest::newRow("random write rate, not run")
      << 13 << Utf8("書込: 0(MB/秒)") << Utf8("ランダムアクセスを指定しなかったため");
  QTest::newRow("heading") << 3 << Utf8("==--シーケンシャルアクセス--==") << QString();
}

// The line's text is the report's, byte for byte; its tooltip role carries the explanation, and
// a line that shows no time or rate has none.
void ResultTooltipsTest::linesCarryTheirExplanation() {
  QFETCH(int, line);
  QFETCH(QString, text);
  QFETCH(QString, tooltipHas);
  const QListWidgetItem* item = List().item(line);
  QCOMPARE(item->text().toUtf8(), text.toUtf8());
  const QString tooltip = item->data(Qt::ToolTipRole).toString();
  if (tooltipHas.isEmpty()) {
    QVERIFY2(tooltip.isEmpty(), qPrintable(tooltip));
  } else {
    QVERIFY2(tooltip.contains(tooltipHas), qPrintable(tooltip));
  }
}

// Hovering the line in the list shows that text.
void ResultTooltipsTest::hoveringARateLineShowsIt() {
  QListWidget& list = List();
  const QListWidgetItem* item = list.item(7);
  const QPoint at = list.visualItemRect(item).center();
  QHelpEvent hover(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(list.viewport(), &hover);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), item->toolTip());
  QVERIFY(QToolTip::text().startsWith(Utf8("シーケンシャル書込: ")));
}

KORVALO_APPLICATION_TEST_MAIN(ResultTooltipsTest)
#include "result_tooltips_test.moc"
