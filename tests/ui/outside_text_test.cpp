// Text that comes from a drive, a file or the system is shown as written wherever the windows
// show it: a mount point, a file system, a model, a kernel release, a version and a file's name
// that look like markup go through every tooltip and label that shows them, in real windows, and
// each shows its characters, asks for no resource and draws no image, link, table or colour.
// And however long such a text or a file's path, the history window stays on the screen with its
// buttons.
#include <QAccessible>
#include <QFileDialog>
#include <QHelpEvent>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <fstream>
#include <functional>
#include <memory>

#include "connected_views.h"
#include "history/history_reader.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "main_window_setup.h"
#include "support/application_test_main.h"
#include "support/shown_by_qt.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "toolkit/drive_combo_box.h"
#include "toolkit/file_dialog.h"
#include "ui/historyform.h"
#include "ui/mainform.h"
#include "ui/run_history.h"
#include "ui/status_strip.h"
#include "wording/display_path.h"

namespace {

using testing_support::AsLabelShows;
using testing_support::AsQtShows;
using testing_support::MainWindowSetup;
using testing_support::ShownByQt;
using testing_support::TempDir;

constexpr int kDriveLine = 2;  // "ドライブ: c"

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// The tooltip the widget shows when the pointer rests at `at`, as the pointer would raise it.
QString HoverText(QWidget& widget, QPoint at) {
  QToolTip::hideText();
  QHelpEvent hover(QEvent::ToolTip, at, widget.mapToGlobal(at));
  QCoreApplication::sendEvent(&widget, &hover);
  const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
  // Hidden at once: nothing of a tip that draws an image is painted.
  QToolTip::hideText();
  return text;
}

QString HoverText(QAbstractItemView& view, const QModelIndex& index) {
  view.scrollTo(index);
  return HoverText(*view.viewport(), view.visualRect(index).center());
}

// One place's shown text, checked: it holds `literal` as written, and its markup (if any) asks
// for nothing and draws nothing of its own. Empty when it does; else what went wrong.
QString Fault(const QString& place, const ShownByQt& shown, const QString& literal) {
  QStringList faults;
  if (!shown.text.contains(literal)) faults << QStringLiteral("shows \"%1\"").arg(shown.text);
  if (!shown.asked.isEmpty()) faults << QStringLiteral("asks for ") + shown.asked.join(u',');
  if (shown.marked) faults << QStringLiteral("draws markup");
  return faults.isEmpty() ? QString() : place + QStringLiteral(": ") + faults.join(u"; ");
}

void WriteRecords(const std::string& path, const std::vector<history::HistoryRecord>& records) {
  std::ofstream out(path, std::ios::binary);
  for (const history::HistoryRecord& record : records) out << history::RecordLine(record) << '\n';
}

}  // namespace

class OutsideTextTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void shownAsWritten_data();
  void shownAsWritten();
  void messageBoxesShowFileNamesAsWritten_data();
  void messageBoxesShowFileNamesAsWritten();
  void fileDialogsShowTheirPlacesAsWritten();
  void longTextsKeepTheHistoryWindowOnScreen();
  void theHistoryFitsTheScreenWithWhatTellsRecordsApart();

 private:
  TfrmMain& Form() { return setup_->form(); }
  ui::HistoryForm& OpenHistoryWindow();
  void OpenFile(ui::HistoryForm& window, const std::string& path);

  std::unique_ptr<TempDir> data_;
  std::unique_ptr<testing_support::FakeClock> clock_;
  std::unique_ptr<MainWindowSetup> setup_;
  std::unique_ptr<testing_support::ScopedDriveTable> table_;
  testing_support::ConnectedHistory history_;
  std::string path_;
};

void OutsideTextTest::init() {
  clock_ = std::make_unique<testing_support::FakeClock>(1000, 15);
  data_ = std::make_unique<TempDir>();
  setup_ = std::make_unique<MainWindowSetup>();
  path_ = (data_->path() / "history.jsonl").string();
}

void OutsideTextTest::cleanup() {
  QToolTip::hideText();
  history_.reset();
  setup_.reset();
  table_.reset();
  data_.reset();
  clock_.reset();
}

ui::HistoryForm& OutsideTextTest::OpenHistoryWindow() {
  Form().RunStatusStrip()->HistoryButton()->click();
  ui::HistoryForm* window = history_->Window();
  [&] { QVERIFY(window != nullptr); }();
  [&] { QTRY_VERIFY_WITH_TIMEOUT(!window->Loading(), MainWindowSetup::kRunTimeoutMs); }();
  return *window;
}

void OutsideTextTest::OpenFile(ui::HistoryForm& window, const std::string& path) {
  QSignalSpy opened(&window, &ui::HistoryForm::FileOpened);
  window.OpenFile(QFile::decodeName(path.c_str()));
  QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
}

void OutsideTextTest::shownAsWritten_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("image in the current folder") << QStringLiteral("<img src=x>");
  QTest::newRow("bold") << QStringLiteral("<b>bold</b>");
  QTest::newRow("link") << QStringLiteral("<a href=\"http://example.invalid/\">click</a>");
  QTest::newRow("image of 30000 x 30000")
      << QStringLiteral("<img width=30000 height=30000 src=\"/usr/share/icons/x.png\">");
  QTest::newRow("red table") << QStringLiteral(
      "<table><tr><td style='color:red'>cell</td></tr></table>");
  QTest::newRow("entities") << QStringLiteral("&lt;b&gt; &amp; &nbsp;");
  QTest::newRow("markup over two lines") << QStringLiteral("<i>one</i>\n<u>two</u>");
}

void OutsideTextTest::shownAsWritten() {
  QFETCH(QString, text);
  const std::string hostile = text.toStdString();
  // As each place shows it: a drive's and a record's texts with control characters escaped.
  const QString literal = Utf8(wording::DisplayPath(hostile));

  // Drive c is the test's folder, mounted (as the table says) at a folder named by the text, with
  // a file system of that name.
  drives::Drive drive;
  drive.letter = 'c';
  drive.mountPoint = setup_->drive().str() + "/" + hostile;
  drive.root = setup_->drive().str();
  drive.source = "/dev/testc";
  drive.fsType = hostile;
  table_ = std::make_unique<testing_support::ScopedDriveTable>(
      drives::DriveTable::FromDrives({drive}));
  history_ = testing_support::ConnectedHistory::Create(
      Form(), path_, history::Provenance{"0.5.0.28", "host", hostile});
  QSignalSpy written(history_.get(), &ui::RunHistory::RecordWritten);
  Form().cmdexecute->click();
  QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, MainWindowSetup::kRunTimeoutMs);

  // Another machine's export, in a file named by the text, of a drive whose model is the text, run
  // by a version of that name.
  history::HistoryRecord foreign = history::ReadHistoryFile(path_, false).records.at(0);
  foreign.id = history::NewRecordId();
  foreign.run.startedUnixMs -= 60000;
  foreign.identity.model = hostile;
  foreign.provenance.korvalo = hostile;
  foreign.provenance.kernel = "6.1.0";
  QString name = text;
  name.replace(u'/', QChar(0x2215)).replace(u'\n', u' ');  // what a file's name can hold
  const std::string file = (data_->path() / (name.toStdString() + ".jsonl")).string();
  WriteRecords(file, {foreign});

  ui::HistoryForm& window = OpenHistoryWindow();
  OpenFile(window, file);
  QCOMPARE(window.tblRecords->model()->rowCount(), 2);
  window.tblRecords->selectAll();
  window.cmdCompare->click();
  QVERIFY(window.tblCompare->rowCount() >= 6);

  QStringList faults;
  const auto check = [&](const QString& place, const ShownByQt& shown, const QString& expected) {
    if (const QString fault = Fault(place, shown, expected); !fault.isEmpty()) faults << fault;
  };
  // The result list's drive line.
  QListWidget& list = *Form().ResultBox;
  check(QStringLiteral("the drive line's tooltip"),
        AsQtShows(HoverText(list, list.model()->index(kDriveLine, 0))), literal);
  // The history table: the drive's mount point, the file's name.
  QAbstractItemView& records = *window.tblRecords;
  for (int row = 0; row < records.model()->rowCount(); ++row) {
    const int entry = window.Filter().mapToSource(window.Filter().index(row, 0)).row();
    if (window.Model().At(entry).own) {
      check(
          QStringLiteral("the table's drive cell"),
          AsQtShows(HoverText(records, records.model()->index(row, ui::HistoryTableModel::Drive))),
          literal);
    } else {
      check(
          QStringLiteral("the table's origin cell"),
          AsQtShows(HoverText(records, records.model()->index(row, ui::HistoryTableModel::Origin))),
          name);
    }
  }
  // The comparison: the drives (a model, a mount point), the file systems, the kernels (the
  // own one), the versions (the file's one).
  QTableWidget& compare = *window.tblCompare;
  const struct {
    int row;
    int column;
  } cells[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {4, 2}, {5, 1}};
  for (const auto& cell : cells) {
    check(QStringLiteral("the comparison's cell %1,%2").arg(cell.row).arg(cell.column),
          AsQtShows(HoverText(compare, compare.model()->index(cell.row, cell.column))), literal);
  }
  check(QStringLiteral("the comparison's notes"), AsLabelShows(*window.lblCompareNotes), literal);
  check(QStringLiteral("the history's status"), AsLabelShows(*window.lblStatus), name);
  // The main window's strip, with a note and a status as long as the window is wide.
  ui::StatusStrip& strip = *Form().RunStatusStrip();
  const QString longer = text + QString(200, u'.');
  strip.ShowHistoryNote(longer.toStdString());
  strip.ShowStatus({longer.toStdString()});
  for (const char* label : {"lblHistoryNote", "lblRunStatus"}) {
    auto* shown = strip.findChild<QLabel*>(QString::fromLatin1(label));
    check(QStringLiteral("the strip's %1").arg(QString::fromLatin1(label)), AsLabelShows(*shown),
          text.left(3));
    check(QStringLiteral("the strip's %1 tooltip").arg(QString::fromLatin1(label)),
          AsQtShows(HoverText(*shown, shown->rect().center())), longer);
    // A screen reader is told the text, not the markup that shows it.
    const QString description =
        QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Description);
    if (description != longer)
      faults << QStringLiteral("the strip's %1 is described as \"%2\"")
                    .arg(QString::fromLatin1(label), description);
  }
  // A drive picker of the table.
  toolkit::TDriveComboBox picker(&Form());
  picker.show();
  picker.SetDrive('c');
  check(QStringLiteral("the drive picker's tooltip"), AsQtShows(HoverText(picker, {4, 4})),
        literal);

  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void OutsideTextTest::messageBoxesShowFileNamesAsWritten_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("a file dialog asking to replace a file") << QStringLiteral("replace");
  QTest::newRow("a question") << QStringLiteral("question");
}

// Qt's file dialog asks itself whether to replace a file, naming it; and a box of our own.
void OutsideTextTest::messageBoxesShowFileNamesAsWritten() {
  QFETCH(QString, kind);
  const QString name = QStringLiteral("<b>bold<i> <img src=x>.csv");
  const QString file = QString::fromStdString(data_->str()) + u'/' + name;
  { QFile(file).open(QIODevice::WriteOnly); }
  QVERIFY(QFile::exists(file));

  std::optional<ShownByQt> shown;
  QTimer look;
  look.setInterval(20);
  connect(&look, &QTimer::timeout, this, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      shown = AsLabelShows(*box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
      box->reject();
    }
  });
  look.start();
  if (kind == QLatin1String("replace")) {
    QFileDialog dialog(&Form());
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(file);
    QTimer::singleShot(0, &dialog, [&] { QMetaObject::invokeMethod(&dialog, "accept"); });
    QTimer::singleShot(10000, &dialog, &QDialog::reject);
    connect(&look, &QTimer::timeout, &dialog, [&] {
      if (shown) dialog.reject();
    });
    dialog.exec();
  } else {
    QTimer::singleShot(10000, &Form(), [] { QApplication::activeModalWidget()->close(); });
    QMessageBox::question(&Form(), QStringLiteral("Korvalo"), name);
  }
  QVERIFY2(shown.has_value(), "no box was shown");
  const QString fault = Fault(kind, *shown, name);
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// The dialog's places name their folders in their tooltips.
void OutsideTextTest::fileDialogsShowTheirPlacesAsWritten() {
  const QString folder =
      QString::fromStdString(data_->str()) + QStringLiteral("/<b>dir<i> <img src=x>");
  QVERIFY(QDir().mkpath(folder));
  QFileDialog dialog(&Form());
  dialog.setOptions(QFileDialog::DontUseNativeDialog);
  dialog.setSidebarUrls({QUrl::fromLocalFile(folder)});
  dialog.setDirectory(folder);
  QString tip;
  QTimer::singleShot(0, &dialog, [&] {
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    if (places != nullptr && places->model()->rowCount() > 0) {
      tip = HoverText(*places, places->model()->index(0, 0));
    }
    dialog.reject();
  });
  QVERIFY(!toolkit::ExecuteFileDialog(dialog));
  const QString fault = Fault(QStringLiteral("the place's tooltip"), AsQtShows(tip), folder);
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void OutsideTextTest::longTextsKeepTheHistoryWindowOnScreen() {
  // A record of a drive whose every text is long, in a file at the end of a 270-character path.
  const std::string longText = "Model " + std::string(300, 'M') + " end";
  history::HistoryRecord own = testing_support::FullHistoryRecord();
  own.identity.model = longText;
  own.run.drive->mountPoint = "/media/" + std::string(300, 'p');
  own.run.drive->fsType = "fs" + std::string(300, 'f');
  WriteRecords(path_, {own});
  history::HistoryRecord foreign = own;
  foreign.id = history::NewRecordId();
  foreign.run.startedUnixMs -= 60000;
  foreign.provenance.kernel = "6.1.0-" + std::string(300, 'k');
  foreign.provenance.korvalo = "0.5." + std::string(300, '9');
  foreign.run.drive->fsType = "other" + std::string(300, 'f');
  std::filesystem::path folder = data_->path();
  for (const char part : {'a', 'b', 'c'}) folder /= std::string(80, part);
  std::filesystem::create_directories(folder);
  const std::string file = (folder / (std::string(20, 'd') + ".jsonl")).string();
  QVERIFY(file.size() >= 270);
  WriteRecords(file, {foreign});

  history_ = testing_support::ConnectedHistory::Create(
      Form(), path_, history::Provenance{"0.5.0.28", "host", "6.1.0"});
  ui::HistoryForm& window = OpenHistoryWindow();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  OpenFile(window, file);
  QVERIFY2(window.lblStatus->text().contains(QString::fromStdString(file)),
           qPrintable(window.lblStatus->text()));
  window.tblRecords->selectAll();
  window.cmdCompare->click();
  QVERIFY(!window.lblCompareNotes->text().isEmpty());
  // The drive filter lists the long name.
  QVERIFY(window.cboDrive->findText(QString::fromStdString(longText)) >= 0);
  window.cboDrive->setCurrentIndex(window.cboDrive->findText(QString::fromStdString(longText)));
  QTest::qWait(200);  // the layout asks the window for its new size

  const QRect screen = window.screen()->availableGeometry();
  QVERIFY2(window.minimumSizeHint().width() <= screen.width(),
           qPrintable(QString::number(window.minimumSizeHint().width())));
  QVERIFY2(screen.contains(window.frameGeometry()),
           qPrintable(QStringLiteral("%1 px wide on a screen of %2 px")
                          .arg(window.frameGeometry().width())
                          .arg(screen.width())));
  // The path is cut in the middle: its start and its end show.
  const QString shown = window.lblStatus->ShownText();
  QVERIFY2(shown.contains(QChar(0x2026)) && shown.startsWith(window.lblStatus->text().left(8)) &&
               shown.endsWith(window.lblStatus->text().right(8)),
           qPrintable(shown));
  // Resting on it shows it whole.
  QCOMPARE(AsQtShows(HoverText(*window.lblStatus, window.lblStatus->rect().center())).text,
           window.lblStatus->text());
  for (QPushButton* button : {window.cmdOpenFile, window.cmdCompare, window.cmdChart,
                              window.cmdDelete, window.cmdExport, window.cmdClose}) {
    const QRect where(button->mapTo(&window, QPoint(0, 0)), button->size());
    QVERIFY2(button->isVisible() && window.rect().contains(where), qPrintable(button->text()));
  }
}

// On a screen of 1024 x 768 (and the same at twice the scale, a ctest of its own): the history
// window opens on the screen; where the screen is wide enough for its columns, no record needs
// scrolling sideways, and 日時 and ドライブ show at least; a test's name cut short keeps its start,
// where its depth and threads tell SEQ1M Q8T1 from SEQ1M Q1T1; the status line is read whole.
void OutsideTextTest::theHistoryFitsTheScreenWithWhatTellsRecordsApart() {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  constexpr std::int64_t kHour = 3'600'000;
  const int rows = static_cast<int>(ui::kShownRecords) + 50;
  {
    std::ofstream out(path_, std::ios::binary);
    history::HistoryRecord row = testing_support::FullHistoryRecord();
    row.run.speed.reset();
    for (int i = 0; i < rows; ++i) {
      row.id = history::NewRecordId();
      row.run.startedUnixMs += kHour;
      row.run.endedUnixMs += kHour;
      out << history::RecordLine(row) << '\n';
    }
    for (const int depth : {8, 1}) {
      history::QueueRecord test = testing_support::QueueRecordWithLoops({390, 391});
      test.id = history::NewRecordId();
      test.result.test = {engine::OffsetOrder::Sequential, engine::QueueMix::Read, 70, 1 << 20,
                          depth, 1};
      for (engine::QueueLoop& loop : test.result.loops) {
        loop.meanDepth = std::min(loop.meanDepth, static_cast<double>(depth));
        loop.depthReached = std::min(loop.depthReached, depth);
      }
      test.result.depthReached = depth;
      test.startedUnixMs = row.run.startedUnixMs + depth * kHour;
      test.endedUnixMs = test.startedUnixMs + 1000;
      out << history::QueueRecordLine(test) << '\n';
    }
  }
  history_ = testing_support::ConnectedHistory::Create(
      Form(), path_, history::Provenance{"0.5.0.28", "host", "6.1.0"});
  ui::HistoryForm& window = OpenHistoryWindow();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(50);  // laid out
  const QRect screen = window.screen()->availableGeometry();
  QVERIFY2(screen.contains(window.frameGeometry()),
           qPrintable(QStringLiteral("%1 x %2 on a screen of %3 x %4")
                          .arg(window.frameGeometry().width())
                          .arg(window.frameGeometry().height())
                          .arg(screen.width())
                          .arg(screen.height())));
  QTableView& table = *window.tblRecords;
  QHeaderView& header = *table.horizontalHeader();
  const auto shownWhole = [&](int column) {
    return header.sectionViewportPosition(column) >= 0 &&
           header.sectionViewportPosition(column) + header.sectionSize(column) <=
               table.viewport()->width();
  };
  QVERIFY(shownWhole(ui::HistoryTableModel::Date));
  QVERIFY(shownWhole(ui::HistoryTableModel::Drive));
  if (screen.width() >= 1000) {
    int columns = 0;
    for (int column = 0; column < header.count(); ++column) columns += header.sectionSize(column);
    QVERIFY2(table.horizontalScrollBar()->maximum() == 0,
             qPrintable(QStringLiteral("columns %1 px in a table of %2 px")
                            .arg(columns)
                            .arg(table.viewport()->width())));
  }
  // The two tests, newest first, drawn in a settings column too narrow for their names.
  const QString q8 = table.model()->index(0, ui::HistoryTableModel::Settings).data().toString();
  const QString q1 = table.model()->index(1, ui::HistoryTableModel::Settings).data().toString();
  QVERIFY2(q1.contains(QStringLiteral("Q1T1")) && q8.contains(QStringLiteral("Q8T1")),
           qPrintable(q1 + QStringLiteral(" / ") + q8));
  // As narrow as a name cut in the middle to "SEQ1M…T1 読込" would need.
  const QString middle = q8.left(5) + QChar(0x2026) + q8.mid(q8.indexOf(QLatin1Char('T')));
  table.setColumnWidth(ui::HistoryTableModel::Settings,
                       table.fontMetrics().horizontalAdvance(middle) + 8);
  const auto drawn = [&](int row) {
    return table.viewport()
        ->grab(table.visualRect(table.model()->index(row, ui::HistoryTableModel::Settings)))
        .toImage();
  };
  // Both on one background, not chosen.
  table.setAlternatingRowColors(false);
  table.clearSelection();
  table.setCurrentIndex({});
  QVERIFY2(drawn(0) != drawn(1), "SEQ1M Q1T1 and SEQ1M Q8T1 are drawn alike when cut");
  // The status line says how many are shown of how many, whole.
  QVERIFY2(window.lblStatus->text().contains(QString::number(rows + 2)),
           qPrintable(window.lblStatus->text()));
  QCOMPARE(window.lblStatus->ShownText(), window.lblStatus->text());
}

KORVALO_APPLICATION_TEST_MAIN(OutsideTextTest)
#include "outside_text_test.moc"
