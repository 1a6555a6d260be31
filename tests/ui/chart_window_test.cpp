// The chart window: following a run through the sampler's snapshots, showing records (two
// overlaid), saving pictures and copying one. With KORVALO_CHART_PICTURES=FOLDER it also runs four
// real rows and leaves pictures of the window there: during the run, after it, and two records
// overlaid (run it on a real X display, e.g. under xvfb-run with QT_QPA_PLATFORM=xcb, and with
// QT_SCALE_FACTOR=2 or KORVALO_CHART_DARK=1 for the other looks).
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QWindow>
#include <QScrollBar>
#include <QtTest>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/bench_messages.h"
#include "run/run_record.h"
#include "run/speed_sampler.h"
#include "support/answered_boxes.h"
#include "support/answered_file_dialogs.h"
#include "support/application_test_main.h"
#include "support/dark_palette.h"
#include "support/sampled_run.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/chart_rows.h"
#include "run/speed_verdicts.h"
#include "ui/chart_table.h"
#include "ui/chartform.h"
#include "wording/chart_text.h"
#include "wording/save_failure.h"

namespace {

using engine::WorkerPhase;

// A phase `seconds` long at a steady rate, sampled every 0.1 s.
run::PhaseSpeed Steady(WorkerPhase phase, double start, double seconds, double rate) {
  run::PhaseSpeed series{phase, start, {}};
  for (double t = 0.1; t <= seconds + 1e-9; t += 0.1) series.points.push_back({t, rate});
  return series;
}

// A snapshot source the test moves along: each call returns the current snapshot and counts.
struct FakeRun {
  run::SpeedSnapshot snapshot;
  int asked = 0;
  int described = 0;

  TfrmChart::SnapshotSource Source() {
    return [this] {
      ++asked;
      return snapshot;
    };
  }
  TfrmChart::DescribeRow Describe() {
    return [this](int number) {
      ++described;
      return TfrmChart::LiveRowFacts{"row " + std::to_string(number), {}};
    };
  }
};

run::RunRecord Record(int number, float writeRate, float readRate) {
  run::RunRecord record;
  record.order = {number, 'c', "c:\\bench001.tmp", 1 << 20, 1024, false};
  record.result.WriteRate = writeRate;
  record.result.ReadRate = readRate;
  record.details.write.ran = true;
  record.details.read.ran = true;
  return record;
}

}  // namespace

class ChartWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void followsARunUntilItEnds();
  void aSlowRunCostsAFewMillisecondsAFrame();
  void showsTwoRecordsOverlaid();
  void tableFollowsTheRunInPlace();
  void tableSaysWhatTheChartDraws();
  void tableShowsEveryLineAndColumn();
  void savesPictures_data();
  void savesPictures();
  void aFailedSaveSaysSo();
  void copiesTheChart();
  void pictures();
};

// While a row runs the window asks four times a second and redraws only what changed; after the
// last row's end it draws once more and stops asking.
void ChartWindowTest::followsARunUntilItEnds() {
  TfrmChart window;
  FakeRun fake;
  fake.snapshot.version = 1;
  fake.snapshot.nowSeconds = 2;
  run::SampledRow row;
  row.number = 2;
  row.running = true;
  row.speed.phases = {Steady(WorkerPhase::Write, 0, 2, 100)};
  fake.snapshot.rows = {row};
  window.FollowRun(fake.Source(), fake.Describe());
  QVERIFY(window.Following());
  QCOMPARE(window.Chart->Rows().size(), std::size_t{1});
  QCOMPARE(window.Chart->Rows()[0].label, std::string("row 2"));
  QCOMPARE(fake.described, 1);

  // The same version again: nothing is made anew.
  window.Refresh();
  QCOMPARE(fake.described, 1);
  QTRY_VERIFY(fake.asked >= 3);
  QCOMPARE(fake.described, 1);

  // The row ends: drawn once more, then no more asking.
  fake.snapshot.version = 2;
  fake.snapshot.rows[0].running = false;
  fake.snapshot.rows[0].speed.phases.push_back(Steady(WorkerPhase::Read, 2.1, 1, 300));
  QTRY_VERIFY(!window.Following());
  QCOMPARE(fake.described, 2);
  QCOMPARE(window.Chart->Rows()[0].speed.phases.size(), std::size_t{2});
  const int asked = fake.asked;
  QTest::qWait(3 * TfrmChart::kRefreshMs);
  QCOMPARE(fake.asked, asked);

  // A new run while the window is open: followed again.
  fake.snapshot.version = 3;
  fake.snapshot.rows[0].running = true;
  window.FollowRun(fake.Source(), fake.Describe());
  QVERIFY(window.Following());
  // Records shown instead: no more following.
  window.ShowRows({});
  QVERIFY(!window.Following());
}

// Four rows on slow drives followed live, each phase as long as the sampler keeps and in the saw
// of zeros a slow drive's series was: each refresh (the snapshot made into rows, and the window
// painted) holds the GUI thread for milliseconds, however the drives pace. Stroking these lines
// held it for minutes a frame (the test timed out), so the window stopped answering.
void ChartWindowTest::aSlowRunCostsAFewMillisecondsAFrame() {
  TfrmChart window;
  window.resize(900, 640);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  FakeRun fake;
  fake.snapshot.version = 1;
  for (int number = 1; number <= 4; ++number) {
    run::SampledRow row;
    row.number = number;
    row.running = true;
    double start = 0;
    for (const WorkerPhase phase : engine::PhasesOf(true)) {
      run::PhaseSpeed series{phase, start, {}};
      for (std::size_t i = 1; i < run::kMaxSpeedPoints; ++i) {
        series.points.push_back({0.1 * static_cast<double>(i), i % 2 == 0 ? 0.0 : 10.0});
      }
      start += series.Seconds() + 0.2;
      row.speed.phases.push_back(std::move(series));
    }
    fake.snapshot.nowSeconds = start;
    fake.snapshot.rows.push_back(std::move(row));
  }
  window.FollowRun(fake.Source(), fake.Describe());
  window.repaint();
  qint64 longest = 0;
  for (int refresh = 0; refresh < 5; ++refresh) {
    ++fake.snapshot.version;
    fake.snapshot.nowSeconds += 0.1;
    QElapsedTimer timer;
    timer.start();
    window.Refresh();
    window.repaint();
    longest = std::max(longest, timer.elapsed());
  }
  qInfo("the longest refresh: %lld ms", longest);
  // Wide enough for a sanitizer's build on a busy machine: a few milliseconds are usual.
  QVERIFY2(longest < 1000, qPrintable(QString("a refresh took %1 ms").arg(longest)));
  QElapsedTimer closing;
  closing.start();
  window.close();
  QVERIFY2(closing.elapsed() < 1000, qPrintable(QString("closing took %1 ms").arg(closing.elapsed())));
}

// The table below the chart follows a live run as a screen reader can follow it: a line added
// where it goes, a figure changed in its cell alone; only other rows start it afresh.
void ChartWindowTest::tableFollowsTheRunInPlace() {
  TfrmChart window;
  QAbstractItemModel& table = *window.tblSpeeds->model();
  FakeRun fake;
  fake.snapshot.version = 1;
  fake.snapshot.nowSeconds = 2;
  for (int number : {1, 2}) {
    run::SampledRow row;
    row.number = number;
    row.running = true;
    row.speed.phases = {Steady(WorkerPhase::Write, 0, 2, 100.0 * number)};
    fake.snapshot.rows.push_back(row);
  }
  window.FollowRun(fake.Source(), fake.Describe());
  QCOMPARE(table.rowCount(), 2);
  QCOMPARE(table.headerData(1, Qt::Vertical, Qt::AccessibleTextRole).toString(),
           QString::fromUtf8("2行目　書込"));
  QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);

  // Row 1 moves on to its read: its line is inserted below its write, before row 2's lines, and
  // only the cells whose figures moved (row 1's write time and row 2's figures) are told.
  fake.snapshot.version = 2;
  fake.snapshot.rows[0].speed.phases.push_back(Steady(WorkerPhase::Read, 2.1, 1, 300));
  fake.snapshot.rows[1].speed.phases[0] = Steady(WorkerPhase::Write, 0, 3, 200);
  window.Refresh();
  QCOMPARE(resets.count(), 0);
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(inserted[0][1].toInt(), 1);
  QCOMPARE(table.rowCount(), 3);
  QCOMPARE(table.index(1, ui::ChartTableLine::Phase).data().toString(), QString::fromUtf8("読込"));
  QCOMPARE(table.index(2, ui::ChartTableLine::Time).data().toString(), QString::fromUtf8("3.0秒"));
  std::set<std::pair<int, int>> cells;
  for (const QList<QVariant>& signal : changed) {
    const auto from = signal[0].toModelIndex();
    const auto to = signal[1].toModelIndex();
    QCOMPARE(from, to);
    cells.insert({from.row(), from.column()});
  }
  QCOMPARE(cells, (std::set<std::pair<int, int>>{{2, ui::ChartTableLine::Time}}));

  // Records in its place: the table starts afresh.
  window.ShowRows({ui::RecordChartRow(Record(3, 100.0f, 200.0f), fake.snapshot.rows[0].speed)});
  QCOMPARE(resets.count(), 1);
  QCOMPARE(table.rowCount(), 2);
  QCOMPARE(table.index(0, ui::ChartTableLine::Average).data().toString(),
           QStringLiteral("100 MB/s"));
}

// Each line's cells: the average the chart draws (the list's figure), the lowest and highest
// points, a write's cliff, the temperatures read during the phase.
void ChartWindowTest::tableSaysWhatTheChartDraws() {
  run::RowSpeed speed;
  // 4 s at 400 MB/s, then 6 s at 100 MB/s: a cliff after about 1.6 GB.
  run::PhaseSpeed write = Steady(WorkerPhase::Write, 0, 10, 100);
  for (run::SpeedPoint& point : write.points) {
    if (point.seconds <= 4 + 1e-9) point.mbPerSecond = 400;
  }
  speed.phases = {write, Steady(WorkerPhase::Read, 10.2, 2, 500)};
  speed.temperature.emplace();
  speed.temperature->readings = {{-0.5, 30}, {1, 41}, {9, 58}, {11, 52}, {13, 70}};
  // Judged once, as the sampler and the history reader do for every row they hand over.
  speed.verdicts = run::JudgeSpeed(speed);
  const std::vector<ui::ChartTableLine> lines =
      ui::ChartTableLines({ui::RecordChartRow(Record(1, 180.5f, 499.5f), speed)});
  QCOMPARE(lines.size(), std::size_t{2});
  const auto cell = [&](std::size_t line, ui::ChartTableLine::Column column) {
    return QString::fromStdString(lines[line].cells[column]);
  };
  struct Expected {
    std::size_t line;
    ui::ChartTableLine::Column column;
    const char* text;
  };
  const Expected expected[] = {
      {0, ui::ChartTableLine::Phase, "書込"},
      {0, ui::ChartTableLine::Time, "10.0秒"},
      {0, ui::ChartTableLine::Average, "180 MB/s"},  // the list's figure, not the series' 220
      {0, ui::ChartTableLine::Lowest, "100 MB/s"},
      {0, ui::ChartTableLine::Highest, "400 MB/s"},
      {0, ui::ChartTableLine::Cliff, "最初の約 1.6 GB は 400 MB/s、その後は 100 MB/s"},
      {0, ui::ChartTableLine::Temperature, "41〜58℃"},  // not the reading before the row
      {1, ui::ChartTableLine::Phase, "読込"},
      {1, ui::ChartTableLine::Average, "500 MB/s"},
      {1, ui::ChartTableLine::Cliff, "—"},  // looked for in writes only
      {1, ui::ChartTableLine::Temperature, "52℃"},  // 70℃ came after the read
  };
  for (const Expected& e : expected) {
    QCOMPARE(cell(e.line, e.column), QString::fromUtf8(e.text));
  }
}

// A run of four rows, each named by a long drive: the table shows all its eight lines, and every
// column, the last ones (急な低下, 温度) too, without scrolling; the chart keeps the rest.
void ChartWindowTest::tableShowsEveryLineAndColumn() {
  TfrmChart window;
  std::vector<ui::ChartRow> rows;
  for (int number = 1; number <= 4; ++number) {
    run::RowSpeed speed;
    speed.phases = {Steady(WorkerPhase::Write, 0, 5, 300), Steady(WorkerPhase::Read, 5.2, 5, 500)};
    ui::ChartRow row = ui::RecordChartRow(Record(number, 300, 500), speed);
    row.label = std::to_string(number) + ": c: [/media/someone/a-long-shared-folder-name/disk-" +
                std::to_string(number) + "]　1024 KB × 1024";
    rows.push_back(row);
  }
  window.ShowRows(rows);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTableView& table = *window.tblSpeeds;
  QCOMPARE(table.model()->rowCount(), 8);
  QCOMPARE(table.verticalScrollBar()->maximum(), 0);
  QCOMPARE(table.horizontalScrollBar()->maximum(), 0);
  const int last = table.model()->columnCount() - 1;
  QVERIFY2(table.horizontalHeader()->sectionViewportPosition(last) +
                   table.horizontalHeader()->sectionSize(last) <=
               table.viewport()->width(),
           "the last column is cut off");
  QVERIFY(window.Chart->height() > table.height());
}

// Two records of one drive: the same number and colour, the earlier dashed and named by its
// date, each phase's average line at the list's figure.
void ChartWindowTest::showsTwoRecordsOverlaid() {
  TfrmChart window;
  run::RowSpeed now;
  now.phases = {Steady(WorkerPhase::Write, 0, 5, 300), Steady(WorkerPhase::Read, 5.2, 5, 500)};
  run::RowSpeed before;
  before.phases = {Steady(WorkerPhase::Write, 0, 4, 420), Steady(WorkerPhase::Read, 4.2, 4, 520)};
  window.ShowRows({ui::RecordChartRow(Record(1, 299.5f, 501.25f), now, "2024/06/01 10:00"),
                   ui::RecordChartRow(Record(1, 419.5f, 519.75f), before, "2024/05/01 09:00", true)});
  const std::vector<ui::ChartRow>& rows = window.Chart->Rows();
  QCOMPARE(rows.size(), std::size_t{2});
  QVERIFY(!rows[0].compared);
  QVERIFY(rows[1].compared);
  QCOMPARE(rows[0].number, rows[1].number);
  QCOMPARE(rows[0].listed.at(WorkerPhase::Read), 501.25);
  QCOMPARE(rows[1].listed.at(WorkerPhase::Write), 419.5);
  QVERIFY(QString::fromStdString(rows[1].label).endsWith(QStringLiteral("2024/05/01 09:00")));
  QVERIFY(QString::fromStdString(rows[1].label).startsWith(QStringLiteral("1: c:")));
}

void ChartWindowTest::savesPictures_data() {
  QTest::addColumn<bool>("svg");
  QTest::newRow("PNG") << false;
  QTest::newRow("SVG") << true;
}

// The chosen file gets the picture, in the kind the button offers.
void ChartWindowTest::savesPictures() {
  QFETCH(bool, svg);
  QTemporaryDir folder;
  const QString file = folder.filePath(svg ? "chart.svg" : "chart.png");
  testing_support::AnsweredFileDialogs dialogs(file);
  testing_support::AnsweredBoxes boxes;
  TfrmChart window;
  window.resize(700, 420);
  run::RowSpeed speed;
  speed.phases = {Steady(WorkerPhase::Write, 0, 5, 300)};
  window.ShowRows({ui::RecordChartRow(Record(1, 300, 0), speed)});
  QSignalSpy saved(&window, &TfrmChart::PictureSaved);
  (svg ? window.cmdSaveSvg : window.cmdSavePng)->click();
  QTRY_COMPARE(saved.count(), 1);
  QCOMPARE(saved.at(0).at(0).toBool(), true);
  QCOMPARE(dialogs.offered().size(), 1);
  QVERIFY(boxes.shown().empty());
  QFile picture(file);
  QVERIFY(picture.open(QIODevice::ReadOnly));
  const QByteArray bytes = picture.readAll();
  if (svg) {
    QVERIFY(bytes.contains("<svg"));
  } else {
    const QImage image = QImage::fromData(bytes, "PNG");
    QCOMPARE(image.size(), window.Chart->size() * 2);
  }
}

// A file that cannot be opened is said so, and nothing is written.
void ChartWindowTest::aFailedSaveSaysSo() {
  QTemporaryDir folder;
  testing_support::AnsweredFileDialogs dialogs(folder.filePath("missing/chart.png"));
  testing_support::AnsweredBoxes boxes;
  TfrmChart window;
  QSignalSpy saved(&window, &TfrmChart::PictureSaved);
  window.cmdSavePng->click();
  QTRY_COMPARE(saved.count(), 1);
  QCOMPARE(saved.at(0).at(0).toBool(), false);
  QCOMPARE(boxes.shown().size(), std::size_t{1});
  QCOMPARE(boxes.shown()[0].request.text, wording::SaveOpenFailedText());
  QVERIFY(!QFile::exists(folder.filePath("missing/chart.png")));
}

void ChartWindowTest::copiesTheChart() {
  TfrmChart window;
  window.resize(600, 400);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QGuiApplication::clipboard()->clear();
  window.cmdCopyImage->click();
  QCOMPARE(QGuiApplication::clipboard()->image().size(), window.Chart->size() * 2);
}

// Pictures of the window during and after a real four-row run, and of two records overlaid.
void ChartWindowTest::pictures() {
  const QByteArray folder = qgetenv("KORVALO_CHART_PICTURES");
  if (folder.isEmpty()) QSKIP("set KORVALO_CHART_PICTURES to a folder for pictures");
  if (qEnvironmentVariableIsSet("KORVALO_CHART_DARK")) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(testing_support::DarkPalette());
  }
  const QString prefix = QString::fromUtf8(folder) + "/window-" +
                         (qEnvironmentVariableIsSet("KORVALO_CHART_DARK") ? "dark-" : "") +
                         QString::number(qApp->devicePixelRatio()) + "x-";
  const auto shoot = [&](QWidget& window, const QString& name) {
    QApplication::processEvents();
    QScreen* screen = window.screen();
    const QPixmap picture = screen->grabWindow(window.winId());
    QVERIFY(picture.save(prefix + name + ".png"));
  };

  testing_support::TempDir drive;
  testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', drive.str()}});
  run::SpeedSampler::Options options;
  testing_support::SampledRun run(options);
  const std::int32_t sizes[] = {1 << 20, 256 << 10, 64 << 10, 8192};
  const std::int32_t counts[] = {1536, 4096, 8192, 16384};
  for (int number = 1; number <= 4; ++number) {
    run.Add("c:\\bench00" + std::to_string(number) + ".tmp", sizes[number - 1],
            counts[number - 1], number, 'c', true);
  }
  TfrmChart window;
  window.resize(900, 580);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.FollowRun([&] { return run.Sampler().Snapshot(); },
                   [&](int number) {
                     return TfrmChart::LiveRowFacts{
                         wording::ChartRowLabel(number, "c: [" + drive.str() + "]",
                                                sizes[number - 1], counts[number - 1], true),
                         {}};
                   });
  // The workers' end messages and the window's events, in turn.
  run.Begin();
  QElapsedTimer clock;
  clock.start();
  bool shotDuring = false;
  while (!run.Wait(std::chrono::milliseconds(10)) && clock.elapsed() < 600000) {
    QTest::qWait(40);
    if (!shotDuring && clock.elapsed() > 4000) {
      shoot(window, "during");
      shotDuring = true;
    }
  }
  const std::vector<testing_support::SampledRun::Row> rows = run.Rows();
  QCOMPARE(rows.size(), std::size_t{4});
  QTRY_VERIFY(!window.Following());
  QVERIFY(shotDuring);
  shoot(window, "after");

  // The same rows as records, and a second run's as the ones compared.
  std::vector<ui::ChartRow> overlaid;
  for (const testing_support::SampledRun::Row& row : rows) {
    if (row.number > 2) continue;
    run::RunRecord record = Record(row.number, 0, 0);
    record.order.blockSize = sizes[row.number - 1];
    record.order.count = counts[row.number - 1];
    record.order.random = true;
    record.result = row.result;
    record.details = row.details;
    overlaid.push_back(ui::RecordChartRow(record, row.speed, "今回"));
    run::RowSpeed earlier = row.speed;
    for (run::PhaseSpeed& phase : earlier.phases) {
      for (run::SpeedPoint& point : phase.points) point.mbPerSecond *= 1.25;
    }
    overlaid.push_back(ui::RecordChartRow(record, earlier, "先月", true));
  }
  window.ShowRows(overlaid);
  shoot(window, "overlaid");
  QFile png(prefix + "saved.png");
  QVERIFY(png.open(QIODevice::WriteOnly));
  png.write(window.Chart->PngBytes(2));
}

KORVALO_APPLICATION_TEST_MAIN(ChartWindowTest)
#include "chart_window_test.moc"
