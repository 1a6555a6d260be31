// The sustained write's chart, as drawn: each level at its rate over what it wrote, a line down
// the plot where the rate changed and nowhere else, the slowest 1 % shaded, the compared series
// dashed; what an empty chart and a series of one point draw; what hovering finds; the levels in
// words for a screen reader. With KORVALO_CHART_PICTURES=FOLDER it also leaves pictures there.
#include "ui/sustained_chart.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QtTest>
#include <cmath>
#include <vector>

#include "support/application_test_main.h"
#include "support/dark_palette.h"
#include "wording/chart_text.h"

namespace {

using ui::SustainedChart;
using ui::SustainedSeries;

constexpr std::int64_t kGB = 1'000'000'000;
const QSize kSize(800, 500);

// A point every GB: `fast` MB/s for the first `fallAt` GB, `slow` after, `total` GB in all.
std::vector<engine::SustainedPoint> Points(int fallAt, int total, double fast, double slow) {
  std::vector<engine::SustainedPoint> points;
  double seconds = 0;
  for (int gb = 1; gb <= total; ++gb) {
    seconds += 1000.0 / (gb <= fallAt ? fast : slow);
    points.push_back({gb * kGB, std::llround(seconds * 1e9)});
  }
  return points;
}

run::SustainedLevel Level(int fromGB, int toGB, double mbPerSecond) {
  return {fromGB * kGB, toGB * kGB, 0, 0, mbPerSecond * 1e6};
}

// A fall at 10 GB from 2000 to 500 MB/s, with levels set apart from the line (1500 and 800 MB/s)
// so a level's segment is not mistaken for the line, and the slowest 1 % from 16 to 17 GB.
SustainedSeries FallingSeries() {
  SustainedSeries series;
  series.label = "テスト";
  series.points = Points(10, 20, 2000, 500);
  series.levels.bytes = 20 * kGB;
  series.levels.averageBytesPerSecond = 800e6;
  series.levels.levels = {Level(0, 10, 1500), Level(10, 20, 800)};
  series.levels.worstWindow = run::SustainedWindow{16 * kGB, 17 * kGB, 480e6};
  return series;
}

struct Place {
  QImage image;
  SustainedChart::Layout layout;
  int X(double gb) const {
    return static_cast<int>(
        std::lround(layout.plot.left() + layout.plot.width() * layout.size.Fraction(gb)));
  }
  int Y(double mbPerSecond) const {
    return static_cast<int>(std::lround(layout.plot.bottom() -
                                        layout.plot.height() * layout.rate.Fraction(mbPerSecond)));
  }
  // How blue a pixel is: the first series' colour, drawn (well above 50) or shaded (a little).
  int Blue(int x, int y) const {
    const QColor colour = image.pixelColor(x, y);
    return colour.blue() - colour.red();
  }
  // The bluest pixel within `rows` above and below y.
  int BlueNear(int x, int y, int rows = 3) const {
    int most = -255;
    for (int dy = -rows; dy <= rows; ++dy) most = std::max(most, Blue(x, y + dy));
    return most;
  }
};

Place Drawn(const SustainedChart& chart) {
  return {chart.Render(kSize), chart.LayoutFor(QSizeF(kSize))};
}

}  // namespace

class SustainedChartTest : public QObject {
  Q_OBJECT

 private slots:
  void eachLevelIsDrawnAtItsRateOverItsBytes();
  void aChangeIsMarkedWhereTheRateFellOnly();
  void theSlowestOnePercentIsShaded();
  void theComparedSeriesIsDashed();
  void anEmptyChartSaysSo_data();
  void anEmptyChartSaysSo();
  void aSeriesOfOnePointIsDrawnAcrossIt();
  void pointsWithoutTimeAreLeftOut();
  void hoverFindsTheSizeAndRate();
  void theLevelsAreReadOut();
  void pictures();
};

void SustainedChartTest::eachLevelIsDrawnAtItsRateOverItsBytes() {
  SustainedChart chart;
  chart.SetSeries({FallingSeries()});
  const Place drawn = Drawn(chart);
  QVERIFY(drawn.layout.rate.max >= 2000);
  // The fast level at 1500 MB/s over its first 10 GB, not beyond; the slow one at 800 after.
  QVERIFY2(drawn.BlueNear(drawn.X(5), drawn.Y(1500)) > 50, "no fast level at its rate");
  QVERIFY2(drawn.BlueNear(drawn.X(15), drawn.Y(1500)) < 10, "the fast level runs on");
  QVERIFY2(drawn.BlueNear(drawn.X(15), drawn.Y(800)) > 50, "no slow level at its rate");
  QVERIFY2(drawn.BlueNear(drawn.X(5), drawn.Y(800)) < 10, "the slow level starts early");
  // The line itself, from each point's bytes and time.
  QVERIFY(drawn.BlueNear(drawn.X(5), drawn.Y(2000)) > 50);
  QVERIFY(drawn.BlueNear(drawn.X(15), drawn.Y(500)) > 50);
}

void SustainedChartTest::aChangeIsMarkedWhereTheRateFellOnly() {
  SustainedChart chart;
  chart.SetSeries({FallingSeries()});
  const Place drawn = Drawn(chart);
  // Below every line and level, a line runs down the plot at 10 GB, and at no other size.
  const int y = drawn.Y(150);
  QVERIFY2(drawn.Blue(drawn.X(10), y) > 50 || drawn.Blue(drawn.X(10) - 1, y) > 50 ||
               drawn.Blue(drawn.X(10) + 1, y) > 50,
           "no line where the rate fell");
  for (const double gb : {2.0, 5.0, 8.0, 12.0, 15.0, 19.0}) {
    QVERIFY2(drawn.BlueNear(drawn.X(gb), y, 1) < 50, qPrintable(QString::number(gb)));
  }
  // Without levels (a live write's), no change is marked.
  SustainedSeries live = FallingSeries();
  live.levels = {};
  chart.SetSeries({live});
  const Place withoutLevels = Drawn(chart);
  QVERIFY(withoutLevels.BlueNear(withoutLevels.X(10), withoutLevels.Y(150), 1) < 50);
}

void SustainedChartTest::theSlowestOnePercentIsShaded() {
  SustainedChart chart;
  chart.SetSeries({FallingSeries()});
  const Place drawn = Drawn(chart);
  const int y = drawn.Y(1200);  // clear of every line
  const int inside = drawn.Blue(drawn.X(16.5), y);
  QVERIFY2(inside > 8 && inside < 50, qPrintable(QString::number(inside)));
  QCOMPARE(drawn.Blue(drawn.X(14.5), y), 0);
  QCOMPARE(drawn.Blue(drawn.X(18.5), y), 0);
}

void SustainedChartTest::theComparedSeriesIsDashed() {
  // Along the fast level, a dashed one leaves gaps; a solid one none.
  for (const bool compared : {false, true}) {
    SustainedSeries series = FallingSeries();
    series.compared = compared;
    SustainedChart chart;
    chart.SetSeries({series});
    const Place drawn = Drawn(chart);
    int gaps = 0;
    for (int x = drawn.X(1); x < drawn.X(9); ++x) gaps += drawn.Blue(x, drawn.Y(1500)) < 20;
    QCOMPARE(gaps > 5, compared);
  }
}

void SustainedChartTest::anEmptyChartSaysSo_data() {
  QTest::addColumn<bool>("live");
  QTest::newRow("a record") << false;
  QTest::newRow("a write going on") << true;
}

void SustainedChartTest::anEmptyChartSaysSo() {
  QFETCH(bool, live);
  SustainedChart chart;
  chart.SetLive(live);
  SustainedSeries nothingYet;
  nothingYet.label = "書込中";
  chart.SetSeries({nothingYet});
  QVERIFY(chart.accessibleDescription().contains(
      QString::fromStdString(wording::ChartEmptyText(live))));
  // The note is drawn in the middle of the plot.
  const Place drawn = Drawn(chart);
  const QPoint middle = drawn.layout.plot.center().toPoint();
  const QColor base = chart.palette().color(QPalette::Base);
  bool written = false;
  for (int dx = -60; dx <= 60 && !written; ++dx) {
    for (int dy = -8; dy <= 8 && !written; ++dy) {
      written = drawn.image.pixelColor(middle + QPoint(dx, dy)) != base;
    }
  }
  QVERIFY(written);
  // Once there is a point, it says nothing of it.
  nothingYet.points = Points(1, 1, 300, 300);
  chart.SetSeries({nothingYet});
  QVERIFY(!chart.accessibleDescription().contains(
      QString::fromStdString(wording::ChartEmptyText(live))));
}

void SustainedChartTest::aSeriesOfOnePointIsDrawnAcrossIt() {
  SustainedSeries one;
  one.label = "1 点";
  one.points = {{2 * kGB, 1'000'000'000}};  // 2 GB in a second: 2000 MB/s
  SustainedChart chart;
  chart.SetSeries({one});
  const Place drawn = Drawn(chart);
  QVERIFY(drawn.layout.rate.max >= 2000);
  QVERIFY(drawn.BlueNear(drawn.X(0.4), drawn.Y(2000)) > 50);
  QVERIFY(drawn.BlueNear(drawn.X(1.6), drawn.Y(2000)) > 50);
}

void SustainedChartTest::pointsWithoutTimeAreLeftOut() {
  // Points with no time between them (a record's own fault): no rate, no division by zero.
  QVERIFY(!ui::SustainedPointRate({kGB, 5}, {0, 5}));
  QCOMPARE(*ui::SustainedPointRate({3 * kGB, 2'000'000'000}, {kGB, 1'000'000'000}), 2000.0);
  SustainedSeries stuck;
  stuck.label = "止まった時計";
  stuck.points = {{0, 0}, {kGB, 0}};
  SustainedChart chart;
  chart.resize(kSize);
  chart.SetSeries({stuck});
  const Place drawn = Drawn(chart);
  QVERIFY(std::isfinite(drawn.layout.rate.max));
  QVERIFY(!chart.HitAt(drawn.layout.plot.center()));
}

void SustainedChartTest::hoverFindsTheSizeAndRate() {
  SustainedSeries earlier = FallingSeries();
  earlier.label = "前回";
  earlier.compared = true;
  earlier.points = Points(6, 20, 1800, 400);
  SustainedSeries later = FallingSeries();
  later.label = "今回";
  SustainedChart chart;
  chart.resize(kSize);
  chart.SetSeries({earlier, later});
  const Place drawn = Drawn(chart);
  // At 8.5 GB the earlier has fallen to 400 MB/s, the later still writes at 2000: the nearer wins.
  const std::optional<SustainedChart::Hit> high = chart.HitAt(QPointF(drawn.X(8.5), drawn.Y(1950)));
  QVERIFY(high);
  QCOMPARE(high->series, std::size_t{1});
  QCOMPARE(high->mbPerSecond, 2000.0);
  QVERIFY(std::abs(static_cast<double>(high->bytes) / kGB - 8.5) < 0.1);
  const QString text = chart.HoverText(*high);
  QVERIFY2(text.contains(QStringLiteral("今回")) && text.contains(QStringLiteral("8.5 GB")) &&
               text.contains(QStringLiteral("2000 MB/s")),
           qPrintable(text));
  const std::optional<SustainedChart::Hit> low = chart.HitAt(QPointF(drawn.X(8.5), drawn.Y(420)));
  QVERIFY(low);
  QCOMPARE(low->series, std::size_t{0});
  QCOMPARE(low->mbPerSecond, 400.0);
  // Outside the plot, or far from both lines, nothing.
  QVERIFY(!chart.HitAt(QPointF(2, 2)));
  QVERIFY(!chart.HitAt(QPointF(drawn.X(8.5), drawn.Y(1200))));
}

void SustainedChartTest::theLevelsAreReadOut() {
  SustainedSeries series = FallingSeries();
  series.levels.levels.push_back(Level(20, 30, 300));
  series.levels.levels[1].toBytes = 20 * kGB;
  SustainedChart chart;
  chart.SetSeries({series});
  const QString said = chart.accessibleDescription();
  QVERIFY2(said.contains(QString::fromUtf8(
               "テスト：最初の 10.0 GB は 1500 MB/s、その後 800 MB/s（20.0 GB から 300 MB/s）")),
           qPrintable(said));
  QVERIFY2(said.contains(QString::fromUtf8("最も遅い 1 %（16.0 GB から）: 480 MB/s")),
           qPrintable(said));
  // One level: no fall within what was written.
  series.levels.levels = {Level(0, 20, 1500)};
  chart.SetSeries({series});
  QVERIFY(chart.accessibleDescription().contains(QString::fromUtf8("20.0 GB まで落ち込みなし")));
}

void SustainedChartTest::pictures() {
  const QByteArray folder = qgetenv("KORVALO_CHART_PICTURES");
  if (folder.isEmpty()) QSKIP("set KORVALO_CHART_PICTURES to a folder for pictures");
  SustainedSeries earlier = FallingSeries();
  earlier.label = "前回 2026/12/01";
  earlier.compared = true;
  earlier.points = Points(6, 20, 1800, 400);
  earlier.levels.levels = {Level(0, 6, 1800), Level(6, 20, 400)};
  earlier.levels.worstWindow = run::SustainedWindow{12 * kGB, 13 * kGB, 380e6};
  SustainedSeries later = FallingSeries();
  later.label = "今回 2026/12/14";
  later.levels.levels = {Level(0, 10, 2000), Level(10, 20, 500)};
  SustainedChart chart;
  chart.resize(900, 520);
  chart.SetSeries({earlier, later});
  QVERIFY(
      chart.Render(QSize(900, 520), 1).save(QString::fromUtf8(folder) + "/sustained-light.png"));
  chart.setPalette(testing_support::DarkPalette());
  QVERIFY(chart.Render(QSize(900, 520), 2).save(QString::fromUtf8(folder) + "/sustained-dark.png"));
}

KORVALO_APPLICATION_TEST_MAIN(SustainedChartTest)
#include "sustained_chart_test.moc"
