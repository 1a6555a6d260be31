// The deep-queue window: opened from the strip, its presets and tests of one's own, short real
// runs on a temporary folder (the cells, their tooltips, the unit switch, the copy forms), the stop
// and the refusals.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QAbstractSpinBox>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "history/queue_record_line.h"
#include "main_window_setup.h"
#include "core/measuring_core.h"
#include "run/queue_session.h"
#include "system/disk_claim.h"
#include "support/application_test_main.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "toolkit/drive_combo_box.h"
#include "toolkit/literal_text.h"
#include "toolkit/qt_message_queue.h"
#include "toolkit/qt_ticker.h"
#include "ui/queueform.h"
#include "ui/status_strip.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 60000;

// Chooses item `index` of a combo box as a click in its list does.
void Choose(QComboBox& box, int index) {
  box.setCurrentIndex(index);
  emit box.activated(index);
}

// Switches a check box from the keyboard.
void ClickCheckBox(QCheckBox& box) {
  box.setFocus();
  QTest::keyClick(&box, Qt::Key_Space);
}

// A window of its own session on drive d, a folder whose name looks like markup: a cell's tooltip
// names the test file, which must show as written.
class QueueWindow {
 public:
  QueueWindow()
      : root_(folder_.path() / "<b>drive<br>"),
        table_(std::map<char, std::string>{{'d', (fs::create_directory(root_), root_.string())}}),
        form_(core_) {
    form_.show();
    static_cast<void>(QTest::qWaitForWindowExposed(&form_));
    Find<toolkit::TDriveComboBox>("cboQueueDrive")->SetDrive('d');
    auto* size = Find<QComboBox>("cboQueueFileSize");
    size->setCurrentIndex(size->findData(16));
    Find<QSpinBox>("spnQueueLoops")->setValue(1);
    Find<QDoubleSpinBox>("spnQueueSeconds")->setValue(0.2);
  }
  ~QueueWindow() {
    session_.Stop();
    static_cast<void>(QTest::qWaitFor([this] { return !session_.Running(); }, kGuardMs));
  }

  template <typename T>
  T* Find(const char* name) {
    T* found = form_.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no %s", name);
    return found;
  }
  ui::QueueForm& form() { return form_; }
  run::QueueSession& session() { return session_; }
  const fs::path& root() const { return root_; }
  QTableWidget& grid() { return *Find<QTableWidget>("tblQueueResults"); }
  QString status() { return Find<QLabel>("lblQueueStatus")->text(); }

  // Presses a button and waits for the session to end.
  bool RunToEnd(const char* button) {
    QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
    if (!session_.Running()) return false;
    return QTest::qWaitFor([this] { return !session_.Running(); }, kGuardMs);
  }

 private:
  testing_support::TempDir folder_;
  fs::path root_;
  testing_support::ScopedDriveTable table_;
  // The core on the GUI thread, as the program's start-up builds it.
  toolkit::QtMessageQueue queue_;
  core::MeasuringCore core_{queue_, [] { return std::make_unique<toolkit::QtTicker>(); }};
  run::QueueSession& session_ = core_.Session();
  ui::QueueForm form_;
};

QStringList Column(QTableWidget& grid, int column) {
  QStringList texts;
  for (int row = 0; row < grid.rowCount(); ++row) texts << grid.item(row, column)->text();
  return texts;
}

QStringList Headings(QTableWidget& grid) {
  QStringList texts;
  for (int c = 0; c < grid.columnCount(); ++c) texts << grid.horizontalHeaderItem(c)->text();
  return texts;
}

}  // namespace

class QueueWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void opensFromTheStripAndClosesOnEscape_data();
  void opensFromTheStripAndClosesOnEscape();
  void ctrlKOpensItFromEveryControl();
  void escapeInAnOpenListClosesOnlyTheList_data();
  void escapeInAnOpenListClosesOnlyTheList();
  void tabFollowsTheLayout();
  void theCellTheKeysMovedToIsTheOneMarked();
  void presetFillsTheGrid_data();
  void presetFillsTheGrid();
  void customTestsAreEditedLineByLine();
  void shortRunFillsEveryCellWithLiteralTooltips();
  void unitSwitchShowsTheSameMeasurement();
  void copyFormsHoldTheGrid();
  void startOneMeasuresTheChosenLineOnly();
  void eachTestsCellsFillAsItEndsTheRunningOneMarked();
  void aNewSessionMarksTheFiguresOfAnEarlierOne();
  void anOpenTooltipFollowsItsCell();
  void theEngineAndItsReasonShowUnderTheGrid();
  void stopEndsTheSessionLeavingNothing();
  void refusesToMeasureBesideRowsOnTheSameDisk();
  void rowsAndDeepQueueTestsDoNotShareADisk();
  void theStripFollowsASessionWithItsWindowClosed();
  void theStripsStopEndsASessionWithItsWindowClosed();
};

void QueueWindowTest::opensFromTheStripAndClosesOnEscape_data() {
  QTest::addColumn<bool>("byShortcut");
  QTest::newRow("strip button") << false;
  QTest::newRow("Ctrl+K") << true;
}

void QueueWindowTest::opensFromTheStripAndClosesOnEscape() {
  QFETCH(bool, byShortcut);
  testing_support::MainWindowSetup setup;
  TfrmMain& main = setup.form();
  QVERIFY(main.QueueWindow() == nullptr);
  if (byShortcut) {
    main.activateWindow();
    QTest::keyClick(&main, Qt::Key_K, Qt::ControlModifier);
  } else {
    QPushButton* button = main.RunStatusStrip()->QueueButton();
    QCOMPARE(button->text(), QString::fromUtf8("キュー"));
    QTest::mouseClick(button, Qt::LeftButton);
  }
  ui::QueueForm* form = main.QueueWindow();
  QVERIFY(form != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QCOMPARE(form->windowTitle(), QString::fromUtf8("キュー深度テスト"));
  // Every control a screen reader reaches has a name.
  for (QWidget* control : form->findChildren<QWidget*>()) {
    if (control->focusPolicy() & Qt::TabFocus && control->isVisibleTo(form) &&
        !control->inherits("QLineEdit") && !control->inherits("QAbstractScrollArea") &&
        !control->objectName().startsWith(QLatin1String("qt_"))) {
      QVERIFY2(
          !control->accessibleName().isEmpty() || !control->property("text").toString().isEmpty(),
          qPrintable(control->objectName()));
    }
  }
  QVERIFY(!form->findChild<QTableWidget*>(QStringLiteral("tblQueueResults"))
               ->accessibleName()
               .isEmpty());
  QTest::keyClick(form, Qt::Key_Escape);
  QTRY_VERIFY(!form->isVisible());
}

// Ctrl+K opens the window wherever the main window's focus is, the fields one types a block size
// or a count into too (where X11's editing keys take Ctrl+K to delete to the end of the line).
void QueueWindowTest::ctrlKOpensItFromEveryControl() {
  testing_support::MainWindowSetup setup;
  TfrmMain& main = setup.form();
  main.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&main));
  QStringList missed;
  for (QWidget* control : main.findChildren<QWidget*>()) {
    if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisible() ||
        !control->isEnabled() || control->focusProxy() != nullptr) {
      continue;
    }
    if (main.QueueWindow() != nullptr) main.QueueWindow()->close();
    main.activateWindow();
    control->setFocus();
    QTRY_VERIFY(control->hasFocus());
    QTest::keyClick(control, Qt::Key_K, Qt::ControlModifier);
    if (main.QueueWindow() == nullptr || !main.QueueWindow()->isVisible()) {
      missed << control->objectName();
    }
  }
  QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u", ")));
}

void QueueWindowTest::escapeInAnOpenListClosesOnlyTheList_data() {
  QTest::addColumn<QString>("list");
  for (const char* list : {"cboQueueDrive", "cboQueueFileSize", "cboQueuePreset",
                           "cboQueueUnit"}) {
    QTest::newRow(list) << QString::fromLatin1(list);
  }
}

// Escape in an open list closes the list, as everywhere; the next Escape closes the window.
void QueueWindowTest::escapeInAnOpenListClosesOnlyTheList() {
  QFETCH(QString, list);
  QueueWindow window;
  window.form().activateWindow();
  auto* box = window.Find<QComboBox>(qPrintable(list));
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
  QTRY_VERIFY(box->view()->isVisible());
  QTest::keyClick(box->view(), Qt::Key_Escape);
  QTRY_VERIFY(!box->view()->isVisible());
  QVERIFY(window.form().isVisible());
  // The list keeps the focus; Escape there, with no list open, closes the window.
  QCOMPARE(QApplication::focusWidget(), box);
  QTest::keyClick(box, Qt::Key_Escape);
  QTRY_VERIFY(!window.form().isVisible());
}

// The control a key moved the focus to: a spin box's or a list's own, not its edit field.
QWidget* Control(QWidget* focused) {
  for (QWidget* w = focused; w != nullptr; w = w->parentWidget()) {
    if (qobject_cast<QAbstractSpinBox*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr) {
      return w;
    }
  }
  return focused;
}

// Tab goes through the window as it reads, line by line and left to right within a line, and
// reaches every control that takes it.
void QueueWindowTest::tabFollowsTheLayout() {
  QueueWindow window;
  ui::QueueForm& form = window.form();
  form.activateWindow();
  QWidget* first = window.Find<QComboBox>("cboQueueDrive");
  first->setFocus(Qt::TabFocusReason);
  QTRY_COMPARE(Control(QApplication::focusWidget()), first);
  QList<QWidget*> reached{first};
  for (int presses = 0; presses < 60; ++presses) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = Control(QApplication::focusWidget());
    if (now == nullptr || reached.contains(now)) break;
    reached << now;
  }
  const auto box = [&](QWidget* w) { return QRect(w->mapTo(&form, QPoint(0, 0)), w->size()); };
  for (qsizetype i = 1; i < reached.size(); ++i) {
    const QRect a = box(reached[i - 1]);
    const QRect b = box(reached[i]);
    // On one line where their middles are within half the lower one's height of each other.
    const bool sameLine =
        std::abs(a.center().y() - b.center().y()) * 2 < std::min(a.height(), b.height());
    QVERIFY2(sameLine ? b.left() > a.left() : b.top() >= a.center().y(),
             qPrintable(reached[i - 1]->objectName() + QStringLiteral(" → ") +
                        reached[i]->objectName()));
  }
  for (QWidget* control : form.findChildren<QWidget*>()) {
    if ((control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(&form) &&
        control->isEnabled() && control->focusProxy() == nullptr &&
        !control->objectName().startsWith(QLatin1String("qt_"))) {
      QVERIFY2(reached.contains(Control(control)), qPrintable(control->objectName()));
    }
  }
}

// The grid marks the cell the keyboard is on, not its whole line: Right moves the mark, and the
// grid drawn anew (another unit) keeps it there.
void QueueWindowTest::theCellTheKeysMovedToIsTheOneMarked() {
  QueueWindow window;
  QTableWidget& grid = window.grid();
  window.form().activateWindow();
  grid.setFocus();
  grid.setCurrentCell(0, 0);
  QTRY_VERIFY(grid.hasFocus());
  // Whether the cell is drawn marked: most of it in the highlight's colour.
  const QColor highlight = grid.palette().color(QPalette::Active, QPalette::Highlight);
  const auto marked = [&](int row, int column) {
    const QImage image =
        grid.viewport()->grab(grid.visualRect(grid.model()->index(row, column))).toImage();
    qsizetype lit = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // The style may shade the highlight a little.
        const QColor c = image.pixelColor(x, y);
        lit += std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
                   std::abs(c.blue() - highlight.blue()) <
               24;
      }
    }
    return lit * 2 > qsizetype{image.width()} * image.height();
  };
  QVERIFY(marked(0, 0) && !marked(0, 1));
  QTest::keyClick(&grid, Qt::Key_Right);
  QCOMPARE(grid.currentColumn(), 1);
  QVERIFY2(marked(0, 1) && !marked(0, 0), "the mark did not move with the key");
  Choose(*window.Find<QComboBox>("cboQueueUnit"), 2);
  QCOMPARE(grid.currentRow(), 0);
  QCOMPARE(grid.currentColumn(), 1);
}

void QueueWindowTest::presetFillsTheGrid_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<QStringList>("tests");
  QTest::newRow("標準") << 0
                        << QStringList{"SEQ1M Q8T1", "SEQ1M Q1T1", "RND4K Q32T1", "RND4K Q1T1"};
  QTest::newRow("NVMe") << 1
                        << QStringList{"SEQ1M Q8T1", "SEQ128K Q32T1", "RND4K Q32T16", "RND4K Q1T1"};
  QTest::newRow("実使用") << 2 << QStringList{"SEQ1M Q1T1", "RND4K Q1T1"};
}

void QueueWindowTest::presetFillsTheGrid() {
  QFETCH(int, preset);
  QFETCH(QStringList, tests);
  QueueWindow window;
  auto* presets = window.Find<QComboBox>("cboQueuePreset");
  // From another preset, so the choice changes the grid.
  Choose(*presets, preset == 2 ? 1 : 2);
  Choose(*presets, preset);
  QCOMPARE(Column(window.grid(), 0), tests);
  QCOMPARE(Headings(window.grid()),
           (QStringList{QString::fromUtf8("テスト"), QString::fromUtf8("読込 (MB/s)"),
                        QString::fromUtf8("書込 (MB/s)")}));
  for (const QString& cell : Column(window.grid(), 1) + Column(window.grid(), 2)) {
    QCOMPARE(cell, QStringLiteral("-"));
  }
  // The tests of a preset are not edited.
  QVERIFY(!window.Find<QSpinBox>("spnQueueDepth")->isEnabled());
  // Mixed adds its column.
  ClickCheckBox(*window.Find<QCheckBox>("chkQueueMixed"));
  QCOMPARE(window.grid().columnCount(), 4);
  QCOMPARE(window.grid().horizontalHeaderItem(3)->text(), QString::fromUtf8("混合 (MB/s)"));
}

void QueueWindowTest::customTestsAreEditedLineByLine() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 3);
  QCOMPARE(window.form().Preset(), std::nullopt);
  // カスタム starts from the lines shown; the chosen line takes the editor's values.
  window.grid().setCurrentCell(2, 0);
  QCOMPARE(window.grid().item(2, 0)->text(), QStringLiteral("RND4K Q32T1"));
  auto* depth = window.Find<QSpinBox>("spnQueueDepth");
  QVERIFY(depth->isEnabled());
  QCOMPARE(depth->value(), 32);
  depth->setValue(64);
  window.Find<QSpinBox>("spnQueueThreads")->setValue(4);
  Choose(*window.Find<QComboBox>("cboQueueOrder"), 0);
  auto* blocks = window.Find<QComboBox>("cboQueueBlockSize");
  Choose(*blocks, blocks->findData(128 << 10));
  QCOMPARE(window.grid().item(2, 0)->text(), QStringLiteral("SEQ128K Q64T4"));
  QCOMPARE(window.form().Lines()[2].test.depth, 64);

  QTest::mouseClick(window.Find<QPushButton>("cmdQueueAddTest"), Qt::LeftButton);
  QCOMPARE(window.grid().rowCount(), 5);
  QCOMPARE(window.grid().currentRow(), 4);
  QTest::mouseClick(window.Find<QPushButton>("cmdQueueRemoveTest"), Qt::LeftButton);
  window.grid().setCurrentCell(0, 0);
  QTest::mouseClick(window.Find<QPushButton>("cmdQueueRemoveTest"), Qt::LeftButton);
  QCOMPARE(Column(window.grid(), 0), (QStringList{"SEQ1M Q1T1", "SEQ128K Q64T4", "RND4K Q1T1"}));
}

void QueueWindowTest::shortRunFillsEveryCellWithLiteralTooltips() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  ClickCheckBox(*window.Find<QCheckBox>("chkQueueMixed"));
  QVERIFY(window.RunToEnd("cmdQueueStartAll"));
  QCOMPARE(window.status(), QString::fromUtf8("測定が終わりました"));
  QVERIFY(fs::is_empty(window.root()));

  QTableWidget& grid = window.grid();
  // The fio line's own file, beside the test's, in the folder whose markup-like name shows as is.
  const QString file = QString::fromStdString((window.root() / "korvalo-fio.tmp").string());
  for (int row = 0; row < grid.rowCount(); ++row) {
    for (int column = 1; column <= 3; ++column) {
      const QTableWidgetItem* cell = grid.item(row, column);
      bool number = false;
      QVERIFY2(cell->text().toDouble(&number) > 0 && number, qPrintable(cell->text()));
      // The tooltip as written: percentiles, spread, depth, engine and the fio line with the
      // file's path, whose markup-like name shows as is.
      const QString written = toolkit::ToolTipText(*cell);
      for (const char* part :
           {"99.99%", "回の広がり", "到達した深さ", "エンジン: io_uring", "fio --filename=",
            "fio の lat", "--randseed は fio の乱数の種"}) {
        QVERIFY2(written.contains(QString::fromUtf8(part)), part);
      }
      QVERIFY(written.contains(file));
      const QString shown = cell->data(Qt::ToolTipRole).toString();
      const QString rendered =
          Qt::mightBeRichText(shown) ? QTextDocumentFragment::fromHtml(shown).toPlainText() : shown;
      QVERIFY2(rendered.contains(file), qPrintable(rendered));
    }
  }
}

void QueueWindowTest::unitSwitchShowsTheSameMeasurement() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  QVERIFY(window.RunToEnd("cmdQueueStartAll"));
  QTableWidget& grid = window.grid();
  auto* units = window.Find<QComboBox>("cboQueueUnit");
  QCOMPARE(units->itemData(0, Qt::ToolTipRole).toString().contains("1 MB = 1 000 000"), true);

  // Per unit: the heading, and each read cell's figure, from the grid as shown.
  const auto figures = [&](int unit) {
    units->setCurrentIndex(unit);
    QVector<double> values;
    for (int row = 0; row < grid.rowCount(); ++row) {
      values << grid.item(row, 1)->text().toDouble();
    }
    return values;
  };
  const QVector<double> mb = figures(0);
  QVERIFY(Headings(grid)[1].endsWith("(MB/s)"));
  const QVector<double> gb = figures(1);
  QVERIFY(Headings(grid)[1].endsWith("(GB/s)"));
  const QVector<double> iops = figures(2);
  QVERIFY(Headings(grid)[1].endsWith("(IOPS)"));
  const QVector<double> micro = figures(3);
  QCOMPARE(Headings(grid)[1], QString::fromUtf8("読込 (µs)"));
  const std::int32_t blocks[] = {1 << 20, 4 << 10};  // SEQ1M, RND4K
  for (int row = 0; row < 2; ++row) {
    QVERIFY(mb[row] > 0);
    QVERIFY2(std::abs(gb[row] * 1000 - mb[row]) <= 0.5 + mb[row] * 1e-3,
             qPrintable(QStringLiteral("%1 GB/s against %2 MB/s").arg(gb[row]).arg(mb[row])));
    // Whole blocks at 1 MB = 10^6 bytes: IOPS times the block size is the MB/s.
    const double fromIops = iops[row] * blocks[row] / 1e6;
    QVERIFY2(std::abs(fromIops - mb[row]) <= mb[row] * 0.01 + 0.01,
             qPrintable(QStringLiteral("%1 IOPS against %2 MB/s").arg(iops[row]).arg(mb[row])));
    QVERIFY(micro[row] > 0);
  }
}

void QueueWindowTest::copyFormsHoldTheGrid() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  QVERIFY(window.RunToEnd("cmdQueueStartAll"));
  QTableWidget& grid = window.grid();
  QClipboard* clipboard = QApplication::clipboard();

  window.Find<QAction>("actQueueCopyText")->trigger();
  const QStringList text = clipboard->text().split('\n', Qt::SkipEmptyParts);
  QCOMPARE(text.size(), 3);
  QCOMPARE(text[0], QString::fromUtf8("テスト\t読込 (MB/s)\t書込 (MB/s)"));
  QCOMPARE(text[1], "SEQ1M Q1T1\t" + grid.item(0, 1)->text() + "\t" + grid.item(0, 2)->text());

  // Ctrl+C on the grid copies the same text.
  clipboard->clear();
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text().split('\n', Qt::SkipEmptyParts), text);

  window.Find<QAction>("actQueueCopyMarkdown")->trigger();
  const QStringList markdown = clipboard->text().split('\n', Qt::SkipEmptyParts);
  QCOMPARE(markdown.size(), 4);
  QCOMPARE(markdown[1], QStringLiteral("| --- | ---: | ---: |"));
  QCOMPARE(markdown[3],
           "| RND4K Q1T1 | " + grid.item(1, 1)->text() + " | " + grid.item(1, 2)->text() + " |");

  // JSON: each measured cell's record line, as korvalo-cli queue --json prints it, that the
  // history's reader takes as a record of the test the cell shows.
  window.Find<QAction>("actQueueCopyJson")->trigger();
  const QString copied = clipboard->text();
  QVERIFY(copied.endsWith('\n'));
  const QStringList lines = copied.split('\n', Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 4);
  const ui::QueueLine& seq = window.form().Lines()[0];
  const engine::QueueTestResult& shown = seq.cells[0]->result;
  std::set<std::string> ids;
  std::set<std::string> runs;
  for (const QString& line : lines) {
    history::LineProblem problem;
    const std::optional<history::QueueRecord> record =
        history::ReadQueueRecordLine(line.toStdString(), &problem);
    QVERIFY2(record.has_value(), qPrintable(line));
    ids.insert(record->id);
    runs.insert(record->runId);
    QCOMPARE(record->drive.root, window.root().string());
  }
  QCOMPARE(ids.size(), std::size_t{4});
  QCOMPARE(runs.size(), std::size_t{1});  // one session, one run
  history::LineProblem problem;
  const std::optional<history::QueueRecord> first =
      history::ReadQueueRecordLine(lines[0].toStdString(), &problem);
  QCOMPARE(engine::QueueTestName(first->result.test), std::string("SEQ1M Q1T1"));
  QCOMPARE(first->result.test.mix, engine::QueueMix::Read);
  QCOMPARE(first->result.seed, shown.seed);
  QCOMPARE(first->result.loops.size(), shown.loops.size());
  QCOMPARE(first->result.loops[0].bytes, shown.loops[0].bytes);
  QCOMPARE(first->result.loops[0].nanoseconds, shown.loops[0].nanoseconds);
  const QJsonObject json = QJsonDocument::fromJson(lines[0].toUtf8()).object();
  QCOMPARE(json["kind"].toString(), QStringLiteral("queue"));
  QCOMPARE(json["engine"].toString(), QStringLiteral("io_uring"));
  QCOMPARE(json["test"].toObject().contains("readPercent"), false);
  // With one loop, the rate its exact bytes and time give is the figure the cell shows in MB/s,
  // the median of one.
  const QJsonObject loop = json["loops"].toArray()[0].toObject();
  const double rate = loop["bytes"].toDouble() * 1e9 / loop["nanoseconds"].toDouble();
  const QJsonObject summary = json["summary"].toObject();
  QCOMPARE(summary["basis"].toString(), QStringLiteral("medianOfLoops"));
  QCOMPARE(summary["latencyFrom"].toString(), QStringLiteral("submission"));
  QCOMPARE(summary["read"].toObject()["mbPerSecond"].toDouble(), rate / 1e6);
  QCOMPARE(QString::number(rate / 1e6, 'f', 2), grid.item(0, 1)->text());
  QVERIFY(json["read"].toObject()["latency"].toObject()["p9999"].toDouble() > 0);
  // The fio line that repeats the test, on a file of its own beside the test file.
  const QString fio = json["fio"].toString();
  QVERIFY2(fio.contains(QStringLiteral("fio --filename=")), qPrintable(fio));
  QVERIFY2(fio.contains(QString::fromStdString(window.root().string())), qPrintable(fio));
}

void QueueWindowTest::startOneMeasuresTheChosenLineOnly() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  window.grid().setCurrentCell(1, 0);
  QVERIFY(window.RunToEnd("cmdQueueStartOne"));
  QCOMPARE(Column(window.grid(), 1)[0], QStringLiteral("-"));
  QCOMPARE(Column(window.grid(), 2)[0], QStringLiteral("-"));
  QVERIFY(Column(window.grid(), 1)[1].toDouble() > 0);
  QVERIFY(Column(window.grid(), 2)[1].toDouble() > 0);
}

// The figures a cell shows, by what it says: a number, or a word.
bool ShowsAFigure(const QTableWidgetItem* cell) {
  bool number = false;
  cell->text().toDouble(&number);
  return number;
}

bool OfAnEarlierSession(const QTableWidgetItem* cell) {
  return cell->data(Qt::AccessibleTextRole).toString().startsWith(QString::fromUtf8("以前の測定")) &&
         toolkit::ToolTipText(*cell).startsWith(QString::fromUtf8("以前の測定")) &&
         cell->font().italic();
}

// A session of the 実使用 lines: SEQ1M Q1T1 read (cell 0,1), its write (0,2), RND4K Q1T1 read
// (1,1) and write (1,2), in that order. Each test's cells fill in as it ends, while the session
// goes on; the test measured now says so; the rest wait. The line headers are the tests' names.
void QueueWindowTest::eachTestsCellsFillAsItEndsTheRunningOneMarked() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  window.Find<QDoubleSpinBox>("spnQueueSeconds")->setValue(0.5);
  QTableWidget& grid = window.grid();
  QCOMPARE(grid.verticalHeaderItem(0)->text(), QStringLiteral("SEQ1M Q1T1"));
  QCOMPARE(grid.verticalHeaderItem(1)->text(), QStringLiteral("RND4K Q1T1"));
  QTest::mouseClick(window.Find<QPushButton>("cmdQueueStartAll"), Qt::LeftButton);
  QVERIFY(window.session().Running());
  QCOMPARE(grid.item(1, 2)->text(), QString::fromUtf8("…"));
  QVERIFY(QTest::qWaitFor([&] { return grid.item(0, 2)->text() == QString::fromUtf8("測定中…"); },
                          kGuardMs));
  QVERIFY(window.session().Running());
  QVERIFY2(ShowsAFigure(grid.item(0, 1)), qPrintable(grid.item(0, 1)->text()));
  QVERIFY(!OfAnEarlierSession(grid.item(0, 1)));
  QCOMPARE(toolkit::ToolTipText(*grid.item(0, 2)), QString::fromUtf8("この測定を行っています"));
  QCOMPARE(grid.item(1, 1)->text(), QString::fromUtf8("…"));
  QVERIFY(QTest::qWaitFor([&] { return !window.session().Running(); }, kGuardMs));
  for (const auto& [row, column] : {std::pair{0, 1}, {0, 2}, {1, 1}, {1, 2}}) {
    QVERIFY2(ShowsAFigure(grid.item(row, column)), qPrintable(grid.item(row, column)->text()));
    QVERIFY(!OfAnEarlierSession(grid.item(row, column)));
  }
}

// A new session marks every figure of an earlier one as such until its own comes; after a stop,
// the cells it did not reach stay marked beside those it measured.
void QueueWindowTest::aNewSessionMarksTheFiguresOfAnEarlierOne() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  window.Find<QDoubleSpinBox>("spnQueueSeconds")->setValue(0.3);
  QVERIFY(window.RunToEnd("cmdQueueStartAll"));
  QTableWidget& grid = window.grid();
  const QString before = grid.item(1, 2)->text();

  window.Find<QSpinBox>("spnQueueLoops")->setValue(2);
  QTest::mouseClick(window.Find<QPushButton>("cmdQueueStartAll"), Qt::LeftButton);
  QVERIFY(window.session().Running());
  for (const auto& [row, column] : {std::pair{0, 1}, {0, 2}, {1, 1}, {1, 2}}) {
    QVERIFY2(OfAnEarlierSession(grid.item(row, column)) ||
                 grid.item(row, column)->text() == QString::fromUtf8("測定中…"),
             qPrintable(grid.item(row, column)->text()));
  }
  QVERIFY(toolkit::ToolTipText(*grid.item(1, 2)).contains(QString::fromUtf8("今回の測定を待っています")));
  // The third test measures: stop there.
  QVERIFY(QTest::qWaitFor([&] { return grid.item(1, 1)->text() == QString::fromUtf8("測定中…"); },
                          kGuardMs));
  QTest::mouseClick(window.Find<QPushButton>("cmdQueueStop"), Qt::LeftButton);
  QVERIFY(QTest::qWaitFor([&] { return !window.session().Running(); }, kGuardMs));
  QVERIFY2(window.status().startsWith(QString::fromUtf8("中止しました (2 件")), qPrintable(window.status()));
  QVERIFY(!OfAnEarlierSession(grid.item(0, 1)));
  QVERIFY(!OfAnEarlierSession(grid.item(0, 2)));
  QVERIFY(OfAnEarlierSession(grid.item(1, 1)));
  QVERIFY(OfAnEarlierSession(grid.item(1, 2)));
  QCOMPARE(grid.item(1, 2)->text(), before);
}

// A cell's tooltip left open while the cell changes shows the cell as it is now.
void QueueWindowTest::anOpenTooltipFollowsItsCell() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  window.Find<QDoubleSpinBox>("spnQueueSeconds")->setValue(0.5);
  QTableWidget& grid = window.grid();
  QTest::mouseClick(window.Find<QPushButton>("cmdQueueStartAll"), Qt::LeftButton);
  // The pointer rests on the second test's cell while it waits: its tooltip opens.
  QWidget* viewport = grid.viewport();
  const QPoint at = grid.visualItemRect(grid.item(0, 2)).center();
  QHelpEvent hover(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &hover);
  QVERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), grid.item(0, 2)->data(Qt::ToolTipRole).toString());
  // It follows the cell as its test starts, then as it ends.
  QVERIFY(QTest::qWaitFor([&] { return QToolTip::text().contains(QString::fromUtf8("この測定を行っています")); },
                          kGuardMs));
  QVERIFY(QTest::qWaitFor([&] { return ShowsAFigure(grid.item(0, 2)); }, kGuardMs));
  QVERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), grid.item(0, 2)->data(Qt::ToolTipRole).toString());
  QVERIFY(QToolTip::text().contains(QString::fromUtf8("の中央値")));
  QToolTip::hideText();
}

// A test that did not run on io_uring with registered buffers says so where its figures are, with
// the reason and what lifts it: here the memory-lock limit refused the registration.
void QueueWindowTest::theEngineAndItsReasonShowUnderTheGrid() {
  QueueWindow window;
  window.session().SetQueueFactory(
      [](const sys::DirectFile& file, const sys::IoQueueOptions& options) {
        sys::IoQueueOptions given = options;
        given.best = sys::IoQueueKind::IoUring;
        sys::IoQueueOpening opening = sys::OpenIoQueue(file, given);
        opening.ioUringError = ENOMEM;
        return opening;
      });
  auto* notes = window.Find<QLabel>("lblQueueNotes");
  QVERIFY(!notes->isVisibleTo(&window.form()));
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  QVERIFY(window.RunToEnd("cmdQueueStartAll"));
  QVERIFY(notes->isVisibleTo(&window.form()));
  // Said once for every test it concerns.
  QVERIFY2(notes->text().startsWith(QString::fromUtf8(
               "※ SEQ1M Q1T1 (読込・書込)、RND4K Q1T1 (読込・書込): io_uring に"
               "バッファを登録できなかった")),
           qPrintable(notes->text()));
  QCOMPARE(notes->text().count(QString::fromUtf8("※")), 1);
  QVERIFY2(notes->text().contains(QString::fromUtf8("memlock")), qPrintable(notes->text()));
  const QString tip = toolkit::ToolTipText(*window.grid().item(0, 1));
  QVERIFY2(tip.contains(QString::fromUtf8("エンジン: io_uring (バッファ登録なし)")), qPrintable(tip));
  QVERIFY2(tip.contains(QString::fromUtf8("※ io_uring にバッファを登録できなかった")), qPrintable(tip));
}

void QueueWindowTest::stopEndsTheSessionLeavingNothing() {
  QueueWindow window;
  Choose(*window.Find<QComboBox>("cboQueuePreset"), 2);
  window.Find<QDoubleSpinBox>("spnQueueSeconds")->setValue(60.0);
  auto* stop = window.Find<QPushButton>("cmdQueueStop");
  QVERIFY(!stop->isEnabled());
  QTest::mouseClick(window.Find<QPushButton>("cmdQueueStartAll"), Qt::LeftButton);
  QVERIFY(window.session().Running());
  // Measuring: the progress names the test and the time left.
  QTRY_VERIFY_WITH_TIMEOUT(window.status().contains(QString::fromUtf8("ループ 1/1")), kGuardMs);
  QVERIFY2(window.status().contains(QString::fromUtf8("残り")), qPrintable(window.status()));
  QVERIFY(!window.Find<QPushButton>("cmdQueueStartAll")->isEnabled());
  QVERIFY(stop->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!window.session().Running(), 2000);
  QVERIFY2(window.status().startsWith(QString::fromUtf8("中止しました")),
           qPrintable(window.status()));
  QVERIFY(fs::is_empty(window.root()));
  QVERIFY(window.Find<QPushButton>("cmdQueueStartAll")->isEnabled());
}

void QueueWindowTest::refusesToMeasureBesideRowsOnTheSameDisk() {
  const std::string disk = [] {
    // The key the window's drive d has: the folder's file system.
    testing_support::TempDir folder;
    const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'d', folder.str()}});
    return drives::CurrentDriveTable()->Find('d')->DeviceKey();
  }();
  QueueWindow window;
  // Rows measure on the disk (another program's: they claim it shared, as this one's do).
  sys::DiskClaimHolder holder = sys::DiskClaimHolder::None;
  const sys::DiskClaim rows =
      sys::DiskClaim::Take(disk, sys::DiskClaimKind::Shared, &holder);
  QVERIFY(rows);
  QTest::mouseClick(window.Find<QPushButton>("cmdQueueStartAll"), Qt::LeftButton);
  QVERIFY(!window.session().Running());
  QVERIFY2(window.status().contains(QString::fromUtf8("通常の測定が実行中")),
           qPrintable(window.status()));
  QVERIFY(fs::is_empty(window.root()));
}

// The other way round, through the main window: its start passes over the rows on the disk the
// deep-queue tests measure, and says why in the strip.
void QueueWindowTest::rowsAndDeepQueueTestsDoNotShareADisk() {
  testing_support::MainWindowSetup setup;
  TfrmMain& main = setup.form();
  main.cmdQueueClick();
  ui::QueueForm& form = *main.QueueWindow();
  auto* size = form.findChild<QComboBox*>(QStringLiteral("cboQueueFileSize"));
  size->setCurrentIndex(size->findData(16));
  form.findChild<QDoubleSpinBox*>(QStringLiteral("spnQueueSeconds"))->setValue(60.0);
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("cmdQueueStartAll")),
                    Qt::LeftButton);
  QVERIFY(main.Core().Session().Running());
  QCOMPARE(main.Core().WorkFiles(),
           std::vector<std::string>{(setup.drive().path() / "korvalo-queue.tmp").string()});

  main.cmdexecute->click();
  QCOMPARE(main.Core().Owner().Outstanding(), 0);
  QVERIFY2(main.RunStatusStrip()->Text().contains(QString::fromUtf8("キュー深度テストが実行中")),
           qPrintable(main.RunStatusStrip()->Text()));
  // It stays to be read while the session's ticks go on.
  QTest::qWait(3 * static_cast<int>(run::QueueSession::kTickPeriod.count()));
  QVERIFY2(main.RunStatusStrip()->Text().contains(QString::fromUtf8("キュー深度テストが実行中")),
           qPrintable(main.RunStatusStrip()->Text()));

  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("cmdQueueStop")), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!main.Core().Session().Running(), kGuardMs);
  QVERIFY(main.Core().WorkFiles().empty());
  // Once it has ended, the rows run there again; while they do, the deep-queue tests wait.
  main.cmdexecute->click();
  QCOMPARE(main.Core().Owner().Outstanding(), 1);
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("cmdQueueStartAll")),
                    Qt::LeftButton);
  QVERIFY(!main.Core().Session().Running());
  const QString status = form.findChild<QLabel*>(QStringLiteral("lblQueueStatus"))->text();
  QVERIFY2(status.contains(QString::fromUtf8("通常の測定が実行中")), qPrintable(status));
}

// A session started from its window goes on in the main window's strip once that window is closed:
// which test and loop it measures and the time left, named in full for a screen reader whatever
// form fits, then how it ended. The strip's buttons stay, so the window opens again.
// Starts the deep-queue window's RND4K Q32T1 line (its read and write, two tests; random, so each
// loop runs its whole time) on a 16 MiB file, then closes the window.
void StartRandomLineAndClose(TfrmMain& main, int loops, double seconds) {
  main.cmdQueueClick();
  ui::QueueForm& form = *main.QueueWindow();
  auto* size = form.findChild<QComboBox*>(QStringLiteral("cboQueueFileSize"));
  size->setCurrentIndex(size->findData(16));
  form.findChild<QSpinBox*>(QStringLiteral("spnQueueLoops"))->setValue(loops);
  form.findChild<QDoubleSpinBox*>(QStringLiteral("spnQueueSeconds"))->setValue(seconds);
  form.findChild<QTableWidget*>(QStringLiteral("tblQueueResults"))->setCurrentCell(2, 0);
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("cmdQueueStartOne")),
                    Qt::LeftButton);
  form.close();
  QTRY_VERIFY(!form.isVisible());
}

void QueueWindowTest::theStripFollowsASessionWithItsWindowClosed() {
  testing_support::MainWindowSetup setup;
  TfrmMain& main = setup.form();
  StartRandomLineAndClose(main, 3, 0.4);
  QVERIFY(main.Core().Session().Running());

  ui::StatusStrip& strip = *main.RunStatusStrip();
  auto* label = strip.findChild<QLabel*>(QStringLiteral("lblRunStatus"));
  const QRegularExpression measuring(
      QString::fromUtf8("^キュー [12]/2 RND4K Q32T1 (読込|書込) ループ [1-3]/3 \\d+%　(残り "
                        "約\\d+秒|まもなく終了)$"));
  QString full;
  QVERIFY(QTest::qWaitFor(
      [&] {
        full = label->accessibleName();
        return measuring.match(full).hasMatch() || !main.Core().Session().Running();
      },
      kGuardMs));
  QVERIFY2(measuring.match(full).hasMatch(), qPrintable(full));
  QVERIFY2(full.endsWith(label->text().section(QString::fromUtf8("　"), -1)), qPrintable(full));
  QCOMPARE(strip.accessibleDescription(), full);
  QCOMPARE(strip.accessibleName(), QString::fromUtf8("状態"));
  QVERIFY(strip.QueueButton()->isVisible());
  QVERIFY(strip.StopButton()->isEnabled());

  QTRY_VERIFY_WITH_TIMEOUT(!main.Core().Session().Running(), kGuardMs);
  QVERIFY2(label->accessibleName().startsWith(
               QString::fromUtf8("キュー: 測定が終わりました（所要時間 ")),
           qPrintable(label->accessibleName()));
  QVERIFY(!strip.StopButton()->isEnabled());
  QVERIFY2(strip.Text().startsWith(QString::fromUtf8("キュー: ")), qPrintable(strip.Text()));
  QCOMPARE(strip.accessibleDescription(), label->accessibleName());
  QVERIFY(main.Core().WorkFiles().empty());
}

// The strip shows the session, so its stop is the session's too; rows running take it back.
void QueueWindowTest::theStripsStopEndsASessionWithItsWindowClosed() {
  testing_support::MainWindowSetup setup;
  TfrmMain& main = setup.form();
  // Long loops: the session is still measuring when the strip's stop is pressed.
  StartRandomLineAndClose(main, 5, 10);
  QVERIFY(main.Core().Session().Running());

  ui::StatusStrip& strip = *main.RunStatusStrip();
  QTRY_VERIFY_WITH_TIMEOUT(strip.StopButton()->isEnabled(), kGuardMs);
  QTest::mouseClick(strip.StopButton(), Qt::LeftButton);
  // Unstopped, the session would measure for 100 s, far beyond the guard.
  QTRY_VERIFY_WITH_TIMEOUT(!main.Core().Session().Running(), kGuardMs);
  QVERIFY(!strip.StopButton()->isEnabled());
  QVERIFY2(strip.Text().startsWith(QString::fromUtf8("キュー: 中止しました")),
           qPrintable(strip.Text()));
  QVERIFY(main.Core().WorkFiles().empty());
}

KORVALO_APPLICATION_TEST_MAIN(QueueWindowTest)
#include "queue_window_test.moc"
