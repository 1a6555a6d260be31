// Sustained writes in the history window: a history file holding them beside a row and a
// deep-queue test lists them (a partial one said so), filters and sorts them, charts one with its
// recovery, compares two of one drive on one chart and side by side, refuses two of other drives
// or of other kinds, exports them as JSON Lines only (saying so otherwise), lists one the window's
// own core records at once, and skips a corrupt one with the history's notice, losing nothing else.
#include <QHeaderView>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "connected_views.h"
#include "history/history_reader.h"
#include "history/queue_record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "history/sample_sustained_records.h"
#include "history/sustained_record_line.h"
#include "main_window_setup.h"
#include "support/answered_file_dialogs.h"
#include "support/application_test_main.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/historyform.h"
#include "ui/mainform.h"
#include "ui/run_history.h"
#include "ui/sustained_chart_window.h"
#include "wording/sustained_texts.h"

namespace {

using testing_support::MainWindowSetup;
using testing_support::TempDir;
using Column = ui::HistoryTableModel::Column;

constexpr std::int64_t kDay = 86'400'000;

QString Utf8(const char* text) { return QString::fromUtf8(text); }
QString Text(const std::string& text) { return QString::fromStdString(text); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

history::SustainedRecord Dated(history::SustainedRecord record, char id, int days) {
  record.id = std::string(32, id);
  record.startedUnixMs += days * kDay;
  record.endedUnixMs += days * kDay;
  return record;
}

}  // namespace

class SustainedHistoryTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void sustainedWritesAreListedBesideTheOthers();
  void oneIsChartedWithItsRecovery();
  void twoOfOneDriveAreComparedOnOneChart();
  void aComparisonOfOtherDrivesOrKindsIsRefused_data();
  void aComparisonOfOtherDrivesOrKindsIsRefused();
  void exportsCarryThemAsJsonLinesOnly();
  void aWriteTheCoreRecordsIsListedAtOnce();
  void pictures();

 private:
  // Opens the history window on path_ and waits for its rows.
  ui::HistoryForm* OpenWindow();
  // Chooses the table's rows (of the filter's order).
  void Choose(ui::HistoryForm& window, std::initializer_list<int> rows);
  // The table's row of a record, by its id.
  int RowOf(ui::HistoryForm& window, const std::string& id);

  std::unique_ptr<TempDir> data_;
  std::unique_ptr<MainWindowSetup> setup_;
  testing_support::ConnectedHistory history_;
  std::string path_;
  // On the sample drive: a whole write (day 1), one with its recovery (day 2); on another drive, a
  // stopped one (day 3).
  history::SustainedRecord whole_;
  history::SustainedRecord recovered_;
  history::SustainedRecord stopped_;
  std::string corrupt_;
};

void SustainedHistoryTest::init() {
  data_ = std::make_unique<TempDir>();
  setup_ = std::make_unique<MainWindowSetup>();
  path_ = (data_->path() / "korvalo" / "history.jsonl").string();
  whole_ = Dated(testing_support::SampleSustainedRecord(engine::QueueRunError::None,
                                                        engine::SustainedEnd::SizeLimit),
                 'a', 1);
  recovered_ = Dated(testing_support::SampleSustainedRecordWithRecovery(false), 'b', 2);
  stopped_ = Dated(testing_support::SampleSustainedRecord(engine::QueueRunError::Stopped,
                                                          engine::SustainedEnd::None),
                   'c', 3);
  stopped_.identity.model = "Other Stick";
  stopped_.identity.serial = "OTHER0001";
  // A line whose depth no write can have: skipped, and said.
  corrupt_ = history::SustainedRecordLine(Dated(whole_, 'd', 4));
  corrupt_.replace(corrupt_.find("\"depth\":8"), 9, "\"depth\":0");
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  std::ofstream(path_, std::ios::binary)
      << history::RecordLine(testing_support::FullHistoryRecord()) << '\n'
      << history::SustainedRecordLine(whole_) << '\n'
      << history::QueueRecordLine(testing_support::QueueRecordWithLoops({100, 101})) << '\n'
      << corrupt_ << '\n'
      << history::SustainedRecordLine(recovered_) << '\n'
      << history::SustainedRecordLine(stopped_) << '\n';
}

void SustainedHistoryTest::cleanup() {
  history_.reset();
  setup_.reset();
  data_.reset();
}

ui::HistoryForm* SustainedHistoryTest::OpenWindow() {
  history_ = testing_support::ConnectedHistory::Create(
      setup_->form(), path_, history::Provenance{"0.5.0.28", "host", "6.1.0"});
  history_->ShowWindow();
  ui::HistoryForm* window = history_->Window();
  if (window != nullptr) {
    static_cast<void>(
        QTest::qWaitFor([window] { return !window->Loading(); }, MainWindowSetup::kRunTimeoutMs));
  }
  return window;
}

int SustainedHistoryTest::RowOf(ui::HistoryForm& window, const std::string& id) {
  for (int row = 0; row < window.Filter().rowCount(); ++row) {
    const int entry = window.Filter().mapToSource(window.Filter().index(row, 0)).row();
    if (window.Model().At(entry).Id() == id) return row;
  }
  return -1;
}

void SustainedHistoryTest::Choose(ui::HistoryForm& window, std::initializer_list<int> rows) {
  window.tblRecords->clearSelection();
  for (const int row : rows) {
    window.tblRecords->selectionModel()->select(
        window.tblRecords->model()->index(row, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

void SustainedHistoryTest::sustainedWritesAreListedBesideTheOthers() {
  ui::HistoryForm* window = OpenWindow();
  QVERIFY(window != nullptr && !window->Loading());
  QAbstractItemModel* table = window->tblRecords->model();
  // The row, the test and three writes; the corrupt line skipped with its line number.
  QCOMPARE(table->rowCount(), 5);
  QVERIFY2(window->lblStatus->toolTip().contains(Utf8("4 行目")),
           qPrintable(window->lblStatus->toolTip()));
  QVERIFY(RowOf(*window, std::string(32, 'd')) < 0);
  const auto cell = [&](const std::string& id, int column) {
    return table->index(RowOf(*window, id), column).data().toString();
  };
  const auto tip = [&](const std::string& id, int column) {
    return table->index(RowOf(*window, id), column).data(Qt::ToolTipRole).toString();
  };
  QCOMPARE(cell(whole_.id, Column::Settings), Utf8("連続書込 1 MiB Q8"));
  // A stopped write is a partial result, and says so.
  QCOMPARE(cell(stopped_.id, Column::Settings), Utf8("連続書込 1 MiB Q8（中止）"));
  QCOMPARE(cell(stopped_.id, Column::Drive), Utf8("Other Stick"));
  // Its average in the write column's MB (2^20 bytes).
  QCOMPARE(cell(whole_.id, Column::Write),
           QString::number(whole_.levels.averageBytesPerSecond / (1 << 20), 'f', 1));
  QCOMPARE(cell(whole_.id, Column::Read), QString());
  // The tooltip gives where it first fell and the levels in words, as the terminal says them.
  const QString fall =
      Utf8("最初の落ち込み ") + Text(wording::SustainedSizeText(*whole_.levels.FirstFallBytes()));
  for (const int column : {Column::Settings, Column::Write}) {
    QVERIFY2(tip(whole_.id, column).contains(fall) &&
                 tip(whole_.id, column).contains(Text(wording::SustainedLevelsText(whole_.levels))),
             qPrintable(tip(whole_.id, column)));
  }
  // A screen reader names the row by its date, drive, settings and first fall.
  const QString named =
      table->headerData(RowOf(*window, stopped_.id), Qt::Vertical, Qt::AccessibleTextRole)
          .toString();
  QVERIFY2(named.contains(Utf8("Other Stick　連続書込 1 MiB Q8（中止）　") + fall),
           qPrintable(named));

  // Filtered by their settings: the three writes alone.
  const int settings = window->cboSettings->findText(Utf8("連続書込 1 MiB Q8"));
  QVERIFY(settings > 0);
  window->cboSettings->setCurrentIndex(settings);
  emit window->cboSettings->activated(settings);
  QCOMPARE(table->rowCount(), 3);
  // Sorted by their average, among the others' write rates.
  window->cboSettings->setCurrentIndex(0);
  emit window->cboSettings->activated(0);
  QCOMPARE(table->rowCount(), 5);
  window->tblRecords->sortByColumn(Column::Write, Qt::DescendingOrder);
  std::vector<double> rates;
  for (int row = 0; row < table->rowCount(); ++row) {
    const QString text = table->index(row, Column::Write).data().toString();
    if (!text.isEmpty()) rates.push_back(text.toDouble());
  }
  QVERIFY(rates.size() >= 4);
  QVERIFY(std::is_sorted(rates.rbegin(), rates.rend()));
}

void SustainedHistoryTest::oneIsChartedWithItsRecovery() {
  ui::HistoryForm* window = OpenWindow();
  QVERIFY(window != nullptr);
  // Double-clicking a write opens its chart: its series and, after the rest, its second write.
  const QModelIndex index = window->tblRecords->model()->index(RowOf(*window, recovered_.id), 0);
  Choose(*window, {index.row()});
  emit window->tblRecords->doubleClicked(index);
  ui::SustainedChartWindow* chart = window->SustainedChart();
  QVERIFY(chart != nullptr && chart->isVisible());
  const auto& series = chart->Chart()->Series();
  QCOMPARE(series.size(), std::size_t{2});
  QCOMPARE(series[0].points, recovered_.outcome.points);
  QCOMPARE(series[0].levels.levels, recovered_.levels.levels);
  QVERIFY(!series[0].compared && !series[1].compared);
  QCOMPARE(series[1].label, wording::SustainedRecoveryLabel());
  QCOMPARE(series[1].points, recovered_.recovery->outcome.points);
  // The figures side by side: a column each, the first fall's size in its line.
  QTableWidget* figures = chart->Figures();
  QCOMPARE(figures->columnCount(), 3);
  QCOMPARE(figures->item(1, 0)->text(),
           Text(wording::SustainedFigureName(wording::SustainedFigure::FirstFall)));
  QCOMPARE(figures->item(1, 1)->text(),
           Text(wording::SustainedSizeText(*recovered_.levels.FirstFallBytes())));
  // The picture as PNG, as on screen.
  QImage picture;
  QVERIFY(picture.loadFromData(chart->PngBytes(), "PNG"));
  QCOMPARE(picture.size(), chart->Chart()->size() * 2);
  // A stopped write without a recovery: its series alone, through the chart button.
  Choose(*window, {RowOf(*window, stopped_.id)});
  window->cmdChart->click();
  QCOMPARE(chart->Chart()->Series().size(), std::size_t{1});
  QCOMPARE(chart->Chart()->Series()[0].points, stopped_.outcome.points);
}

void SustainedHistoryTest::twoOfOneDriveAreComparedOnOneChart() {
  ui::HistoryForm* window = OpenWindow();
  QVERIFY(window != nullptr);
  // Chosen later first: the earlier is still the one compared with.
  Choose(*window, {RowOf(*window, recovered_.id), RowOf(*window, whole_.id)});
  window->cmdCompare->click();
  using wording::SustainedFigure;
  QTableWidget* compare = window->tblCompare;
  QVERIFY(compare->rowCount() > 5);
  const auto line = [&](SustainedFigure figure) {
    const QString name = Text(wording::SustainedFigureName(figure));
    for (int row = 0; row < compare->rowCount(); ++row) {
      if (compare->item(row, 0)->text() == name) return row;
    }
    return -1;
  };
  const int fall = line(SustainedFigure::FirstFall);
  QVERIFY(fall >= 0);
  QCOMPARE(compare->item(fall, 1)->text(),
           Text(wording::SustainedSizeText(*whole_.levels.FirstFallBytes())));
  QCOMPARE(compare->item(line(SustainedFigure::FastRate), 2)->text(),
           Text(wording::SustainedRateText(recovered_.levels.levels.front().bytesPerSecond)));
  QVERIFY(line(SustainedFigure::AfterFallRate) >= 0 && line(SustainedFigure::Average) >= 0 &&
          line(SustainedFigure::Worst) >= 0);
  // And on one chart, the earlier dashed; no recovery beside two.
  ui::SustainedChartWindow* chart = window->SustainedChart();
  QVERIFY(chart != nullptr && chart->isVisible());
  const auto& series = chart->Chart()->Series();
  QCOMPARE(series.size(), std::size_t{2});
  QVERIFY(series[0].compared && !series[1].compared);
  QCOMPARE(series[0].points, whole_.outcome.points);
  QCOMPARE(chart->Figures()->columnCount(), 3);

  // One chosen: compared with the previous write of its drive and settings.
  Choose(*window, {RowOf(*window, recovered_.id)});
  window->cmdCompare->click();
  QCOMPARE(compare->item(0, 1)->text().isEmpty(), false);
  QVERIFY(chart->Chart()->Series()[0].compared);
  QCOMPARE(chart->Chart()->Series()[0].points, whole_.outcome.points);
  // The first of them has none.
  Choose(*window, {RowOf(*window, whole_.id)});
  window->cmdCompare->click();
  QCOMPARE(compare->rowCount(), 0);
  QCOMPARE(window->lblCompareNotes->text(), Text(wording::NoPreviousRunText()));
}

void SustainedHistoryTest::aComparisonOfOtherDrivesOrKindsIsRefused_data() {
  QTest::addColumn<QString>("other");  // the id of the record beside the sample drive's write
  QTest::addColumn<QString>("said");
  QTest::newRow("another drive") << QString::fromStdString(std::string(32, 'c'))
                                 << Text(wording::SustainedOtherDriveText());
  QTest::newRow("a row") << QString::fromStdString(testing_support::FullHistoryRecord().id)
                         << Text(wording::SustainedOtherKindText());
  QTest::newRow("a queue test") << QString::fromStdString(
                                       testing_support::QueueRecordWithLoops({100, 101}).id)
                                << Text(wording::SustainedOtherKindText());
}

void SustainedHistoryTest::aComparisonOfOtherDrivesOrKindsIsRefused() {
  QFETCH(QString, other);
  QFETCH(QString, said);
  ui::HistoryForm* window = OpenWindow();
  QVERIFY(window != nullptr);
  const int row = RowOf(*window, other.toStdString());
  QVERIFY(row >= 0);
  for (QPushButton* button : {window->cmdCompare, window->cmdChart}) {
    Choose(*window, {RowOf(*window, whole_.id), row});
    button->click();
    QCOMPARE(window->lblCompareNotes->text(), said);
    QCOMPARE(window->tblCompare->rowCount(), 0);
    QVERIFY(window->SustainedChart() == nullptr);
  }
}

void SustainedHistoryTest::exportsCarryThemAsJsonLinesOnly() {
  ui::HistoryForm* window = OpenWindow();
  QVERIFY(window != nullptr);
  const std::string row = testing_support::FullHistoryRecord().id;
  Choose(*window, {RowOf(*window, whole_.id), RowOf(*window, row)});
  const auto exported = [&](ui::HistoryForm::Format format, const char* name) {
    const std::string file = (data_->path() / name).string();
    testing_support::AnsweredFileDialogs dialogs(QString::fromStdString(file));
    QSignalSpy finished(window, &ui::HistoryForm::ExportFinished);
    window->ExportRecords(format, true);
    if (!QTest::qWaitFor([&] { return finished.count() == 1; }, 10000)) return std::string();
    return ReadAll(file);
  };
  // JSON Lines: the write's line as the history keeps it, read back whole.
  const std::string lines = exported(ui::HistoryForm::Format::JsonLines, "out.jsonl");
  QVERIFY(lines.find(whole_.id) != std::string::npos);
  const history::ReadOutcome read = history::ReadHistoryText(lines);
  QCOMPARE(read.records.size(), std::size_t{1});
  QCOMPARE(read.sustainedRecords.size(), std::size_t{1});
  QCOMPARE(read.sustainedRecords[0].outcome.points, whole_.outcome.points);
  // CSV: the row alone, and the window says the write was left out.
  const std::string csv = exported(ui::HistoryForm::Format::Csv, "out.csv");
  QVERIFY(!csv.empty() && csv.find(whole_.id) == std::string::npos);
  QVERIFY2(window->lblStatus->text().contains(Text(wording::SustainedExportSkippedText(1))),
           qPrintable(window->lblStatus->text()));
  // Only writes chosen, as Markdown: no file is asked for, and the same is said.
  Choose(*window, {RowOf(*window, whole_.id), RowOf(*window, recovered_.id)});
  window->ExportRecords(ui::HistoryForm::Format::Markdown, true);
  QVERIFY(!std::filesystem::exists(data_->path() / "out.md"));
  QVERIFY2(window->lblStatus->text().contains(Text(wording::SustainedExportSkippedText(2))),
           qPrintable(window->lblStatus->text()));
}

void SustainedHistoryTest::aWriteTheCoreRecordsIsListedAtOnce() {
  ui::HistoryForm* window = OpenWindow();
  QVERIFY(window != nullptr);
  QCOMPARE(window->tblRecords->model()->rowCount(), 5);
  // A write that ends on the window's core is recorded, and listed without reading the file.
  run::SustainedSessionEnd end;
  end.drive = whole_.drive;
  end.settings = whole_.settings;
  end.outcome = whole_.outcome;
  end.levels = whole_.levels;
  end.startedUnixMs = whole_.startedUnixMs + 9 * kDay;
  end.endedUnixMs = whole_.endedUnixMs + 9 * kDay;
  QSignalSpy written(history_.get(), &ui::RunHistory::RecordWritten);
  setup_->form().Core().Recorder()->RecordSustainedWrite(end);
  QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 10000);
  QCOMPARE(written.at(0).at(1).toInt(), 0);
  QCOMPARE(window->tblRecords->model()->rowCount(), 6);
  QCOMPARE(history::ReadHistoryFile(path_, false).sustainedRecords.size(), std::size_t{4});
  const std::string id = written.at(0).at(0).toString().toStdString();
  QVERIFY(RowOf(*window, id) >= 0);
}

// Pictures to look at, when asked for: under an X display, the screen (`import`) with the history
// window listing writes of a drive whose cache fills, then with two of them compared on one chart.
void SustainedHistoryTest::pictures() {
  const QByteArray folder = qgetenv("KORVALO_SUSTAINED_PICTURES");
  if (folder.isEmpty()) QSKIP("set KORVALO_SUSTAINED_PICTURES to a folder for pictures");
  // 60 GB written 256 MB at a time: fast for `cache` GB, then 980 MB/s, 410 MB/s after 48 GB.
  const auto drive = [](history::SustainedRecord record, char id, int days, double cache) {
    record = Dated(std::move(record), id, days);
    record.outcome.points.clear();
    double seconds = 0;
    for (std::int64_t bytes = 256'000'000; bytes <= 60'000'000'000; bytes += 256'000'000) {
      const double gb = static_cast<double>(bytes) / 1e9;
      const double rate = gb <= cache ? 3150 : gb <= 48 ? 980 : 410;
      seconds += 256.0 / rate * (1 + 0.04 * std::sin(gb * 3));
      record.outcome.points.push_back({bytes, std::llround(seconds * 1e9)});
    }
    record.settings.limit.bytes = 60'000'000'000;
    record.outcome.capBytes = 60'000'000'000;
    record.levels = run::FindSustainedLevels(record.outcome.points);
    return record;
  };
  std::ofstream(path_, std::ios::binary | std::ios::trunc)
      << history::RecordLine(testing_support::FullHistoryRecord()) << '\n'
      << history::SustainedRecordLine(drive(whole_, 'e', 5, 24.3)) << '\n'
      << history::SustainedRecordLine(drive(whole_, 'f', 9, 20.1)) << '\n'
      << history::SustainedRecordLine(stopped_) << '\n';
  ui::HistoryForm* window = OpenWindow();
  QVERIFY(window != nullptr);
  window->resize(1000, 620);
  window->move(0, 0);
  Choose(*window, {RowOf(*window, std::string(32, 'f'))});
  const auto shoot = [&](const char* name) {
    QTest::qWait(800);
    return QProcess::execute(QStringLiteral("import"),
                             {QStringLiteral("-window"), QStringLiteral("root"),
                              QString::fromUtf8(folder) + "/" + name}) == 0;
  };
  QVERIFY(shoot("sustained-history.png"));
  Choose(*window, {RowOf(*window, std::string(32, 'f')), RowOf(*window, std::string(32, 'e'))});
  window->cmdCompare->click();
  QVERIFY(window->SustainedChart() != nullptr);
  window->SustainedChart()->move(40, 30);
  QVERIFY(shoot("sustained-chart.png"));
}

KORVALO_APPLICATION_TEST_MAIN(SustainedHistoryTest)
#include "sustained_history_test.moc"
