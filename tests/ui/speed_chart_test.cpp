// The speed chart widget: ticks for ranges, what hovering finds, the average lines, two records
// overlaid, and the PNG, SVG and clipboard pictures. With KORVALO_CHART_PICTURES=FOLDER it also
// leaves pictures of a four-row run there (light, dark, and at twice the size) to look at.
#include "ui/speed_chart.h"
#include "wording/phase_names.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/speed_series.h"
#include "support/application_test_main.h"
#include "support/dark_palette.h"
#include "ui/chart_axes.h"
#include "wording/chart_text.h"
#include "wording/speed_text.h"

namespace {

using engine::WorkerPhase;
using ui::ChartRow;
using ui::SpeedChart;

// A phase `seconds` long, sampled every 0.1 s, at rate(t).
run::PhaseSpeed Phase(WorkerPhase phase, double start, double seconds,
                      const std::function<double(double)>& rate) {
  run::PhaseSpeed series{phase, start, {}};
  for (double t = 0.1; t <= seconds + 1e-9; t += 0.1) series.points.push_back({t, rate(t)});
  return series;
}

// A row with all four phases, each at its own steady rate with a little ripple; the write falls
// from `cache` to `rates[0]` after `cacheSeconds` when cache > 0.
ChartRow Row(int number, const std::string& drive, std::vector<double> rates, double seconds,
             double cache = 0, double cacheSeconds = 0) {
  ChartRow row;
  row.number = number;
  row.label = wording::ChartRowLabel(number, drive, 1 << 20, 4096, true);
  double start = 0;
  const WorkerPhase phases[] = {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read,
                                WorkerPhase::RandomRead};
  for (std::size_t i = 0; i < 4; ++i) {
    const double rate = rates[i];
    row.speed.phases.push_back(Phase(phases[i], start, seconds, [=](double t) {
      const double ripple = 1 + 0.04 * std::sin(t * 7 + number) + 0.03 * std::sin(t * 2.3);
      return (i == 0 && cache > 0 && t < cacheSeconds ? cache : rate) * ripple;
    }));
    row.listed[phases[i]] = static_cast<float>(row.speed.phases.back().AverageMBps());
    start += seconds + 0.3;
  }
  row.speed.verdicts = run::JudgeSpeed(row.speed);
  row.notes = wording::SpeedNotes(row.speed);
  return row;
}

std::vector<ChartRow> FourRows() {
  std::vector<ChartRow> rows = {Row(1, "c: [/]", {380, 120, 520, 60}, 12, 0),
                                Row(2, "d: [/mnt/data]", {95, 40, 210, 30}, 14, 480, 5),
                                Row(3, "e:", {30, 8, 45, 12}, 10),
                                Row(4, "f: [/media/backup]", {160, 70, 180, 90}, 11)};
  rows[1].speed.temperature = run::DiskTemperature{41, 67, 63, 70, 80, {{0, 41}, {30, 67}, {58, 63}}};
  rows[1].speed.verdicts = run::JudgeSpeed(rows[1].speed);
  rows[1].notes = wording::SpeedNotes(rows[1].speed);
  return rows;
}

}  // namespace

class SpeedChartTest : public QObject {
  Q_OBJECT

 private slots:
  void rateTicks_data();
  void rateTicks();
  void timeTicks_data();
  void timeTicks();
  void tickTexts();
  void logarithmicRateAxis_data();
  void logarithmicRateAxis();
  void aSlowWriteKeepsItsHeightBesideAFastRead();
  void hoverFindsTheLineUnderThePointer();
  void averageLineIsTheListedFigure();
  void overlaidRecordsAreBothFound();
  void drawsTheLineWhereItIs();
  void marksTheCliffItsSpeedSays();
  void aFrameCostsTheWidthNotThePoints_data();
  void aFrameCostsTheWidthNotThePoints();
  void picturesAreWritten();
  void svgTextsAreWholeForAnyRenderer();
  void shortPhasesAreNamedWholeOrNotAtAll_data();
  void shortPhasesAreNamedWholeOrNotAtAll();
  void copiesAnImage();
  void pictures();
};

void SpeedChartTest::rateTicks_data() {
  QTest::addColumn<double>("highest");
  QTest::addColumn<double>("step");
  QTest::addColumn<double>("max");
  QTest::newRow("480") << 480.0 << 100.0 << 500.0;
  QTest::newRow("95") << 95.0 << 20.0 << 100.0;
  QTest::newRow("1543") << 1543.0 << 500.0 << 2000.0;
  QTest::newRow("exactly 600") << 600.0 << 100.0 << 600.0;
  QTest::newRow("0.7") << 0.7 << 0.2 << 0.8;
  QTest::newRow("3.1") << 3.1 << 1.0 << 4.0;
  QTest::newRow("nothing") << 0.0 << 0.2 << 1.0;
}

void SpeedChartTest::rateTicks() {
  QFETCH(double, highest);
  QFETCH(double, step);
  QFETCH(double, max);
  const ui::ChartAxis axis = ui::RateAxis(highest);
  QCOMPARE(axis.step, step);
  QCOMPARE(axis.max, max);
  QCOMPARE(axis.ticks.front(), 0.0);
  QCOMPARE(axis.ticks.back(), max);
  QVERIFY(axis.ticks.size() <= 7);
  QVERIFY(axis.max >= highest);
}

void SpeedChartTest::timeTicks_data() {
  QTest::addColumn<double>("seconds");
  QTest::addColumn<bool>("minutes");
  QTest::addColumn<double>("step");  // seconds
  QTest::addColumn<double>("max");
  QTest::newRow("0.6 s") << 0.6 << false << 0.1 << 0.6;
  QTest::newRow("9 s") << 9.0 << false << 2.0 << 10.0;
  QTest::newRow("45 s") << 45.0 << false << 10.0 << 50.0;
  QTest::newRow("3 min") << 180.0 << false << 30.0 << 180.0;
  QTest::newRow("3 min 1 s") << 181.0 << true << 60.0 << 240.0;
  QTest::newRow("25 min") << 1500.0 << true << 300.0 << 1500.0;
  QTest::newRow("2 h") << 7200.0 << true << 900.0 << 7200.0;
}

void SpeedChartTest::timeTicks() {
  QFETCH(double, seconds);
  QFETCH(bool, minutes);
  QFETCH(double, step);
  QFETCH(double, max);
  const ui::ChartAxis axis = ui::TimeAxis(seconds);
  QCOMPARE(axis.minutes, minutes);
  QCOMPARE(axis.step, step);
  QCOMPARE(axis.max, max);
  QVERIFY(axis.ticks.size() <= 9);
  QCOMPARE(axis.ticks.back(), max);
}

void SpeedChartTest::tickTexts() {
  QCOMPARE(wording::TickText(200, 100), std::string("200"));
  QCOMPARE(wording::TickText(0.6, 0.2), std::string("0.6"));
  QCOMPARE(wording::TickText(1.5, 0.5, ','), std::string("1,5"));
  QCOMPARE(wording::TickText(0.25, 0.05), std::string("0.25"));
  QCOMPARE(wording::TimeAxisTitle(true), std::string("時間（分）"));
}

// Phases within ten times of each other keep the linear axis from 0; beyond, the axis is
// logarithmic from a power of ten at or below a third of the slowest phase.
void SpeedChartTest::logarithmicRateAxis_data() {
  QTest::addColumn<double>("lowest");
  QTest::addColumn<double>("highest");
  QTest::addColumn<bool>("logarithmic");
  QTest::addColumn<double>("min");
  QTest::addColumn<double>("max");
  QTest::addColumn<QList<double>>("ticks");
  QTest::newRow("ten times: linear")
      << 50.0 << 500.0 << false << 0.0 << 500.0 << QList<double>{0, 100, 200, 300, 400, 500};
  QTest::newRow("nothing slow: linear")
      << 0.0 << 480.0 << false << 0.0 << 500.0 << QList<double>{0, 100, 200, 300, 400, 500};
  QTest::newRow("fast read, slow write") << 40.0 << 1900.0 << true << 10.0 << 2000.0
                                         << QList<double>{10, 20, 50, 100, 200, 500, 1000, 2000};
  QTest::newRow("a wide range: decades and the end")
      << 0.5 << 3000.0 << true << 0.1 << 5000.0 << QList<double>{0.1, 1, 10, 100, 1000, 5000};
}

void SpeedChartTest::logarithmicRateAxis() {
  QFETCH(double, lowest);
  QFETCH(double, highest);
  QFETCH(bool, logarithmic);
  QFETCH(double, min);
  QFETCH(double, max);
  QFETCH(QList<double>, ticks);
  const ui::ChartAxis axis = ui::RateAxis(lowest, highest);
  QCOMPARE(axis.logarithmic, logarithmic);
  QCOMPARE(axis.max, max);
  QCOMPARE(QList<double>(axis.ticks.begin(), axis.ticks.end()), ticks);
  if (!logarithmic) return;
  QCOMPARE(axis.min, min);
  QCOMPARE(axis.Fraction(min), 0.0);
  QCOMPARE(axis.Fraction(max), 1.0);
  QCOMPARE(axis.Fraction(0), 0.0);  // a stall lies on the axis' start
  QCOMPARE(wording::TickText(0.1, axis.StepAt(0.1)), std::string("0.1"));
  QCOMPARE(wording::TickText(2000, axis.StepAt(2000)), std::string("2000"));
}

// A run whose reads are fast: the write's line, and its cliff, keep a readable height instead of
// lying flat along the bottom under the read's scale. Read from the drawn pixels: the write's line
// before and after its cliff are far apart, and both well above the plot's bottom.
void SpeedChartTest::aSlowWriteKeepsItsHeightBesideAFastRead() {
  SpeedChart chart;
  chart.resize(800, 440);
  // A write of 120 MB/s falling to 40 after 4 s, a random write of 20, reads of 2000 and 1500.
  chart.SetRows({Row(1, "c: [/]", {40, 20, 2000, 1500}, 10, 120, 4)});
  const SpeedChart::Layout layout = chart.LayoutFor(chart.size());
  const QImage image = chart.grab().toImage();
  const QColor colour = SpeedChart::RowColour(1, false);
  const auto x = [&](double seconds) {
    return static_cast<int>(layout.plot.left() + layout.plot.width() * seconds / layout.time.max);
  };
  // The topmost and the lowest pixel of the row's colour in a column of the plot (the line and
  // its dotted average line).
  const auto inkRows = [&](int column) {
    std::optional<int> top, bottom;
    for (int y = static_cast<int>(layout.plot.top()); y <= static_cast<int>(layout.plot.bottom());
         ++y) {
      const QColor found = image.pixelColor(column, y);
      if (std::abs(found.red() - colour.red()) + std::abs(found.green() - colour.green()) +
              std::abs(found.blue() - colour.blue()) <
          150) {
        if (!top) top = y;
        bottom = y;
      }
    }
    return std::pair{top, bottom};
  };
  const auto [beforeTop, beforeBottom] = inkRows(x(2));
  const auto [afterTop, afterBottom] = inkRows(x(8));
  QVERIFY(beforeTop && afterBottom);
  const double height = layout.plot.height();
  QVERIFY2(
      *afterBottom - *beforeTop > height / 8,
      qPrintable(
          QString("the cliff spans %1 of %2 pixels").arg(*afterBottom - *beforeTop).arg(height)));
  QVERIFY2(layout.plot.bottom() - *afterBottom > height / 8,
           qPrintable(QString("the slow write lies %1 pixels above the bottom")
                          .arg(layout.plot.bottom() - *afterBottom)));
}

// Pointing at a row's line finds that row, its phase and the rate there; pointing at nothing
// finds nothing.
void SpeedChartTest::hoverFindsTheLineUnderThePointer() {
  SpeedChart chart;
  chart.resize(800, 400);
  ChartRow fast;
  fast.number = 1;
  fast.label = "fast";
  fast.speed.phases = {Phase(WorkerPhase::Write, 0, 10, [](double) { return 400.0; }),
                       Phase(WorkerPhase::Read, 10, 10, [](double) { return 300.0; })};
  ChartRow slow = fast;
  slow.number = 2;
  slow.label = "slow";
  slow.speed.phases = {Phase(WorkerPhase::Write, 0, 20, [](double t) { return t < 5 ? 100.0 : 50.0; })};
  chart.SetRows({fast, slow});
  const SpeedChart::Layout layout = chart.LayoutFor(chart.size());
  const auto at = [&](double seconds, double rate) {
    return QPointF(layout.plot.left() + layout.plot.width() * seconds / layout.time.max,
                   layout.plot.bottom() - layout.plot.height() * rate / layout.rate.max);
  };
  struct Case {
    double seconds, rate;
    std::size_t row;
    WorkerPhase phase;
    double found;
  };
  for (const Case& c : {Case{3, 402, 0, WorkerPhase::Write, 400}, Case{14, 296, 0, WorkerPhase::Read, 300},
                        Case{3, 97, 1, WorkerPhase::Write, 100}, Case{12, 55, 1, WorkerPhase::Write, 50}}) {
    const std::optional<SpeedChart::Hit> hit = chart.HitAt(at(c.seconds, c.rate));
    QVERIFY2(hit, qPrintable(QString("%1 s, %2 MB/s").arg(c.seconds).arg(c.rate)));
    QCOMPARE(hit->row, c.row);
    QCOMPARE(hit->phase, c.phase);
    QCOMPARE(hit->mbPerSecond, c.found);
    QVERIFY(!hit->average);
  }
  // In the read, the time counts from the read's start.
  QVERIFY(std::abs(chart.HitAt(at(14, 300))->seconds - 4) < 0.2);
  QCOMPARE(chart.HoverText(*chart.HitAt(at(3, 400))),
           QString::fromUtf8("1行目　書込\n3.0秒\n400 MB/s"));
  QVERIFY(!chart.HitAt(at(15, 200)));  // between the lines
  QVERIFY(!chart.HitAt(at(25, 400)));  // beyond every phase
  QVERIFY(!chart.HitAt(QPointF(2, 2)));  // outside the plot

  // Moving the pointer there shows it; leaving takes it away.
  QMouseEvent move(QEvent::MouseMove, at(3, 400), chart.mapToGlobal(at(3, 400)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  const QImage hovered = chart.grab().toImage();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&chart, &leave);
  QVERIFY(hovered != chart.grab().toImage());
}

// Each phase's average line stands at the figure the list shows, not at the series' own average;
// a phase without one (still running) shows its series' average.
void SpeedChartTest::averageLineIsTheListedFigure() {
  SpeedChart chart;
  chart.resize(800, 400);
  ChartRow row;
  row.number = 3;
  row.speed.phases = {Phase(WorkerPhase::Write, 0, 10, [](double t) { return t < 5 ? 200.0 : 100.0; }),
                      Phase(WorkerPhase::Read, 10, 10, [](double t) { return t < 5 ? 90.0 : 70.0; })};
  row.listed[WorkerPhase::Write] = 149.25f;
  chart.SetRows({row});
  const SpeedChart::Layout layout = chart.LayoutFor(chart.size());
  const auto y = [&](double rate) { return layout.plot.bottom() - layout.plot.height() * rate / layout.rate.max; };
  const auto x = [&](double seconds) { return layout.plot.left() + layout.plot.width() * seconds / layout.time.max; };
  const std::optional<SpeedChart::Hit> write = chart.HitAt(QPointF(x(3), y(149.25)));
  QVERIFY(write && write->average);
  QCOMPARE(write->mbPerSecond, 149.25);
  QCOMPARE(chart.HoverText(*write), QString::fromUtf8("書込の平均 149 MB/s（一覧の値）"));
  const std::optional<SpeedChart::Hit> read = chart.HitAt(QPointF(x(13), y(80)));
  QVERIFY(read && read->average);
  QVERIFY(std::abs(read->mbPerSecond - 80) < 1e-6);
}

// Two records of one drive overlaid: the same colour, the earlier dashed, each found where it is.
void SpeedChartTest::overlaidRecordsAreBothFound() {
  SpeedChart chart;
  chart.resize(800, 420);
  ChartRow now;
  now.number = 1;
  now.label = wording::ChartRowLabel(1, "c: [/]", 1 << 20, 1024, false, "2024/06/01 10:00");
  now.speed.phases = {Phase(WorkerPhase::Write, 0, 10, [](double) { return 300.0; })};
  ChartRow before = now;
  before.compared = true;
  before.label = wording::ChartRowLabel(1, "c: [/]", 1 << 20, 1024, false, "2024/05/01 09:00");
  before.speed.phases = {Phase(WorkerPhase::Write, 0, 8, [](double) { return 420.0; })};
  chart.SetRows({now, before});
  QCOMPARE(SpeedChart::RowColour(now.number, false), SpeedChart::RowColour(before.number, false));
  const SpeedChart::Layout layout = chart.LayoutFor(chart.size());
  const auto at = [&](double seconds, double rate) {
    return QPointF(layout.plot.left() + layout.plot.width() * seconds / layout.time.max,
                   layout.plot.bottom() - layout.plot.height() * rate / layout.rate.max);
  };
  QCOMPARE(chart.HitAt(at(4, 300))->row, std::size_t{0});
  QCOMPARE(chart.HitAt(at(4, 420))->row, std::size_t{1});
  QCOMPARE(chart.HitAt(at(9, 300))->row, std::size_t{0});  // the earlier record ended at 8 s
  QVERIFY(!chart.HitAt(at(9, 420)));
}

// The line is drawn where the series is, along the whole phase: solid for a row, dashed for the
// earlier of two records; a saw covers the band it swings through.
void SpeedChartTest::drawsTheLineWhereItIs() {
  SpeedChart chart;
  chart.resize(800, 400);
  ChartRow now;
  now.number = 1;
  // The read: a saw of zeros, several swings to a pixel.
  run::PhaseSpeed read{WorkerPhase::Read, 10, {}};
  for (int i = 1; i <= 4000; ++i) read.points.push_back({i * 0.0025, i % 2 == 0 ? 0.0 : 150.0});
  now.speed.phases = {Phase(WorkerPhase::Write, 0, 10, [](double) { return 300.0; }), read};
  ChartRow before = now;
  before.compared = true;
  before.speed.phases = {Phase(WorkerPhase::Write, 0, 10, [](double) { return 200.0; })};
  chart.SetRows({now, before});
  const SpeedChart::Layout layout = chart.LayoutFor(chart.size());
  const QImage image = chart.grab().toImage();
  const auto at = [&](double seconds, double rate) {
    return QPoint(static_cast<int>(layout.plot.left() + layout.plot.width() * seconds / layout.time.max),
                  static_cast<int>(std::lround(layout.plot.bottom() -
                                               layout.plot.height() * rate / layout.rate.max)));
  };
  const QColor colour = SpeedChart::RowColour(1, false);
  // Mostly the colour: a line between two pixel rows is blended into both.
  const auto inColour = [&](QPoint point) {
    for (int dy = -1; dy <= 1; ++dy) {
      const QColor found = image.pixelColor(point + QPoint(0, dy));
      if (std::abs(found.red() - colour.red()) + std::abs(found.green() - colour.green()) +
              std::abs(found.blue() - colour.blue()) < 150) {
        return true;
      }
    }
    return false;
  };
  // Every pixel column from 0.5 s to 9.5 s of each phase.
  const int columns = at(9.5, 0).x() - at(0.5, 0).x();
  int solid = 0, dashed = 0, saw = 0;
  for (int x = 0; x < columns; ++x) {
    solid += inColour(at(0.5, 300) + QPoint(x, 0));
    dashed += inColour(at(0.5, 200) + QPoint(x, 0));
    saw += inColour(at(10.5, 75) + QPoint(x, 0));
  }
  QCOMPARE(solid, columns);
  // Dashes of four line widths, gaps of two.
  QVERIFY2(dashed > columns / 2 && dashed < columns * 9 / 10,
           qPrintable(QString("%1 of %2").arg(dashed).arg(columns)));
  QCOMPARE(saw, columns);
}

// A write's cliff is marked, a small triangle pointing down at where the write slowed, as the
// row's speed says (its verdicts, worked out once where the row was made): none where they say
// none, whatever the series look like.
void SpeedChartTest::marksTheCliffItsSpeedSays() {
  const ChartRow row = Row(1, "c:", {95, 40, 210, 30}, 12, 480, 5);
  QVERIFY(row.speed.verdicts.writeCliff);
  const run::SpeedCliff cliff = *row.speed.verdicts.writeCliff;
  ChartRow unjudged = row;
  unjudged.speed.verdicts = {};
  const QColor colour = SpeedChart::RowColour(1, false);
  for (const bool judged : {true, false}) {
    SpeedChart chart;
    chart.resize(800, 400);
    chart.SetRows({judged ? row : unjudged});
    const SpeedChart::Layout layout = chart.LayoutFor(chart.size());
    const QImage image = chart.grab().toImage();
    // The write starts the row at 0 s; the triangle's middle lies 6 pixels above its tip.
    const QPoint inside(
        static_cast<int>(std::lround(layout.plot.left() +
                                     layout.plot.width() * cliff.seconds / layout.time.max)),
        static_cast<int>(std::lround(layout.plot.bottom() -
                                     layout.plot.height() *
                                         layout.rate.Fraction(cliff.mbPerSecondBefore))) -
            6);
    const QColor found = image.pixelColor(inside);
    const int distance = std::abs(found.red() - colour.red()) +
                         std::abs(found.green() - colour.green()) +
                         std::abs(found.blue() - colour.blue());
    QVERIFY2((distance < 60) == judged,
             qPrintable(QString("judged %1: %2 at (%3, %4)")
                            .arg(judged)
                            .arg(found.name())
                            .arg(inside.x())
                            .arg(inside.y())));
  }
}

// Drawing a frame costs what the chart's width does, not what its points do, nor how they
// zigzag: a saw of zeros (as a slow drive's series was, and as old records keep it), tens of
// thousands of points, records compared. The time the GUI thread spends on a frame is measured:
// a whole frame, and one where only the hover moved. The bounds are wide (a few milliseconds are
// usual); stroking such series took seconds a frame (24 s for the live saw of 2 000 points).
void SpeedChartTest::aFrameCostsTheWidthNotThePoints_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("points");  // per phase, four phases a row
  QTest::addColumn<bool>("saw");
  QTest::addColumn<bool>("compared");
  QTest::newRow("a live saw of zeros") << 1 << 2000 << true << false;
  QTest::newRow("four old records' saws") << 4 << 4000 << true << false;
  QTest::newRow("an earlier record's saw, dashed") << 2 << 4000 << true << true;
  QTest::newRow("forty thousand points of noise") << 1 << 40000 << false << false;
  QTest::newRow("a saw of forty thousand points") << 1 << 40000 << true << true;
}

void SpeedChartTest::aFrameCostsTheWidthNotThePoints() {
  QFETCH(int, rows);
  QFETCH(int, points);
  QFETCH(bool, saw);
  QFETCH(bool, compared);
  std::vector<ChartRow> chartRows;
  const WorkerPhase phases[] = {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read,
                                WorkerPhase::RandomRead};
  for (int r = 0; r < rows; ++r) {
    ChartRow row;
    row.number = compared ? 1 : r + 1;
    row.compared = compared && r == 1;
    row.label = "row";
    double start = 0;
    for (const WorkerPhase phase : phases) {
      run::PhaseSpeed series{phase, start, {}};
      for (int i = 1; i <= points; ++i) {
        const double noise = 200 + 150 * std::sin(i * 12.9898 + r) * std::sin(i * 0.37);
        series.points.push_back({i * 0.1, saw ? (i % 2 == 0 ? 0.0 : 10.0 + r) : noise});
      }
      start += series.Seconds() + 0.3;
      row.speed.phases.push_back(std::move(series));
    }
    row.speed.verdicts = run::JudgeSpeed(row.speed);
    row.notes = wording::SpeedNotes(row.speed);
    chartRows.push_back(std::move(row));
  }
  SpeedChart chart;
  chart.resize(860, 460);
  chart.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chart));
  chart.repaint();  // fonts and the like made once, before timing

  // On the GUI thread, as a frame is: the rows set, then painted on screen.
  QElapsedTimer timer;
  timer.start();
  chart.SetRows(chartRows);
  chart.repaint();
  const qint64 wholeMs = timer.elapsed();

  const SpeedChart::Layout layout = chart.LayoutFor(chart.size());
  const QPointF middle = layout.plot.center();
  timer.restart();
  QMouseEvent move(QEvent::MouseMove, middle, chart.mapToGlobal(middle), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  chart.repaint();
  const qint64 hoverMs = timer.elapsed();

  timer.restart();
  const QImage exported = chart.ToImage(2);
  const qint64 exportMs = timer.elapsed();
  qInfo("a whole frame %lld ms, a hover frame %lld ms, the picture at twice the size %lld ms",
        wholeMs, hoverMs, exportMs);
  // Wide enough for a sanitizer's build on a busy machine: a few milliseconds are usual.
  QVERIFY2(wholeMs < 1000, qPrintable(QString("a whole frame took %1 ms").arg(wholeMs)));
  QVERIFY2(hoverMs < 250, qPrintable(QString("a hover frame took %1 ms").arg(hoverMs)));
  QVERIFY2(exportMs < 2000, qPrintable(QString("the picture took %1 ms").arg(exportMs)));
  QCOMPARE(exported.size(), QSize(1720, 920));
}

void SpeedChartTest::picturesAreWritten() {
  SpeedChart chart;
  chart.resize(640, 360);
  chart.SetRows(FourRows());
  const QImage image = QImage::fromData(chart.PngBytes(2), "PNG");
  QCOMPARE(image.size(), QSize(1280, 720));
  // The picture is the chart: one of its row's colours is in it.
  bool found = false;
  const QColor colour = SpeedChart::RowColour(2, false);
  for (int y = 0; y < image.height() && !found; y += 2) {
    for (int x = 0; x < image.width() && !found; ++x) found = image.pixelColor(x, y) == colour;
  }
  QVERIFY(found);
  QVERIFY(QString::fromUtf8(chart.SvgBytes()).contains(QStringLiteral("<svg")));
}

// The texts an SVG of the chart holds, one per element.
QStringList SvgTexts(const SpeedChart& chart) {
  QStringList texts;
  QXmlStreamReader reader(chart.SvgBytes());
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement &&
        reader.name() == QLatin1String("text")) {
      texts << reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
  }
  return texts;
}

void SpeedChartTest::shortPhasesAreNamedWholeOrNotAtAll_data() {
  QTest::addColumn<int>("width");
  QTest::newRow("900 px") << 900;
  QTest::newRow("600 px") << 600;
}

// A row whose random phases are short beside its sequential ones: each lane says its phase by
// the longest of its names that fits, or says nothing, never a name cut to "ラ…" or a lone "…".
void SpeedChartTest::shortPhasesAreNamedWholeOrNotAtAll() {
  QFETCH(int, width);
  ChartRow row;
  row.number = 1;
  row.label = wording::ChartRowLabel(1, "c: [/]", 1 << 20, 4096, true);
  double start = 0;
  for (const auto& [phase, seconds] : {std::pair{WorkerPhase::Write, 60.0},
                                       std::pair{WorkerPhase::RandomWrite, 6.0},
                                       std::pair{WorkerPhase::Read, 60.0},
                                       std::pair{WorkerPhase::RandomRead, 0.4}}) {
    row.speed.phases.push_back(Phase(phase, start, seconds, [](double) { return 100.0; }));
    start += seconds;
  }
  SpeedChart chart;
  chart.resize(width, 520);
  chart.SetRows({row});
  const QStringList texts = SvgTexts(chart);
  QStringList names;
  for (const WorkerPhase phase : {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read,
                                  WorkerPhase::RandomRead}) {
    for (const std::string& name : wording::PhaseNamesNarrowing(phase)) {
      names << QString::fromStdString(name);
    }
  }
  for (const QString& text : texts) {
    if (!text.endsWith(QChar(0x2026))) continue;
    const QString kept = text.chopped(1);
    for (const QString& name : names) {
      QVERIFY2(kept.isEmpty() ? false : !name.startsWith(kept), qPrintable(text));
    }
    QVERIFY2(!kept.isEmpty(), "a lane says only \"…\"");
  }
  // The long phases by their names, the short random write by one of its own.
  QVERIFY(texts.contains(QString::fromStdString(wording::PhaseName(WorkerPhase::Write))));
  QVERIFY(texts.contains(QString::fromStdString(wording::PhaseName(WorkerPhase::Read))));
  bool randomWrite = false;
  for (const std::string& name : wording::PhaseNamesNarrowing(WorkerPhase::RandomWrite)) {
    randomWrite = randomWrite || texts.contains(QString::fromStdString(name));
  }
  QVERIFY2(randomWrite || width < 900, qPrintable(texts.join(u'|')));
}

// The SVG's texts are whole strings, one element each, in the chart's font with a generic
// fallback, so a renderer with other fonts lays each out whole instead of placing pieces measured
// for a font it lacks. Drawn by a second renderer (rsvg-convert) where there is one: every legend
// line has its ink where its text starts.
void SpeedChartTest::svgTextsAreWholeForAnyRenderer() {
  SpeedChart chart;
  chart.resize(900, 520);
  chart.SetRows(FourRows());
  const QByteArray svg = chart.SvgBytes();
  QStringList texts;
  // The font family each text is drawn in: its own or its nearest group's.
  QStringList families;
  QStringList inherited{QString()};
  QXmlStreamReader reader(svg);
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) inherited.removeLast();
    if (token != QXmlStreamReader::StartElement) continue;
    const QString family = reader.attributes().value("font-family").toString();
    inherited << (family.isEmpty() ? inherited.last() : family);
    if (reader.name() == QLatin1String("text")) {
      families << inherited.last();
      texts << reader.readElementText(QXmlStreamReader::IncludeChildElements);
      inherited.removeLast();
    }
  }
  QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
  for (const ChartRow& row : chart.Rows()) {
    QVERIFY2(texts.contains(QString::fromStdString(row.label)), row.label.c_str());
    for (const std::string& note : row.notes)
      QVERIFY2(texts.contains(QString::fromStdString(note)), note.c_str());
  }
  QVERIFY(texts.contains(QStringLiteral("MB/s")));
  QVERIFY(texts.contains(QString::fromStdString(wording::TimeAxisTitle(false))));
  for (const QString& family : families) {
    QVERIFY2(family.trimmed().endsWith(QLatin1String("sans-serif")), qPrintable(family));
  }

  const QString renderer = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
  if (renderer.isEmpty())
    QSKIP("rsvg-convert (librsvg2-bin) is not installed: the second renderer is not tried");
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  QFile file(folder.filePath("chart.svg"));
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write(svg) == svg.size());
  file.close();
  const QString png = folder.filePath("chart.png");
  QProcess process;
  process.start(renderer, {QStringLiteral("-w"), QString::number(chart.width()),
                           QStringLiteral("-o"), png, file.fileName()});
  QVERIFY(process.waitForFinished(60000));
  QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
           process.readAllStandardError().constData());
  QImage drawn(png);
  QVERIFY(!drawn.isNull());
  drawn = drawn.convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(drawn.width(), chart.width());
  // Each legend line: dark ink (text) in the first few characters after the swatch.
  const SpeedChart::Layout layout = chart.LayoutFor(chart.size());
  const double line = QFontMetricsF(chart.font()).height();
  const int lines = static_cast<int>(std::lround(layout.legend.height() / line));
  for (int i = 0; i < lines; ++i) {
    int ink = 0;
    for (int y = static_cast<int>(layout.legend.top() + i * line);
         y < layout.legend.top() + (i + 1) * line; ++y) {
      for (int x = 36; x < 90; ++x) {
        const QColor found = QColor::fromRgba(drawn.pixel(x, y));
        ink += found.alpha() > 128 && found.lightness() < 160;
      }
    }
    QVERIFY2(ink > 10, qPrintable(QString("legend line %1 has no text").arg(i + 1)));
  }
}

void SpeedChartTest::copiesAnImage() {
  SpeedChart chart;
  chart.resize(400, 300);
  chart.SetRows(FourRows());
  chart.CopyImage();
  const QImage copied = QGuiApplication::clipboard()->image();
  QCOMPARE(copied.size(), QSize(800, 600));
}

// Pictures to look at, when asked for.
void SpeedChartTest::pictures() {
  const QByteArray folder = qgetenv("KORVALO_CHART_PICTURES");
  if (folder.isEmpty()) QSKIP("set KORVALO_CHART_PICTURES to a folder for pictures");
  SpeedChart chart;
  chart.resize(900, 520);
  chart.SetRows(FourRows());
  const auto save = [&](const char* name, const QByteArray& bytes) {
    QFile file(QString::fromUtf8(folder) + "/" + name);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
  };
  save("chart-light-1x.png", chart.PngBytes(1));
  save("chart-light-2x.png", chart.PngBytes(2));
  save("chart.svg", chart.SvgBytes());
  chart.setPalette(testing_support::DarkPalette());
  save("chart-dark-2x.png", chart.PngBytes(2));
  // A fast read beside a slow write with a cliff: the logarithmic axis.
  chart.setPalette(QApplication::palette());
  chart.SetRows({Row(1, "c: [/]", {40, 20, 2000, 1500}, 10, 120, 4)});
  save("chart-fast-read-1x.png", chart.PngBytes(1));
}

KORVALO_APPLICATION_TEST_MAIN(SpeedChartTest)
#include "speed_chart_test.moc"
