// The run history from the main window: real runs in a temporary folder recorded into a history
// file there; the report's drive line and each line's comparison with the previous run; the strip
// when the history cannot be written; the history window's table, comparison, deletion, exports
// and a file opened from elsewhere; and the result list's Ctrl+A, Ctrl+C and copy commands.
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "connected_views.h"
#include "drives/drive_identity.h"
#include "history/history_reader.h"
#include "history/json.h"
#include "history/queue_record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "main_window_setup.h"
#include "support/answered_boxes.h"
#include "support/answered_file_dialogs.h"
#include "support/application_test_main.h"
#include "support/scoped_locale_environment.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/historyform.h"
#include "ui/mainform.h"
#include "ui/queue_loop_chart.h"
#include "ui/run_history.h"
#include "ui/status_strip.h"
#include "wording/queue_record_texts.h"
#include "wording/report_lines.h"

namespace {

using testing_support::FakeClock;
using testing_support::MainWindowSetup;
using testing_support::TempDir;

constexpr int kLines = wording::kReportLineCount;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

class HistoryTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void eachReportIsRecordedAndSaysWhatItMeasured();
  void theRecordCarriesItsDrivesIdentity();
  void aSecondRunComparesWithTheFirst();
  void aHistoryThatCannotBeWrittenLosesNoReport_data();
  void aHistoryThatCannotBeWrittenLosesNoReport();
  void theWindowShowsComparesDeletesAndExports();
  void aFileFromElsewhereIsCheckedAndShownBeside();
  void theListCopiesWhatItShows();
  void theTableSortsEachColumnByItsValue_data();
  void theTableSortsEachColumnByItsValue();
  void aFailedExportOrOpenIsSaidInABox_data();
  void aFailedExportOrOpenIsSaidInABox();
  void aLongHistoryNeverHoldsTheWindow();
  void closingTheWindowStopsItsReading();
  void aChosenDriveBringsItsOlderRecords();
  void longTextsShowWhatTellsThemApart();
  void anExportKeepsTheRecordsChosenThoughTheTableChanges();
  void queueTestsAreListedComparedExportedAndDeleted();
  void aScreenReaderTellsEveryRecordApart();
  void testsAreCutToTheNewestAsRowsAre_data();
  void testsAreCutToTheNewestAsRowsAre();
  void escapeInAnOpenListClosesOnlyTheList_data();
  void escapeInAnOpenListClosesOnlyTheList();

 private:
  TfrmMain& Form() { return setup_->form(); }
  QListWidget& List() { return *Form().ResultBox; }
  void Attach(const std::string& path);
  // Runs row 1 (8 KB x 128) and waits until its record has been handed to the history.
  void RunOnce();
  // A history of about `bytes` at path_: a thousand records of distinct times, over and over;
  // withSeries: each with its phases' speed series (a longer line, slower to read).
  std::size_t WriteLongHistory(std::size_t bytes, bool withSeries);

  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<TempDir> data_;
  std::unique_ptr<MainWindowSetup> setup_;
  testing_support::ConnectedHistory history_;
  std::string path_;
};

void HistoryTest::init() {
  clock_ = std::make_unique<FakeClock>(1000, 15);
  data_ = std::make_unique<TempDir>();
  setup_ = std::make_unique<MainWindowSetup>();
  path_ = (data_->path() / "korvalo" / "history.jsonl").string();
}

void HistoryTest::cleanup() {
  history_.reset();
  setup_.reset();
  data_.reset();
  clock_.reset();
}

void HistoryTest::Attach(const std::string& path) {
  history_ = testing_support::ConnectedHistory::Create(
      Form(), path, history::Provenance{"0.5.0.28", "host", "6.1.0"});
}

void HistoryTest::RunOnce() {
  QSignalSpy written(history_.get(), &ui::RunHistory::RecordWritten);
  Form().cmdexecute->click();
  QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, MainWindowSetup::kRunTimeoutMs);
}

std::size_t HistoryTest::WriteLongHistory(std::size_t bytes, bool withSeries) {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  std::string block;
  std::size_t lines = 0;
  for (int i = 0; i < 1000; ++i) {
    history::HistoryRecord record = testing_support::FullHistoryRecord();
    record.id = history::NewRecordId();
    record.run.startedUnixMs += std::int64_t{i} * 3600000;
    record.run.endedUnixMs += std::int64_t{i} * 3600000;
    if (!withSeries) record.run.speed.reset();
    block += history::RecordLine(record) + '\n';
  }
  std::ofstream out(path_, std::ios::binary);
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    out << block;
    lines += 1000;
  }
  return lines;
}

void HistoryTest::eachReportIsRecordedAndSaysWhatItMeasured() {
  Attach(path_);
  RunOnce();
  QCOMPARE(List().count(), kLines);
  const history::ReadOutcome outcome = history::ReadHistoryFile(path_, false);
  QCOMPARE(outcome.records.size(), std::size_t{1});
  QVERIFY(outcome.notices.empty());
  const history::HistoryRecord& record = outcome.records[0];
  QCOMPARE(record.run.order.blockSize, 8192);
  QCOMPARE(record.run.order.count, 128);
  QCOMPARE(record.provenance.korvalo, std::string("0.5.0.28"));
  QVERIFY(record.run.drive.has_value());
  QCOMPARE(record.run.drive->mountPoint, setup_->drive().str());
  // The record reproduces the list's lines byte for byte.
  const auto lines = wording::ReportLines(1, record.run.result, '.');
  for (int i = 0; i < kLines; ++i) {
    QCOMPARE(List().item(i)->text(), QString::fromStdString(lines[static_cast<std::size_t>(i)]));
  }
  const QString tip = List().item(2)->toolTip();
  QVERIFY2(tip.contains(QString::fromStdString(setup_->drive().str())), qPrintable(tip));
  QVERIFY2(tip.contains(Utf8("8 KB × 128")), qPrintable(tip));
  QVERIFY2(tip.contains(Utf8("ランダムアクセス: なし")), qPrintable(tip));
  QVERIFY2(tip.contains(Utf8("開始: ")), qPrintable(tip));
  QVERIFY2(tip.contains(Utf8("モデル: ")), qPrintable(tip));
  // No earlier run: nothing to compare with.
  QVERIFY(!List().item(7)->toolTip().contains(Utf8("前回比")));
  QCOMPARE(Form().RunStatusStrip()->HistoryNote(), QString());
}

void HistoryTest::theRecordCarriesItsDrivesIdentity() {
  // A whole disk this machine's sysfs describes, for the drive's identity to say something.
  std::string disk;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", error)) {
    if (std::filesystem::exists(entry.path() / "queue" / "rotational", error)) {
      disk = entry.path().filename().string();
      break;
    }
  }
  if (disk.empty()) QSKIP("no disk in /sys/block to describe the drive with");
  drives::Drive drive;
  drive.letter = 'c';
  drive.type = drives::DriveType::Fixed;
  drive.mountPoint = setup_->drive().str();
  drive.root = setup_->drive().str();
  drive.fsType = "testfs";
  drive.disk = disk;
  const drives::DriveIdentity probed = drives::ProbeDriveIdentity(drive);
  QVERIFY2(probed.rotational.has_value(), disk.c_str());
  const testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives({drive}));
  Attach(path_);
  RunOnce();
  const history::ReadOutcome outcome = history::ReadHistoryFile(path_, false);
  QCOMPARE(outcome.records.size(), std::size_t{1});
  QVERIFY(outcome.records[0].identity == probed);
}

void HistoryTest::aSecondRunComparesWithTheFirst() {
  Attach(path_);
  RunOnce();
  RunOnce();
  QCOMPARE(List().count(), 2 * kLines);
  for (int i = kLines; i < 2 * kLines; ++i) {
    QVERIFY2(List().item(i)->toolTip().contains(Utf8("前回比 書込 ")),
             qPrintable(List().item(i)->toolTip()));
  }
  // The first report's lines are left as they were.
  QVERIFY(!List().item(7)->toolTip().contains(Utf8("前回比")));
  // The rate lines name the previous run's date.
  const QString rate = List().item(kLines + wording::RateLine(engine::WorkerPhase::Write))->toolTip();
  QVERIFY2(rate.contains(Utf8("前回 (")), qPrintable(rate));
  QVERIFY2(Form().RunStatusStrip()->HistoryNote().startsWith(Utf8("1: 前回比 書込 ")),
           qPrintable(Form().RunStatusStrip()->HistoryNote()));
  QCOMPARE(history::ReadHistoryFile(path_, false).records.size(), std::size_t{2});
}

void HistoryTest::aHistoryThatCannotBeWrittenLosesNoReport_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("reason");
  QTest::newRow("symbolic link") << "link" << Utf8("シンボリックリンク");
  QTest::newRow("folder is a file") << "file" << Utf8("フォルダーの場所にファイル");
}

void HistoryTest::aHistoryThatCannotBeWrittenLosesNoReport() {
  QFETCH(QString, kind);
  QFETCH(QString, reason);
  const std::string target = (data_->path() / "elsewhere.txt").string();
  std::ofstream(target) << "keep me\n";
  std::string path;
  if (kind == "link") {
    std::filesystem::create_directories(data_->path() / "korvalo");
    std::filesystem::create_symlink(target, path_);
    path = path_;
  } else {
    path = target + "/history.jsonl";
  }
  Attach(path);
  QSignalSpy written(history_.get(), &ui::RunHistory::RecordWritten);
  Form().cmdexecute->click();
  QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, MainWindowSetup::kRunTimeoutMs);
  QVERIFY(written.at(0).at(1).toInt() != 0);
  QCOMPARE(List().count(), kLines);
  const QString note = Form().RunStatusStrip()->HistoryNote();
  QVERIFY2(note.startsWith(Utf8("履歴に記録できませんでした")) && note.contains(reason),
           qPrintable(note));
  QVERIFY(!note.contains(QLatin1Char('\n')));
  QCOMPARE(ReadAll(target), std::string("keep me\n"));
}

void HistoryTest::theWindowShowsComparesDeletesAndExports() {
  Attach(path_);
  RunOnce();
  RunOnce();
  Form().RunStatusStrip()->HistoryButton()->click();
  ui::HistoryForm* window = history_->Window();
  QVERIFY(window != nullptr);
  QVERIFY(window->isVisible());
  QVERIFY(!window->isModal());
  QTRY_VERIFY_WITH_TIMEOUT(!window->Loading(), MainWindowSetup::kRunTimeoutMs);
  QCOMPARE(window->tblRecords->model()->rowCount(), 2);
  // Newest first.
  const auto date = [&](int row) {
    return window->tblRecords->model()->index(row, 0).data(ui::HistoryTableModel::kSortRole).toLongLong();
  };
  QVERIFY(date(0) >= date(1));

  // One record: compared with its previous run.
  window->tblRecords->selectRow(0);
  window->cmdCompare->click();
  QCOMPARE(window->tblCompare->rowCount(), 10);
  QCOMPARE(window->tblCompare->item(6, 0)->text(), Utf8("書込 (MB/秒)"));
  QVERIFY(window->tblCompare->item(6, 3)->text().endsWith(Utf8(" %")));
  // The earlier one has none.
  window->tblRecords->selectRow(1);
  window->cmdCompare->click();
  QVERIFY(window->lblCompareNotes->text().contains(Utf8("前回の記録はありません")));

  // Exported, then deleted.
  const std::string csv = (data_->path() / "out.csv").string();
  {
    testing_support::AnsweredFileDialogs dialogs(QString::fromStdString(csv));
    QSignalSpy finished(window, &ui::HistoryForm::ExportFinished);
    window->tblRecords->selectAll();
    window->ExportRecords(ui::HistoryForm::Format::Csv, true);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
  }
  const std::string exported = ReadAll(csv);
  QVERIFY(exported.rfind("\xEF\xBB\xBF", 0) == 0);
  QVERIFY(exported.find("\"host\"") == std::string::npos && exported.find(",host,") == std::string::npos);

  // Meanwhile another instance appends: the deletion keeps its record.
  history::HistoryRecord other = history::ReadHistoryFile(path_, false).records[0];
  other.id = history::NewRecordId();
  std::ofstream(path_, std::ios::app) << history::RecordLine(other) << '\n';

  const std::string deletedId = window->Model().At(window->ChosenEntries()[0]).record.id;
  window->tblRecords->selectRow(0);
  bool asked = false;
  window->confirm = [&](const std::string&) { return asked = true; };
  QSignalSpy loaded(window, &ui::HistoryForm::Loaded);
  window->cmdDelete->click();
  QVERIFY(asked);
  QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
  const history::ReadOutcome after = history::ReadHistoryFile(path_, false);
  QCOMPARE(after.records.size(), std::size_t{2});
  QVERIFY(after.notices.empty());
  QCOMPARE(window->tblRecords->model()->rowCount(), 2);
  for (const history::HistoryRecord& kept : after.records) QVERIFY(kept.id != deletedId);
  QVERIFY(after.records[0].id == other.id || after.records[1].id == other.id);
}

void HistoryTest::aFileFromElsewhereIsCheckedAndShownBeside() {
  Attach(path_);
  RunOnce();
  Form().RunStatusStrip()->HistoryButton()->click();
  ui::HistoryForm* window = history_->Window();
  QTRY_VERIFY_WITH_TIMEOUT(!window->Loading(), MainWindowSetup::kRunTimeoutMs);
  // Another machine's export: one good record, one line with a wrong type, then binary bytes.
  history::HistoryRecord foreign = history::ReadHistoryFile(path_, false).records[0];
  foreign.id = history::NewRecordId();
  foreign.provenance.kernel = "6.9.0-other";
  std::string line = history::RecordLine(foreign, {false, false});
  std::string bad = line;
  bad.replace(bad.find("\"count\":128"), 11, "\"count\":\"128\"");
  const std::string file = (data_->path() / "colleague.jsonl").string();
  std::ofstream(file, std::ios::binary) << line << '\n' << bad << '\n' << std::string("\0\x01\xFF", 3) << '\n';

  testing_support::AnsweredBoxes boxes;
  QSignalSpy opened(window, &ui::HistoryForm::FileOpened);
  {
    testing_support::AnsweredFileDialogs dialogs(QString::fromStdString(file));
    window->cmdOpenFile->click();
  }
  QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
  QCOMPARE(window->tblRecords->model()->rowCount(), 2);
  QCOMPARE(boxes.shown().size(), std::size_t{1});
  const QString text = QString::fromStdString(boxes.shown()[0].request.text);
  QVERIFY2(text.contains(Utf8("2 行目: 項目 count の型が違います。")), qPrintable(text));
  QVERIFY2(text.contains(Utf8("3 行目")), qPrintable(text));

  // Compared side by side with our own: the kernel differs and is said so.
  window->tblRecords->selectAll();
  window->cmdCompare->click();
  QVERIFY2(window->lblCompareNotes->text().contains(Utf8("カーネルが違います")),
           qPrintable(window->lblCompareNotes->text()));
  // A file's records cannot be deleted from the history.
  window->cmdDelete->click();
  QCOMPARE(boxes.shown().size(), std::size_t{2});
}

void HistoryTest::theListCopiesWhatItShows() {
  Attach(path_);
  RunOnce();
  List().setFocus();
  QTest::keyClick(&List(), Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(List().selectedItems().size(), kLines);
  QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
  const QString copied = QGuiApplication::clipboard()->text();
  QStringList expected;
  for (int i = 0; i < kLines; ++i) expected << List().item(i)->text();
  QCOMPARE(copied, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));

  // The chosen report as JSON: the history's own record, without host and serial.
  List().clearSelection();
  List().item(7)->setSelected(true);
  const QString json = Form().CopyText(TfrmMain::CopyForm::Json);
  const history::ReadOutcome records = history::ReadHistoryText(json.toStdString());
  QCOMPARE(records.records.size(), std::size_t{1});
  QCOMPARE(records.records[0].provenance.host, std::string());
  QCOMPARE(records.records[0].id, history::ReadHistoryFile(path_, false).records[0].id);
  QVERIFY(Form().CopyText(TfrmMain::CopyForm::Markdown).startsWith(Utf8("| 日時 |")));
  QVERIFY(Form().CopyText(TfrmMain::CopyForm::Csv).startsWith(QStringLiteral("id,started")));
  QCOMPARE(Form().CopyText(TfrmMain::CopyForm::ChosenLines), List().item(7)->text() + "\n");
}

void HistoryTest::theTableSortsEachColumnByItsValue_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<QList<QByteArray>>("ascending");  // record ids, smallest first
  using Column = ui::HistoryTableModel::Column;
  // Chosen so that sorting the shown texts would give another order.
  QTest::newRow("date") << int{Column::Date} << QList<QByteArray>{"b", "c", "a"};
  QTest::newRow("settings, by block size then count")
      << int{Column::Settings} << QList<QByteArray>{"c", "a", "b"};
  QTest::newRow("write rate, a phase that did not run lowest")
      << int{Column::Write} << QList<QByteArray>{"c", "a", "b"};
  QTest::newRow("drive, by its name") << int{Column::Drive} << QList<QByteArray>{"b", "a", "c"};
}

void HistoryTest::theTableSortsEachColumnByItsValue() {
  QFETCH(int, column);
  QFETCH(QList<QByteArray>, ascending);
  struct Values {
    const char* id;
    std::int64_t startedMs;
    std::int32_t blockSize;
    std::int32_t count;
    bool wrote;
    float writeRate;
    const char* model;
  };
  const Values table[] = {
      {"a", 1735787045678 + 100000, 4096, 1000, true, 20.25f, "Model B"},
      {"b", 1735787045678 - 9000, 65536, 64, true, 100.5f, "Model A"},
      {"c", 1735787045678 + 9000, 512, 65536, false, 0.0f, "Model C"},
  };
  std::vector<history::HistoryRecord> records;
  for (const Values& values : table) {
    history::HistoryRecord record = testing_support::FullHistoryRecord();
    record.id = values.id;
    record.run.startedUnixMs = values.startedMs;
    record.run.order.blockSize = values.blockSize;
    record.run.order.count = values.count;
    record.run.details.write.ran = values.wrote;
    record.run.result.WriteRate = values.writeRate;
    record.identity.model = values.model;
    records.push_back(std::move(record));
  }
  ui::HistoryTableModel model;
  model.SetOwn(std::move(records));
  ui::HistoryFilter filter;
  filter.setSourceModel(&model);
  const auto sortedIds = [&](Qt::SortOrder order) {
    filter.sort(column, order);
    QList<QByteArray> ids;
    for (int row = 0; row < filter.rowCount(); ++row) {
      const int entry = filter.mapToSource(filter.index(row, 0)).row();
      ids.append(QByteArray::fromStdString(model.At(entry).record.id));
    }
    return ids;
  };
  QCOMPARE(sortedIds(Qt::AscendingOrder), ascending);
  QList<QByteArray> descending(ascending.rbegin(), ascending.rend());
  QCOMPARE(sortedIds(Qt::DescendingOrder), descending);
}

void HistoryTest::aFailedExportOrOpenIsSaidInABox_data() {
  QTest::addColumn<bool>("exporting");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("caption");
  QTest::newRow("export") << true << Utf8("ファイルのオープンに失敗しました。") << Utf8("エラー");
  QTest::newRow("open") << false
                        << Utf8("履歴を読めませんでした（フォルダーまたはファイルがありません）")
                        << Utf8("履歴");
}

// A file in a folder that is not there: the window says so in a box, and its command ends.
void HistoryTest::aFailedExportOrOpenIsSaidInABox() {
  QFETCH(bool, exporting);
  QFETCH(QString, text);
  QFETCH(QString, caption);
  const std::string file = (data_->path() / "missing" / "runs.csv").string();
  ui::HistoryForm window({path_, nullptr});
  window.RecordAdded(testing_support::FullHistoryRecord());
  testing_support::AnsweredBoxes boxes;
  testing_support::AnsweredFileDialogs dialogs(QString::fromStdString(file));
  QSignalSpy exported(&window, &ui::HistoryForm::ExportFinished);
  QSignalSpy opened(&window, &ui::HistoryForm::FileOpened);
  if (exporting) {
    window.actExportAllCsv->trigger();
    QTRY_COMPARE(exported.count(), 1);
    QCOMPARE(exported.at(0).at(0).toBool(), false);
    QVERIFY(window.lblStatus->text().contains(Utf8("書き出せませんでした")));
  } else {
    window.cmdOpenFile->click();
    QTRY_COMPARE(opened.count(), 1);
  }
  QCOMPARE(dialogs.offered().size(), 1);
  QCOMPARE(boxes.shown().size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(boxes.shown()[0].request.text), text);
  QCOMPARE(QString::fromStdString(boxes.shown()[0].request.caption), caption);
}

// A long history (a hundred and fifty thousand records): the window takes it without holding the
// GUI thread for long at any one time. A timer every 10 ms measures the longest wait between its
// ticks; taking every record at once held it for nearly a second here.
void HistoryTest::aLongHistoryNeverHoldsTheWindow() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  QSKIP("a bound on time, measured in the plain build: sanitizers slow every step, and reading "
        "this history takes them minutes");
#endif
  const std::size_t records = WriteLongHistory(std::size_t{170} << 20, false);
  Attach(path_);
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer ticks;
  ticks.setInterval(10);
  connect(&ticks, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  clock.start();
  ticks.start();
  Form().RunStatusStrip()->HistoryButton()->click();
  ui::HistoryForm* window = history_->Window();
  QVERIFY(window != nullptr);
  QSignalSpy loaded(window, &ui::HistoryForm::Loaded);
  QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 240000);
  // The window's first paint, and a sort by another column and back.
  QTest::qWait(100);
  window->tblRecords->sortByColumn(ui::HistoryTableModel::Write, Qt::AscendingOrder);
  QTest::qWait(50);
  window->tblRecords->sortByColumn(ui::HistoryTableModel::Date, Qt::DescendingOrder);
  QTest::qWait(50);
  ticks.stop();
  qInfo("longest wait between ticks: %lld ms", longest);
  // Far above the few tens of milliseconds each step takes.
  constexpr qint64 kBoundMs = 250;
  QVERIFY2(longest < kBoundMs,
           qPrintable(QStringLiteral("the GUI thread was held for %1 ms").arg(longest)));
  // The newest records, newest first, and how many there are in all.
  const int shown = window->tblRecords->model()->rowCount();
  QVERIFY(shown > 0 && static_cast<std::size_t>(shown) <= records);
  const auto date = [&](int row) {
    return window->tblRecords->model()->index(row, 0).data(ui::HistoryTableModel::kSortRole).toLongLong();
  };
  QVERIFY(date(0) >= date(shown - 1));
  if (static_cast<std::size_t>(shown) < records) {
    QVERIFY2(window->lblStatus->text().contains(QString::number(records)),
             qPrintable(window->lblStatus->text()));
  }
}

namespace {

int ThreadCount() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

}  // namespace

// Closing the window while it reads a long history ends its reading at once: no thread reads on
// for the seconds the whole file would take.
void HistoryTest::closingTheWindowStopsItsReading() {
  // Seconds of reading: the window is closed long before its end.
  WriteLongHistory(std::size_t{400} << 20, true);
  Attach(path_);
  QTest::qWait(100);
  const int before = ThreadCount();
  Form().RunStatusStrip()->HistoryButton()->click();
  QPointer<ui::HistoryForm> window = history_->Window();
  QVERIFY(window != nullptr && window->Loading());
  QTRY_VERIFY(ThreadCount() > before);
  QTest::qWait(200);
  window->close();
  QTRY_VERIFY(window.isNull());
  QElapsedTimer clock;
  clock.start();
  QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= before, 20000);
  QVERIFY2(clock.elapsed() < 1500,
           qPrintable(QStringLiteral("reading went on for %1 ms after the window closed")
                          .arg(clock.elapsed())));
}

// Of a history longer than the window shows, only the newest records are rows; the filters still
// offer every drive in the file, and choosing one reads the file again for its newest records.
void HistoryTest::aChosenDriveBringsItsOlderRecords() {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  const auto lines = [](const char* model, std::int64_t firstHour, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      history::HistoryRecord record = testing_support::FullHistoryRecord();
      record.id = history::NewRecordId();
      record.identity.model = model;
      record.run.startedUnixMs += (firstHour + i) * 3600000;
      record.run.endedUnixMs += (firstHour + i) * 3600000;
      record.run.speed.reset();
      text += history::RecordLine(record) + '\n';
    }
    return text;
  };
  const int older = 300;
  const int newer = static_cast<int>(ui::kShownRecords) + 100;
  {
    std::ofstream out(path_, std::ios::binary);
    out << lines("Old Model", 0, older);
    const std::string block = lines("New Model", older, 100);
    for (int i = 0; i < newer; i += 100) out << block;
  }
  Attach(path_);
  Form().RunStatusStrip()->HistoryButton()->click();
  ui::HistoryForm* window = history_->Window();
  QSignalSpy loaded(window, &ui::HistoryForm::Loaded);
  QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 120000);
  QCOMPARE(window->tblRecords->model()->rowCount(), static_cast<int>(ui::kShownRecords));
  QVERIFY2(window->lblStatus->text().contains(QString::number(older + newer)),
           qPrintable(window->lblStatus->text()));
  const int item = window->cboDrive->findText(QStringLiteral("Old Model"));
  QVERIFY2(item > 0, "a drive whose records are all older than those shown is not offered");
  window->cboDrive->setCurrentIndex(item);
  emit window->cboDrive->activated(item);
  QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 120000);
  QCOMPARE(window->tblRecords->model()->rowCount(), older);
  QCOMPARE(window->tblRecords->model()->index(0, ui::HistoryTableModel::Drive).data().toString(),
           QStringLiteral("Old Model"));
  // And back to all drives: the newest again.
  window->cboDrive->setCurrentIndex(0);
  emit window->cboDrive->activated(0);
  QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 3, 120000);
  QCOMPARE(window->tblRecords->model()->rowCount(), static_cast<int>(ui::kShownRecords));
}

// What tells two records apart stays in sight: the 設定 filter's items show whole, random
// access "あり"/"なし" included, and the ドライブ column keeps the end of a long mount point
// (elided in the middle), where two drives mounted side by side differ. Read from the drawn
// window: the combo box's text field against its items' widths, and the two drives' cells drawn
// in a narrow column, which would be the same picture were the ends cut.
void HistoryTest::longTextsShowWhatTellsThemApart() {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  {
    std::ofstream out(path_, std::ios::binary);
    int hour = 0;
    for (const char* end : {"backup-one", "backup-two"}) {
      for (const bool random : {true, false}) {
        history::HistoryRecord record = testing_support::FullHistoryRecord();
        record.id = history::NewRecordId();
        record.identity.model.clear();  // the mount point names the drive
        record.run.drive->mountPoint =
            std::string("/media/someone/a-long-shared-folder-name/") + end;
        record.run.order.random = random;
        if (!random) record.run.details.randomWrite = record.run.details.randomRead = {};
        record.run.startedUnixMs += std::int64_t{hour} * 3600000;
        record.run.endedUnixMs += std::int64_t{hour++} * 3600000;
        record.run.speed.reset();
        out << history::RecordLine(record) << '\n';
      }
    }
  }
  Attach(path_);
  Form().RunStatusStrip()->HistoryButton()->click();
  ui::HistoryForm* window = history_->Window();
  QSignalSpy loaded(window, &ui::HistoryForm::Loaded);
  QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 120000);
  QVERIFY(QTest::qWaitForWindowExposed(window));

  QComboBox* settings = window->cboSettings;
  QCOMPARE(settings->count(), 3);  // all, and the one size and count with and without random
  // At the window's narrowest, once its layout has taken the items in.
  window->resize(window->minimumSizeHint());
  QTRY_COMPARE(window->size(), window->minimumSizeHint());
  QTRY_COMPARE(settings->width(), settings->sizeHint().width());
  QStyleOptionComboBox option;
  option.initFrom(settings);
  option.frame = true;
  const QRect field = settings->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, settings);
  for (int item = 0; item < settings->count(); ++item) {
    const QString text = settings->itemText(item);
    QVERIFY2(settings->fontMetrics().horizontalAdvance(text) <= field.width(),
             qPrintable(QString("\"%1\" needs %2 pixels, the box shows %3")
                            .arg(text)
                            .arg(settings->fontMetrics().horizontalAdvance(text))
                            .arg(field.width())));
  }

  QTableView* table = window->tblRecords;
  window->resize(900, 600);
  QTRY_VERIFY(table->viewport()->height() > 6 * table->verticalHeader()->defaultSectionSize());
  table->sortByColumn(ui::HistoryTableModel::Drive, Qt::AscendingOrder);
  table->clearSelection();
  table->setColumnWidth(ui::HistoryTableModel::Drive, 130);
  QAbstractItemModel* model = table->model();
  QCOMPARE(model->index(0, ui::HistoryTableModel::Drive).data().toString(),
           QStringLiteral("/media/someone/a-long-shared-folder-name/backup-one"));
  QCOMPARE(model->index(2, ui::HistoryTableModel::Drive).data().toString(),
           QStringLiteral("/media/someone/a-long-shared-folder-name/backup-two"));
  const QImage drawn = table->viewport()->grab().toImage();
  // The text's ink in a cell, whatever its row's background.
  const auto ink = [&](int row) {
    const QRect cell = table->visualRect(model->index(row, ui::HistoryTableModel::Drive));
    if (!drawn.rect().contains(cell)) return QImage();
    QImage mask(cell.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < cell.height(); ++y) {
      for (int x = 0; x < cell.width(); ++x) {
        if (QColor(drawn.pixel(cell.topLeft() + QPoint(x, y))).lightness() < 128)
          mask.setPixel(x, y, 1);
      }
    }
    return mask;
  };
  QVERIFY(!ink(0).isNull() && !ink(2).isNull());
  QVERIFY2(ink(0) != ink(2),
           "two drives' cells look the same: the ends of their mount points are cut");
}

// The export's dialog runs while the window goes on: a reload that arrives meanwhile (a deletion
// done, another drive chosen) leaves fewer rows than were chosen, and the export still holds
// exactly the records chosen.
void HistoryTest::anExportKeepsTheRecordsChosenThoughTheTableChanges() {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  const auto write = [&](int count) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < count; ++i) {
      history::HistoryRecord record = testing_support::FullHistoryRecord();
      record.id = history::NewRecordId();
      record.run.startedUnixMs += std::int64_t{i} * 3600000;
      record.run.endedUnixMs += std::int64_t{i} * 3600000;
      out << history::RecordLine(record) << '\n';
    }
  };
  write(3);
  Attach(path_);
  Form().RunStatusStrip()->HistoryButton()->click();
  ui::HistoryForm* window = history_->Window();
  QSignalSpy loaded(window, &ui::HistoryForm::Loaded);
  QTRY_COMPARE(loaded.count(), 1);
  QCOMPARE(window->Model().Entries().size(), std::size_t{3});
  std::vector<std::int64_t> chosen;
  for (const ui::HistoryTableModel::Entry& entry : window->Model().Entries()) {
    chosen.push_back(entry.record.run.startedUnixMs);
  }

  const std::string file = (data_->path() / "out.jsonl").string();
  testing_support::AnsweredFileDialogs dialogs([&](QFileDialog&) {
    write(1);
    window->Reload();
    [&] { QTRY_COMPARE(loaded.count(), 2); }();
    return std::optional<QString>(QString::fromStdString(file));
  });
  QSignalSpy finished(window, &ui::HistoryForm::ExportFinished);
  window->tblRecords->selectAll();
  window->ExportRecords(ui::HistoryForm::Format::JsonLines, true);
  QTRY_COMPARE(finished.count(), 1);
  QCOMPARE(loaded.count(), 2);
  QCOMPARE(window->Model().Entries().size(), std::size_t{1});
  const history::ReadOutcome exported = history::ReadHistoryFile(file, false);
  QCOMPARE(exported.error, 0);
  QVERIFY(exported.notices.empty());
  std::vector<std::int64_t> got;
  for (const history::HistoryRecord& record : exported.records) {
    got.push_back(record.run.startedUnixMs);
  }
  std::sort(chosen.begin(), chosen.end());
  std::sort(got.begin(), got.end());
  QCOMPARE(got, chosen);
}

void HistoryTest::queueTestsAreListedComparedExportedAndDeleted() {
  // A row, two runs of a random read test (every loop of the later one faster), and a line of a
  // kind this program does not know.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  const std::int64_t kDay = 86'400'000;
  history::QueueRecord before = testing_support::QueueRecordWithLoops({100, 101, 102});
  before.id = std::string(32, 'a');
  history::QueueRecord after = testing_support::QueueRecordWithLoops({150, 151, 152});
  after.id = std::string(32, 'b');
  for (history::QueueRecord* r : {&before, &after}) {
    const std::int64_t days = r == &before ? 1 : 2;
    r->startedUnixMs += days * kDay;
    r->endedUnixMs += days * kDay;
  }
  std::string unknown = history::QueueRecordLine(before);
  unknown.replace(unknown.find("\"queue\""), 7, "\"trim\"");
  unknown.replace(unknown.find(before.id), 32, std::string(32, 'c'));
  std::ofstream(path_, std::ios::binary)
      << history::RecordLine(testing_support::FullHistoryRecord()) << '\n'
      << history::QueueRecordLine(before) << '\n' << unknown << '\n'
      << history::QueueRecordLine(after) << '\n';

  Attach(path_);
  history_->ShowWindow();
  ui::HistoryForm* window = history_->Window();
  QTRY_VERIFY_WITH_TIMEOUT(!window->Loading(), MainWindowSetup::kRunTimeoutMs);
  QAbstractItemModel* table = window->tblRecords->model();
  QCOMPARE(table->rowCount(), 3);
  const auto cell = [&](int row, int column) { return table->index(row, column).data().toString(); };
  // Newest first: the later test, the earlier, the row.
  QCOMPARE(cell(0, ui::HistoryTableModel::Settings), Utf8("RND4K Q32T1 読込"));
  QCOMPARE(cell(2, ui::HistoryTableModel::Settings), Utf8("64 KB × 512"));
  // Its median in the random read column, in the column's MB (2^20 bytes); none elsewhere.
  QCOMPARE(cell(0, ui::HistoryTableModel::RandomRead), QStringLiteral("144.0"));
  QCOMPARE(cell(0, ui::HistoryTableModel::Read), QString());
  QCOMPARE(cell(0, ui::HistoryTableModel::Random), Utf8("あり"));
  // Where the two MB meet, each says which it is: the column its 2^20 bytes, the test's cell its
  // figure in them before its summary in 10^6.
  QVERIFY2(table->headerData(ui::HistoryTableModel::RandomRead, Qt::Horizontal, Qt::ToolTipRole)
               .toString()
               .contains(Utf8("1 MB = 1 048 576 バイト")),
           "the rate column does not say its MB");
  const QString rateTip =
      table->index(0, ui::HistoryTableModel::RandomRead).data(Qt::ToolTipRole).toString();
  QVERIFY2(rateTip.startsWith(Utf8("この欄: 144.0 MB/秒（1 MB = 1 048 576 バイト）\n")) &&
               rateTip.contains(Utf8("1 MB = 1 000 000 バイト")),
           qPrintable(rateTip));
  const QString tip =
      table->index(0, ui::HistoryTableModel::Settings).data(Qt::ToolTipRole).toString();
  QVERIFY2(tip.contains(Utf8("中央値 151.0 MB/s")) && tip.contains(QStringLiteral("p99.99 60.0")),
           qPrintable(tip));
  // The settings filter offers the test.
  QVERIFY(window->cboSettings->findText(Utf8("RND4K Q32T1 読込")) > 0);
  // The unknown kind is said as a newer Korvalo's line.
  QVERIFY2(window->lblStatus->toolTip().contains(Utf8("3 行目: 新しい版の Korvalo の記録です。")),
           qPrintable(window->lblStatus->toolTip()));

  // One test: compared with its previous run, judged against the loops' spread.
  window->tblRecords->clearSelection();
  window->tblRecords->selectionModel()->select(
      table->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window->cmdCompare->click();
  QVERIFY2(window->lblCompareNotes->text().contains(Utf8("速くなりました（ばらつきを超える差）")) &&
               window->lblCompareNotes->text().contains(Utf8("1 MB = 1 000 000 バイト")),
           qPrintable(window->lblCompareNotes->text()));
  QCOMPARE(window->tblCompare->item(window->tblCompare->rowCount() - 1, 0)->text(),
           Utf8("読込 (MB/s)"));
  // A test and a row: not comparable.
  window->tblRecords->clearSelection();
  window->tblRecords->selectionModel()->select(
      table->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window->tblRecords->selectionModel()->select(
      table->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window->cmdCompare->click();
  QCOMPARE(window->lblCompareNotes->text(), QString::fromStdString(wording::DifferentKindsText()));

  // Charted loop by loop, the earlier run hatched; two of different kinds are not.
  window->cmdChart->click();
  QCOMPARE(window->lblCompareNotes->text(), QString::fromStdString(wording::DifferentKindsText()));
  QVERIFY(window->QueueChart() == nullptr);
  window->tblRecords->clearSelection();
  for (const int row : {0, 1}) {
    window->tblRecords->selectionModel()->select(
        table->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  window->cmdChart->click();
  QVERIFY(window->QueueChart() != nullptr && window->QueueChart()->isVisible());
  const auto& series = window->QueueChart()->Chart()->Series();
  QCOMPARE(series.size(), std::size_t{2});
  QVERIFY(series[0].compared && !series[1].compared);
  QCOMPARE(series[1].loopRates.size(), std::size_t{3});
  QCOMPARE(series[1].median, after.result.spread.median);
  QVERIFY2(window->QueueChart()->Chart()->accessibleDescription().contains(Utf8("中央値 151.0 MB/s")),
           qPrintable(window->QueueChart()->Chart()->accessibleDescription()));

  // Exported together: each kind in its own table.
  window->tblRecords->clearSelection();
  for (const int row : {0, 2}) {
    window->tblRecords->selectionModel()->select(
        table->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  const std::string markdown = (data_->path() / "out.md").string();
  {
    testing_support::AnsweredFileDialogs dialogs(QString::fromStdString(markdown));
    QSignalSpy finished(window, &ui::HistoryForm::ExportFinished);
    window->ExportRecords(ui::HistoryForm::Format::Markdown, true);
    QTRY_COMPARE(finished.count(), 1);
  }
  const std::string exported = ReadAll(markdown);
  QVERIFY2(exported.find("| 64 KB × 512 |") != std::string::npos &&
               exported.find("| RND4K Q32T1 読込 | libaio | 151.0 |") != std::string::npos,
           exported.c_str());

  // Deleted: the test goes, the line of an unknown kind stays.
  window->tblRecords->clearSelection();
  window->tblRecords->selectionModel()->select(
      table->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QCOMPARE(window->ChosenEntries().size(), std::size_t{1});
  window->confirm = [](const std::string&) { return true; };
  QSignalSpy loaded(window, &ui::HistoryForm::Loaded);
  window->cmdDelete->click();
  QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
  const std::string contents = ReadAll(path_);
  QVERIFY(contents.find(before.id) == std::string::npos);
  QVERIFY(contents.find(unknown) != std::string::npos);
  QCOMPARE(table->rowCount(), 2);

  // A queue run that ends is recorded and listed at once.
  engine::QueueRunOutcome outcome;
  outcome.tests = {testing_support::QueueRecordWithLoops({200, 201}).result};
  engine::QueueSettings settings;
  settings.loops = 2;
  QSignalSpy written(history_.get(), &ui::RunHistory::RecordWritten);
  run::QueueSessionEnd end;
  end.drive = after.drive;
  end.settings = settings;
  end.outcome = outcome;
  end.startedUnixMs = after.startedUnixMs + kDay;
  end.endedUnixMs = after.endedUnixMs + kDay;
  Form().Core().Recorder()->RecordQueueSession(end);
  QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 10000);
  QCOMPARE(written.at(0).at(1).toInt(), 0);
  QCOMPARE(table->rowCount(), 3);
  QCOMPARE(history::ReadHistoryFile(path_, false).queueRecords.size(), std::size_t{2});
}

// As a screen reader meets the table: each record named by its date, drive and settings (a test's
// name and direction for a deep-queue test), and what each cell's tooltip says as the cell's
// description.
void HistoryTest::aScreenReaderTellsEveryRecordApart() {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  history::QueueRecord test = testing_support::QueueRecordWithLoops({150, 151, 152});
  test.startedUnixMs += 86'400'000;
  test.endedUnixMs += 86'400'000;
  std::ofstream(path_, std::ios::binary)
      << history::RecordLine(testing_support::FullHistoryRecord()) << '\n'
      << history::QueueRecordLine(test) << '\n';
  Attach(path_);
  history_->ShowWindow();
  ui::HistoryForm* window = history_->Window();
  QTRY_VERIFY_WITH_TIMEOUT(!window->Loading(), MainWindowSetup::kRunTimeoutMs);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window->tblRecords);
  QVERIFY(table != nullptr && table->tableInterface() != nullptr);
  QAccessibleTableInterface& cells = *table->tableInterface();
  QCOMPARE(cells.rowCount(), 2);
  const auto shown = [&](int row, int column) {
    return window->tblRecords->model()->index(row, column).data().toString();
  };
  for (int row = 0; row < 2; ++row) {
    const QString name = cells.rowDescription(row);
    const QString expected = shown(row, ui::HistoryTableModel::Date) + Utf8("　") +
                             shown(row, ui::HistoryTableModel::Drive) + Utf8("　");
    QVERIFY2(name.startsWith(expected), qPrintable(name));
    QVERIFY2(name.contains(shown(row, ui::HistoryTableModel::Settings).left(10)),
             qPrintable(name));
  }
  // Newest first: the test, named by its test and direction.
  QVERIFY2(cells.rowDescription(0).endsWith(Utf8("RND4K Q32T1 読込")),
           qPrintable(cells.rowDescription(0)));
  // Every cell with a tooltip describes itself by it, as written; the others have none.
  int described = 0;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < ui::HistoryTableModel::ColumnCount; ++column) {
      const QModelIndex index = window->tblRecords->model()->index(row, column);
      const QString tip = index.data(Qt::ToolTipRole).toString();
      const QString description = cells.cellAt(row, column)->text(QAccessible::Description);
      const QString where = QStringLiteral("row %1 column %2").arg(row).arg(column);
      if (tip.isEmpty() || tip == index.data().toString()) {
        QVERIFY2(description.isEmpty(), qPrintable(where + QStringLiteral(": ") + description));
      } else {
        QVERIFY2(!description.isEmpty(), qPrintable(where));
        QCOMPARE(description, Qt::mightBeRichText(tip)
                                  ? QTextDocumentFragment::fromHtml(tip).toPlainText()
                                  : tip);
        ++described;
      }
    }
  }
  QVERIFY(described > 0);
  // The test's figures: its median, spread, percentiles and engine.
  const QString summary =
      cells.cellAt(0, ui::HistoryTableModel::RandomRead)->text(QAccessible::Description);
  for (const char* part : {"中央値 151.0 MB/s", "p99.99", "libaio"}) {
    QVERIFY2(summary.contains(Utf8(part)), qPrintable(summary));
  }
}

void HistoryTest::testsAreCutToTheNewestAsRowsAre_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("tests");
  QTest::newRow("tests only") << 0 << 11;
  QTest::newRow("more tests than rows") << 3 << 8;
  QTest::newRow("more rows than tests") << 8 << 3;
}

// However many deep-queue tests a history holds, the window is handed only the newest of all its
// records, rows and tests alike, and the reading never keeps all of them at once.
void HistoryTest::testsAreCutToTheNewestAsRowsAre() {
  QFETCH(int, rows);
  QFETCH(int, tests);
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  constexpr std::int64_t kHour = 3'600'000;
  // Interleaved in time, written oldest first: every third record a row, until one kind runs out.
  std::vector<std::int64_t> times;
  {
    std::ofstream out(path_, std::ios::binary);
    int row = 0;
    int test = 0;
    for (int i = 0; row < rows || test < tests; ++i) {
      const bool isRow = row < rows && (i % 3 == 0 || test == tests);
      if (isRow) {
        history::HistoryRecord record = testing_support::FullHistoryRecord();
        record.id = history::NewRecordId();
        record.run.startedUnixMs += i * kHour;
        record.run.endedUnixMs += i * kHour;
        record.run.speed.reset();
        times.push_back(record.run.startedUnixMs);
        out << history::RecordLine(record) << '\n';
        ++row;
      } else {
        history::QueueRecord record = testing_support::QueueRecordWithLoops({100, 101});
        record.id = history::NewRecordId();
        record.startedUnixMs += i * kHour;
        record.endedUnixMs += i * kHour;
        times.push_back(record.startedUnixMs);
        out << history::QueueRecordLine(record) << '\n';
        ++test;
      }
    }
  }
  constexpr std::size_t kKeep = 4;
  const ui::NewestRecords newest =
      ui::ReadNewestRecords(path_, false, {}, QStringLiteral("here"), true, {}, kKeep);
  QCOMPARE(newest.outcome.error, 0);
  QCOMPARE(newest.total, static_cast<std::size_t>(rows + tests));
  QVERIFY(newest.outcome.queueRecords.empty());
  QCOMPARE(newest.entries.size(), kKeep);
  std::sort(times.begin(), times.end(), std::greater<>());
  for (std::size_t i = 0; i < kKeep; ++i) {
    QCOMPARE(newest.entries[i].StartedUnixMs(), times[i]);
  }
  // Every drive and settings of the file is offered, the tests' too.
  QCOMPARE(newest.choices.settings.size(), std::size_t{(rows > 0 ? 1u : 0u) + (tests > 0 ? 1u : 0u)});
}

void HistoryTest::escapeInAnOpenListClosesOnlyTheList_data() {
  QTest::addColumn<QString>("list");
  QTest::newRow("drive") << QStringLiteral("cboDrive");
  QTest::newRow("settings") << QStringLiteral("cboSettings");
}

// Escape in an open list closes the list, as everywhere; the next Escape closes the window.
void HistoryTest::escapeInAnOpenListClosesOnlyTheList() {
  QFETCH(QString, list);
  Attach(path_);
  history_->ShowWindow();
  QPointer<ui::HistoryForm> window = history_->Window();
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QTRY_VERIFY_WITH_TIMEOUT(!window->Loading(), MainWindowSetup::kRunTimeoutMs);
  window->activateWindow();
  auto* box = window->findChild<QComboBox*>(list);
  QVERIFY(box != nullptr);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
  QTRY_VERIFY(box->view()->isVisible());
  QTest::keyClick(box->view(), Qt::Key_Escape);
  QTRY_VERIFY(!box->view()->isVisible());
  QVERIFY(!window.isNull() && window->isVisible());
  QTest::keyClick(box, Qt::Key_Escape);
  QTRY_VERIFY(window.isNull() || !window->isVisible());
}

KORVALO_APPLICATION_TEST_MAIN(HistoryTest)
#include "history_test.moc"
