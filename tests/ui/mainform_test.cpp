// The main window: its controls and frame, the rows' check boxes, and runs from the start
// button to the report lines, on a drive table of temporary folders.
//
// Runs are real: each worker writes and reads its work file in a temporary folder. Where the
// report's numbers matter, a fake clock makes every phase take a known number of ticks.
#include "ui/mainform.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "connected_views.h"
#include "support/run_spies.h"
#include "support/window_probes.h"
#include "support/answered_boxes.h"
#include "support/application_test_main.h"
#include "engine/bench_messages.h"
#include "run/row_choices.h"
#include "system/io_buffer.h"
#include "toolkit/application.h"
#include "toolkit/drive_combo_box.h"
#include "toolkit/form.h"
#include "support/scoped_locale_environment.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

using testing_support::BusyCursor;
using testing_support::Lines;

namespace fs = std::filesystem;
using testing_support::AnsweredBoxes;
using testing_support::FakeClock;
using testing_support::ScopedDriveTable;
using testing_support::ScopedLocaleEnvironment;
using testing_support::TempDir;

constexpr int kRunTimeoutMs = 120000;
constexpr int kLinesPerReport = 15;
constexpr std::uintmax_t kDefaultFileSize = 8192 * 128;

// The work files present in the drive folders, by "letter/name", with their sizes.
using FileSizes = std::map<std::string, std::uintmax_t>;

// Notes the drives' work files at the moment each report block starts to be appended: the
// window appends a report before it deletes the work file, so the reporting worker's file is
// there, at the size its block size and count gave it.
class ReportProbe {
 public:
  ReportProbe(QListWidget& list, std::map<char, fs::path> drives) : drives_(std::move(drives)) {
    QObject::connect(list.model(), &QAbstractItemModel::rowsInserted, &list,
                     [this](const QModelIndex&, int first, int) {
                       if (first % kLinesPerReport == 0) atBlockStart.push_back(Files());
                     });
  }

  FileSizes Files() const {
    FileSizes files;
    for (const auto& [letter, folder] : drives_) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("bench", 0) != 0) continue;
        // An ended row's file is removed on its disk's freeing thread and may go while listed.
        std::error_code gone;
        const std::uintmax_t size = entry.file_size(gone);
        if (!gone) files[std::string{letter, '/'} + name] = size;
      }
    }
    return files;
  }

  std::vector<FileSizes> atBlockStart;

 private:
  std::map<char, fs::path> drives_;
};

// The row number a report block names in its second line.
int BlockNumber(const QStringList& lines, int block) {
  return lines.at(block * kLinesPerReport + 1).left(1).toInt();
}

// The fifteen lines of a report. The opening parentheses are full-width (U+FF08), the closing
// ones ASCII.
QStringList ReportBlock(int number, char drive, const QString& time, const QString& rate,
                        const QString& randomTime, const QString& randomRate) {
  return {
      QString::fromUtf8("---===ベンチマーク結果出力===---"),
      QString::number(number) + QString::fromUtf8("番目のベンチ終了。結果を出力します。"),
      QString::fromUtf8("ドライブ: ") + QChar(drive),
      QString::fromUtf8("==--シーケンシャルアクセス--=="),
      QString::fromUtf8("かかった時間\xEF\xBC\x88書込):") + time + QString::fromUtf8("秒"),
      QString::fromUtf8("かかった時間\xEF\xBC\x88読込):") + time + QString::fromUtf8("秒"),
      QString::fromUtf8("データ転送レート:"),
      QString::fromUtf8("書込: ") + rate + QString::fromUtf8("(MB/秒)"),
      QString::fromUtf8("読込: ") + rate + QString::fromUtf8("(MB/秒)"),
      QString::fromUtf8("==--ランダムアクセス--=="),
      QString::fromUtf8("かかった時間\xEF\xBC\x88ランダムアクセス書込):") + randomTime +
          QString::fromUtf8("秒"),
      QString::fromUtf8("かかった時間\xEF\xBC\x88ランダムアクセス読込):") + randomTime +
          QString::fromUtf8("秒"),
      QString::fromUtf8("ランダムアクセスデータ転送レート:"),
      QString::fromUtf8("書込: ") + randomRate + QString::fromUtf8("(MB/秒)"),
      QString::fromUtf8("読込: ") + randomRate + QString::fromUtf8("(MB/秒)"),
  };
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void controls_data();
  void controls();
  void rowListsHoldTheRowTable();
  void tabOrder();
  void accessibleNames_data();
  void accessibleNames();
  void everyControlHasAnAccessibleName();
  void windowFrame();
  void centredOnTheScreen();
  void everyTextIsDrawn();
  void toolTipsInTheWindowFont();
  void checkBoxesSwitchTheirRow_data();
  void checkBoxesSwitchTheirRow();

  void defaultRun();
  void rowsTwoAndFourOnly();
  void ninthRepeatItemGives8192();
  void twoRowsOnOneDrive();
  void busyCursorUntilTheLastReport();
  void reportBlock_data();
  void reportBlock();
  void blocksDoNotInterleave();
  void appendingKeepsViewAndSelection_data();
  void appendingKeepsViewAndSelection();
  void newLinesComeIntoView_data();
  void newLinesComeIntoView();
  void reportsArriveUnderAModalDialog();
  void clearResult();

  void secondStartWhileWorkersRun();
  void typedListText_data();
  void typedListText();
  void rowWithoutDrive_data();
  void rowWithoutDrive();
  void rowOneSectorRounding_data();
  void rowOneSectorRounding();
  void workerWithoutBuffer();
  void strayMessagesChangeNothing_data();
  void strayMessagesChangeNothing();

 private:
  // Replaces the window with a new one, created on the current drive table and folder.
  void CreateWindow();
  // Presses the start button and waits until `workers` more workers have ended.
  void RunAndWait(int workers);
  QListWidget& List() { return *form_->ResultBox; }
  std::map<char, fs::path> Drives() const {
    return {{'c', driveC_->path()}, {'d', driveD_->path()}};
  }

  std::unique_ptr<TempDir> driveC_;
  std::unique_ptr<TempDir> driveD_;
  std::unique_ptr<ScopedDriveTable> table_;
  std::unique_ptr<FakeClock> clock_;
  fs::path previousDirectory_;
  testing_support::ConnectedWindow form_;
};

void MainFormTest::init() {
  driveC_ = std::make_unique<TempDir>();
  driveD_ = std::make_unique<TempDir>();
  table_ = std::make_unique<ScopedDriveTable>(
      std::map<char, std::string>{{'c', driveC_->str()}, {'d', driveD_->str()}});
  previousDirectory_ = fs::current_path();
  fs::current_path(driveC_->path());
  CreateWindow();
}

void MainFormTest::cleanup() {
  // Every worker must have ended before its window and folders go.
  if (form_) QTRY_COMPARE_WITH_TIMEOUT(form_->Core().Owner().Outstanding(), 0, kRunTimeoutMs);
  form_.reset();
  clock_.reset();
  sys::SetIoBufferAllocationFailsForTesting(false);
  fs::current_path(previousDirectory_);
  table_.reset();
  driveD_.reset();
  driveC_.reset();
  toolkit::Application::Instance()->SetScreenCursor(toolkit::Cursor::Default);
}

void MainFormTest::CreateWindow() {
  form_.reset();
  form_ = testing_support::ConnectedWindow::Create();
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void MainFormTest::RunAndWait(int workers) {
  testing_support::RowsEnded ended(form_->Core().Owner());
  form_->cmdexecute->click();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), workers, kRunTimeoutMs);
}

// ---- The window as it opens ----------------------------------------------------------------

void MainFormTest::controls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QStringList>("texts");  // caption, or the items of a list
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<int>("checked");  // -1: no check box

  const QStringList none;
  const QStringList blockSizes = {"8",   "16",  "32",   "64",   "128",
                                  "256", "512", "1024", "2048", "4096"};
  const QStringList repeats = {"128", "256", "512", "1024", "2048", "4096", "8192", "16384", ""};
  // The drive pickers' items name the temporary folders; the test fills them in.
  const QStringList drives = {"<drives>"};

  QTest::newRow("Label2") << "QLabel" << QRect(43, 8, 31, 12) << QStringList{"Drive:."} << true
                          << -1;
  QTest::newRow("Label3") << "QLabel" << QRect(211, 8, 54, 12) << QStringList{"BlockSize:."} << true
                          << -1;
  QTest::newRow("Label11") << "QLabel" << QRect(347, 8, 38, 12) << QStringList{"Repeat."} << true
                           << -1;
  const char* kbLabels[] = {"Label1", "Label4", "Label5", "Label6"};
  const char* timesLabels[] = {"Label7", "Label8", "Label9", "Label10"};
  for (int n = 1; n <= 4; ++n) {
    const int y = 24 + (n - 1) * 32;
    const bool on = n == 1;
    const QByteArray row = QByteArray::number(n);
    QTest::newRow(("chkDisk" + row).constData())
        << "QCheckBox" << QRect(11, y, 22, 17) << QStringList{""} << true << int(on);
    QTest::newRow(("Disk" + row).constData())
        << "toolkit::TDriveComboBox" << QRect(43, y - 4, 145, 18) << drives << on << -1;
    QTest::newRow(("lstSelectBlockSize" + row).constData())
        << "QComboBox" << QRect(211, y - 4, 86, 20) << blockSizes << on << -1;
    QTest::newRow(kbLabels[n - 1])
        << "QLabel" << QRect(299, y, 23, 12) << QStringList{"(KB)"} << true << -1;
    QTest::newRow(("lstSelectRepeat" + row).constData())
        << "QComboBox" << QRect(347, y - 4, 86, 20) << repeats << on << -1;
    QTest::newRow(timesLabels[n - 1]) << "QLabel" << QRect(443, y, 30, 12)
                                      << QStringList{QString::fromUtf8("（ 回 )")} << true << -1;
    QTest::newRow(("chkRandomAccess" + row).constData())
        << "QCheckBox" << QRect(484, y - 5, 117, 17)
        << QStringList{QString::fromUtf8("ランダムアクセス")} << true << 0;
  }
  QTest::newRow("cmdexecute") << "QPushButton" << QRect(8, 152, 121, 33)
                              << QStringList{QString::fromUtf8("ベンチマーク開始")} << true << -1;
  QTest::newRow("cmdClearResult") << "QPushButton" << QRect(133, 152, 116, 33)
                                  << QStringList{QString::fromUtf8("結果をクリア")} << true << -1;
  QTest::newRow("cmdSaveFile") << "QPushButton" << QRect(261, 152, 148, 33)
                               << QStringList{QString::fromUtf8("結果をファイルに出力")} << true
                               << -1;
  QTest::newRow("cmdClose") << "QPushButton" << QRect(424, 152, 65, 33)
                            << QStringList{QString::fromUtf8("閉じる")} << true << -1;
  QTest::newRow("ResultBox") << "QListWidget" << QRect(16, 200, 473, 177) << none << true << -1;
}

// The rows' lists are the window's specified items; the run, the terminal and its help read the
// same choices from the rows' table, which must therefore hold exactly these items, as many rows.
void MainFormTest::rowListsHoldTheRowTable() {
  QStringList sizes;
  for (const std::int32_t kb : run::BlockSizesKb()) sizes << QString::number(kb);
  QStringList counts;
  for (const std::int32_t count : run::RepeatCounts()) counts << QString::number(count);
  counts << QString();  // the repeat list's empty last item
  const auto items = [](const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
  };
  for (int n = 1; n <= run::kRowCount; ++n) {
    const QString row = QString::number(n);
    const auto* blockSizes = form_->findChild<QComboBox*>("lstSelectBlockSize" + row);
    const auto* repeats = form_->findChild<QComboBox*>("lstSelectRepeat" + row);
    QVERIFY2(blockSizes != nullptr && repeats != nullptr, qPrintable(row));
    QCOMPARE(items(blockSizes), sizes);
    QCOMPARE(items(repeats), counts);
    QCOMPARE(blockSizes->count(), run::kBlockSizeItems);
    QCOMPARE(repeats->count(), run::kRepeatItems);
  }
  const QString beyond = QString::number(run::kRowCount + 1);
  QCOMPARE(form_->findChild<QComboBox*>("lstSelectBlockSize" + beyond), nullptr);
}

void MainFormTest::controls() {
  QFETCH(QString, kind);
  QFETCH(QRect, geometry);
  QFETCH(QStringList, texts);
  QFETCH(bool, enabled);
  QFETCH(int, checked);

  const QString name = QString::fromLatin1(QTest::currentDataTag());
  auto* widget = form_->findChild<QWidget*>(name);
  QVERIFY2(widget != nullptr, qPrintable(name));
  QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
  QCOMPARE(widget->parentWidget(), form_->centralWidget());
  QCOMPARE(widget->isEnabled(), enabled);

  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // A label keeps its corner and grows as far as its whole text needs in the stand-in font.
    QCOMPARE(label->text(), texts.value(0));
    QCOMPARE(label->pos(), geometry.topLeft());
    QVERIFY(label->width() >= geometry.width());
    QVERIFY(label->height() >= geometry.height());
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
             qPrintable(name));
    return;
  }
  QCOMPARE(widget->geometry(), geometry);
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    QCOMPARE(box->text(), texts.value(0));
    QCOMPARE(int(box->isChecked()), checked);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QCOMPARE(button->text(), texts.value(0));
  } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items.append(list->itemText(i));
    const bool drivePicker = qobject_cast<toolkit::TDriveComboBox*>(widget) != nullptr;
    if (drivePicker) {
      // The mount points as written: the temporary folders' names have upper-case letters.
      texts = QStringList{"c: [" + QString::fromStdString(driveC_->str()) + "]",
                          "d: [" + QString::fromStdString(driveD_->str()) + "]"};
    }
    QCOMPARE(items, texts);
    QCOMPARE(list->isEditable(), !drivePicker);
    // The creation event chose the first item; the drive pickers start on the current
    // directory's drive, c.
    QCOMPARE(list->currentIndex(), 0);
    if (list->isEditable()) QCOMPARE(list->insertPolicy(), QComboBox::NoInsert);
  } else if (auto* results = qobject_cast<QListWidget*>(widget)) {
    QCOMPARE(results->count(), 0);
    QCOMPARE(results->isSortingEnabled(), false);
    results->addItem(QStringLiteral("x"));
    QCOMPARE(results->visualItemRect(results->item(0)).height(), 12);
  }
}

// The window opens with the focus on the start button, the first control of the tab order, so a
// first Space or Enter starts a run rather than changing a setting.
void MainFormTest::tabOrder() {
  QCOMPARE(form_->focusWidget(), form_->cmdexecute);
  QStringList expected = {"cmdexecute"};
  const auto addRows = [&expected](const QString& family) {
    for (int n = 1; n <= 4; ++n) expected.append(family + QString::number(n));
  };
  for (const char* family : {"chkDisk", "Disk", "lstSelectBlockSize", "lstSelectRepeat"}) {
    addRows(QString::fromLatin1(family));
  }
  expected += {"ResultBox", "cmdClearResult", "cmdSaveFile", "cmdClose"};
  addRows(QStringLiteral("chkRandomAccess"));
  QStringList order;
  QWidget* start = form_->cmdexecute;
  QWidget* widget = start;
  do {
    // The chain also holds the lists' line editors and the labels; only the controls count.
    if (expected.contains(widget->objectName()) && !order.contains(widget->objectName())) {
      order.append(widget->objectName());
    }
    widget = widget->nextInFocusChain();
  } while (widget != start);
  QCOMPARE(order, expected);
}

void MainFormTest::accessibleNames_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("name");
  for (int n = 1; n <= 4; ++n) {
    const QString row = QString::number(n);
    QTest::addRow("chkDisk%d", n) << "chkDisk" + row << row + QString::fromUtf8("行目を有効にする");
    QTest::addRow("Disk%d", n) << "Disk" + row << row + QString::fromUtf8("行目のドライブ");
    QTest::addRow("lstSelectBlockSize%d", n)
        << "lstSelectBlockSize" + row << row + QString::fromUtf8("行目のブロックサイズ (KB)");
    QTest::addRow("lstSelectRepeat%d", n)
        << "lstSelectRepeat" + row << row + QString::fromUtf8("行目の繰り返し回数");
    QTest::addRow("chkRandomAccess%d", n)
        << "chkRandomAccess" + row << row + QString::fromUtf8("行目のランダムアクセス");
  }
  QTest::newRow("cmdexecute") << "cmdexecute" << QString::fromUtf8("ベンチマーク開始");
  QTest::newRow("cmdClearResult") << "cmdClearResult" << QString::fromUtf8("結果をクリア");
  QTest::newRow("cmdSaveFile") << "cmdSaveFile" << QString::fromUtf8("結果をファイルに出力");
  QTest::newRow("cmdClose") << "cmdClose" << QString::fromUtf8("閉じる");
  QTest::newRow("ResultBox") << "ResultBox" << QString::fromUtf8("ベンチマーク結果");
}

// The name a screen reader reads for a control (tests/ui/accessibility_test.py reads them through
// the desktop's accessibility bus, with the lists' values and the events).
static QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// What a screen reader says for each control: the row check boxes have no caption of their own,
// so their names tell which row they switch.
void MainFormTest::accessibleNames() {
  QFETCH(QString, control);
  QFETCH(QString, name);
  auto* widget = form_->findChild<QWidget*>(control);
  QVERIFY2(widget != nullptr, qPrintable(control));
  QCOMPARE(AccessibleName(widget), name);
}

// No control the keyboard can reach is nameless: a new one without a name fails here.
void MainFormTest::everyControlHasAnAccessibleName() {
  for (QWidget* widget :
       form_->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (widget->focusPolicy() == Qt::NoFocus) continue;
    QVERIFY2(!AccessibleName(widget).isEmpty(), qPrintable(widget->objectName()));
  }
}

void MainFormTest::windowFrame() {
  QCOMPARE(form_->windowTitle(),
           QString::fromUtf8("Korvalo Version 0.50 --マルチスレッドディスクベンチ--"));
  QCOMPARE(form_->objectName(), QStringLiteral("frmMain"));

  // The client area is 601 x 388 below the menu bar, with the status strip below it, and
  // nothing can resize the window.
  QMenuBar* menu = form_->MainMenu1;
  QCOMPARE(form_->menuBar(), menu);
  QCOMPARE(form_->centralWidget()->size(), QSize(601, 388));
  QCOMPARE(form_->centralWidget()->y(), menu->geometry().bottom() + 1);
  QCOMPARE(form_->height(), menu->height() + 388 + form_->statusBar()->height());
  QCOMPARE(form_->width(), 601);
  QCOMPARE(form_->minimumSize(), form_->size());
  QCOMPARE(form_->maximumSize(), form_->size());

  const Qt::WindowFlags flags = form_->windowFlags();
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
  QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

  QCOMPARE(form_->font().family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
  QCOMPARE(form_->font().pixelSize(), 12);
  QCOMPARE(QFontInfo(form_->ResultBox->font()).family(), QStringLiteral("IPAPGothic"));
  QCOMPARE(form_->palette().color(form_->backgroundRole()),
           form_->palette().color(QPalette::Button));
}

// The window's corner at (screen - window) / 2 in each direction, truncated toward zero, with
// the window's size as the creation event knew it: a window manager's frame is known only once
// the window is shown. On a screen smaller than the window (ctest runs this case again on a
// 400 x 300 screen) the corner is negative and the window hangs off the screen.
// The window with its frame, which the platform (like an X11 window manager) adds only once the
// window is on screen, sits in the middle.
void MainFormTest::centredOnTheScreen() {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QSize window = form_->frameGeometry().size();
  const QPoint expected = screen.topLeft() + QPoint((screen.width() - window.width()) / 2,
                                                    (screen.height() - window.height()) / 2);
  QCOMPARE(form_->pos(), expected);
  if (screen.width() < window.width()) QVERIFY(form_->x() < screen.left());
  if (screen.height() < window.height()) QVERIFY(form_->y() < screen.top());
}

// Every character of every text in the window, a report included, has a glyph in the window
// font: nothing is drawn as a missing-glyph box.
void MainFormTest::everyTextIsDrawn() {
  RunAndWait(1);
  QStringList texts = Lines(List());
  texts.append(form_->windowTitle());
  for (QWidget* widget : form_->findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(widget)) texts.append(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.append(button->text());
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < list->count(); ++i) texts.append(list->itemText(i));
    }
  }
  const QFontMetrics metrics(form_->font());
  for (const QString& text : texts) {
    for (const char32_t c : text.toUcs4()) {
      QVERIFY2(metrics.inFontUcs4(c), qPrintable(text));
    }
  }
}

// A tooltip is drawn in the window's Japanese font, every character of it: not Latin letters and
// figures in the desktop's default font and the Japanese ones in another.
void MainFormTest::toolTipsInTheWindowFont() {
  RunAndWait(1);
  for (QWidget* owner : {static_cast<QWidget*>(form_->Disk1), static_cast<QWidget*>(List().viewport())}) {
    const QString text = owner == form_->Disk1 ? form_->Disk1->toolTip() : List().item(4)->toolTip();
    QVERIFY(!text.isEmpty());
    QToolTip::showText(owner->mapToGlobal(QPoint(4, 4)), text, owner);
    QWidget* tip = nullptr;
    QTRY_VERIFY((tip = [] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
      }
      return static_cast<QWidget*>(nullptr);
    }()) != nullptr);
    QCOMPARE(QFontInfo(tip->font()).family(), QFontInfo(form_->font()).family());
    const QFontMetrics metrics(tip->font());
    QTextDocument document;
    document.setHtml(text);
    for (const char32_t c : document.toPlainText().toUcs4()) {
      if (c == '\n' || c == 0x2029) continue;
      QVERIFY2(metrics.inFontUcs4(c), qPrintable(QString::number(c, 16) + " in " + text));
    }
    QToolTip::hideText();
  }
}

void MainFormTest::checkBoxesSwitchTheirRow_data() {
  QTest::addColumn<int>("row");
  for (int row = 1; row <= 4; ++row) QTest::addRow("row %d", row) << row;
}

// Two clicks bring the row back; the random-access box and the row's choices stay as the user
// set them.
void MainFormTest::checkBoxesSwitchTheirRow() {
  QFETCH(int, row);
  const QString n = QString::number(row);
  auto* check = form_->findChild<QCheckBox*>("chkDisk" + n);
  auto* drive = form_->findChild<toolkit::TDriveComboBox*>("Disk" + n);
  auto* blockSize = form_->findChild<QComboBox*>("lstSelectBlockSize" + n);
  auto* repeat = form_->findChild<QComboBox*>("lstSelectRepeat" + n);
  auto* random = form_->findChild<QCheckBox*>("chkRandomAccess" + n);
  const bool initially = row == 1;
  QCOMPARE(check->isChecked(), initially);

  random->setChecked(true);
  drive->SetDrive('d');
  blockSize->setCurrentIndex(3);
  repeat->setCurrentIndex(8);
  for (const bool expected : {!initially, initially}) {
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(check->isChecked(), expected);
    QCOMPARE(drive->isEnabled(), expected);
    QCOMPARE(blockSize->isEnabled(), expected);
    QCOMPARE(repeat->isEnabled(), expected);
    QVERIFY(random->isEnabled());
    QVERIFY(random->isChecked());
    QCOMPARE(drive->Drive(), 'd');
    QCOMPARE(blockSize->currentIndex(), 3);
    QCOMPARE(repeat->currentIndex(), 8);
  }
  // The other rows did not move.
  for (int other = 1; other <= 4; ++other) {
    if (other == row) continue;
    const QString o = QString::number(other);
    QCOMPARE(form_->findChild<QComboBox*>("lstSelectBlockSize" + o)->isEnabled(), other == 1);
  }
}

// ---- Runs ------------------------------------------------------------------------------------

// Row 1 only, 8 KB x 128, on the current directory's drive; busy until its report.
void MainFormTest::defaultRun() {
  ReportProbe probe(List(), Drives());
  testing_support::RowsEnded ended(form_->Core().Owner());
  form_->cmdexecute->click();
  QCOMPARE(form_->Core().Owner().Outstanding(), 1);
  QVERIFY(BusyCursor());
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kRunTimeoutMs);

  const QStringList lines = Lines(List());
  QCOMPARE(lines.size(), kLinesPerReport);
  QCOMPARE(ended.at(0), 1);
  QCOMPARE(lines.at(1), QString::fromUtf8("1番目のベンチ終了。結果を出力します。"));
  QCOMPARE(lines.at(2), QString::fromUtf8("ドライブ: c"));
  QCOMPARE(probe.atBlockStart.size(), std::size_t{1});
  QCOMPARE(probe.atBlockStart[0].at("c/bench001.tmp"), kDefaultFileSize);
  // Deleted once reported; the normal cursor is back.
  QTRY_COMPARE_WITH_TIMEOUT(probe.Files(), FileSizes{}, kRunTimeoutMs);  // removed off this thread
  QCOMPARE(form_->Core().Owner().Outstanding(), 0);
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// A worker's number is its row, not its place among the started workers.
void MainFormTest::rowsTwoAndFourOnly() {
  form_->chkDisk1->setChecked(false);
  form_->chkDisk2->setChecked(true);
  form_->chkDisk4->setChecked(true);
  form_->Disk4->SetDrive('d');
  ReportProbe probe(List(), Drives());
  RunAndWait(2);

  const QStringList lines = Lines(List());
  QCOMPARE(lines.size(), 2 * kLinesPerReport);
  std::map<int, QString> driveLineOf;
  for (int block = 0; block < 2; ++block) {
    driveLineOf[BlockNumber(lines, block)] = lines.at(block * kLinesPerReport + 2);
    const FileSizes& files = probe.atBlockStart[static_cast<std::size_t>(block)];
    const std::string expected =
        BlockNumber(lines, block) == 2 ? "c/bench002.tmp" : "d/bench004.tmp";
    QCOMPARE(files.count(expected), std::size_t{1});
    QCOMPARE(files.at(expected), kDefaultFileSize);
    for (const auto& [name, size] : files) {
      QVERIFY2(name == "c/bench002.tmp" || name == "d/bench004.tmp", name.c_str());
    }
  }
  QCOMPARE(driveLineOf, (std::map<int, QString>{{2, QString::fromUtf8("ドライブ: c")},
                                                {4, QString::fromUtf8("ドライブ: d")}}));
  QTRY_COMPARE_WITH_TIMEOUT(probe.Files(), FileSizes{}, kRunTimeoutMs);  // removed off this thread
}

void MainFormTest::ninthRepeatItemGives8192() {
  form_->lstSelectRepeat1->setCurrentIndex(8);
  QCOMPARE(form_->lstSelectRepeat1->currentText(), QString());
  ReportProbe probe(List(), Drives());
  RunAndWait(1);
  QCOMPARE(probe.atBlockStart.at(0).at("c/bench001.tmp"), std::uintmax_t{8192} * 8192);
}

// Two rows on one drive write two files side by side.
void MainFormTest::twoRowsOnOneDrive() {
  form_->chkDisk2->setChecked(true);
  form_->lstSelectBlockSize2->setCurrentIndex(1);  // 16 KB, to tell the files apart
  QCOMPARE(form_->Disk2->Drive(), 'c');
  ReportProbe probe(List(), Drives());
  RunAndWait(2);

  const QStringList lines = Lines(List());
  std::set<int> numbers;
  for (int block = 0; block < 2; ++block) {
    const int number = BlockNumber(lines, block);
    numbers.insert(number);
    QCOMPARE(lines.at(block * kLinesPerReport + 2), QString::fromUtf8("ドライブ: c"));
    const std::string file = "c/bench00" + std::to_string(number) + ".tmp";
    QCOMPARE(probe.atBlockStart[static_cast<std::size_t>(block)].at(file),
             number == 1 ? kDefaultFileSize : std::uintmax_t{16384} * 128);
  }
  QCOMPARE(numbers, (std::set<int>{1, 2}));
  QTRY_COMPARE_WITH_TIMEOUT(probe.Files(), FileSizes{}, kRunTimeoutMs);  // removed off this thread
}

void MainFormTest::busyCursorUntilTheLastReport() {
  form_->chkDisk2->setChecked(true);
  form_->chkDisk3->setChecked(true);
  std::vector<bool> busyAfterReport;
  const testing_support::RowsEnded busyAfterEach(
      form_->Core().Owner(), [&](int) { busyAfterReport.push_back(BusyCursor()); });
  RunAndWait(3);
  QCOMPARE(busyAfterReport, (std::vector<bool>{true, true, false}));
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void MainFormTest::reportBlock_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<char>("drive");
  QTest::addColumn<bool>("random");
  QTest::addColumn<QByteArray>("locale");
  QTest::addColumn<QStringList>("expected");

  // Every phase takes 16 ticks (0.016 s) for 1 MB: 62.4999961853027 MB/s in single precision.
  QTest::newRow("row 1 without random access: random lines at 0")
      << 1 << 'c' << false << QByteArray("C")
      << ReportBlock(1, 'c', "0.0160000007599592", "62.4999961853027", "0", "0");
  QTest::newRow("row 3 on d with random access")
      << 3 << 'd' << true << QByteArray("C")
      << ReportBlock(3, 'd', "0.0160000007599592", "62.4999961853027", "0.0160000007599592",
                     "62.4999961853027");
  QTest::newRow("German decimal comma")
      << 2 << 'c' << true << QByteArray("de_DE.UTF-8")
      << ReportBlock(2, 'c', "0,0160000007599592", "62,4999961853027", "0,0160000007599592",
                     "62,4999961853027");
}

// The fifteen lines, byte for byte, of a worker whose record is known.
void MainFormTest::reportBlock() {
  QFETCH(int, row);
  QFETCH(char, drive);
  QFETCH(bool, random);
  QFETCH(QByteArray, locale);
  QFETCH(QStringList, expected);

  ScopedLocaleEnvironment environment;
  ScopedLocaleEnvironment::Set("LC_ALL", locale);
  ScopedLocaleEnvironment::Announce();
  clock_ = std::make_unique<FakeClock>(1000, 15);
  const QString n = QString::number(row);
  form_->chkDisk1->setChecked(row == 1);
  form_->findChild<QCheckBox*>("chkDisk" + n)->setChecked(true);
  form_->findChild<toolkit::TDriveComboBox*>("Disk" + n)->SetDrive(drive);
  form_->findChild<QCheckBox*>("chkRandomAccess" + n)->setChecked(random);
  RunAndWait(1);

  const QStringList lines = Lines(List());
  QCOMPARE(lines.size(), kLinesPerReport);
  for (int i = 0; i < kLinesPerReport; ++i) {
    QCOMPARE(lines.at(i).toUtf8(), expected.at(i).toUtf8());
  }
}

// Four workers at once: the list is four whole blocks, one per row, each exactly its row's.
void MainFormTest::blocksDoNotInterleave() {
  ScopedLocaleEnvironment environment;
  ScopedLocaleEnvironment::Set("LC_ALL", "C");
  ScopedLocaleEnvironment::Announce();
  clock_ = std::make_unique<FakeClock>(1000, 0);  // every phase one tick: 0.001 s
  for (int n = 2; n <= 4; ++n) {
    form_->findChild<QCheckBox*>("chkDisk" + QString::number(n))->setChecked(true);
  }
  form_->Disk3->SetDrive('d');
  form_->Disk4->SetDrive('d');
  form_->chkRandomAccess2->setChecked(true);
  form_->chkRandomAccess4->setChecked(true);
  RunAndWait(4);

  const QStringList lines = Lines(List());
  QCOMPARE(lines.size(), 4 * kLinesPerReport);
  std::set<int> numbers;
  for (int block = 0; block < 4; ++block) {
    const int number = BlockNumber(lines, block);
    numbers.insert(number);
    const bool random = number % 2 == 0;
    const QStringList expected =
        ReportBlock(number, number <= 2 ? 'c' : 'd', "0.00100000004749745", "999.999938964844",
                    random ? "0.00100000004749745" : "0", random ? "999.999938964844" : "0");
    QCOMPARE(lines.mid(block * kLinesPerReport, kLinesPerReport), expected);
  }
  QCOMPARE(numbers, (std::set<int>{1, 2, 3, 4}));
}

void MainFormTest::appendingKeepsViewAndSelection_data() {
  QTest::addColumn<int>("scroll");
  QTest::addColumn<int>("selected");
  QTest::newRow("at the top, first line selected") << 0 << 0;
  QTest::newRow("scrolled, a middle line selected") << 10 << 20;
}

// A report goes in below a user who has scrolled up to read, even one who then pressed start:
// the user's scroll position and selection stay.
void MainFormTest::appendingKeepsViewAndSelection() {
  QFETCH(int, scroll);
  QFETCH(int, selected);
  for (int i = 0; i < 40; ++i) List().addItem(QStringLiteral("line %1").arg(i));
  List().setCurrentRow(selected);
  QTRY_VERIFY(List().verticalScrollBar()->maximum() >= scroll);
  // Up from the end, as the user scrolls to read.
  List().verticalScrollBar()->setValue(List().verticalScrollBar()->maximum());
  List().verticalScrollBar()->setValue(scroll);

  RunAndWait(1);
  QCOMPARE(List().count(), 40 + kLinesPerReport);
  QCOMPARE(List().verticalScrollBar()->value(), scroll);
  QCOMPARE(List().currentRow(), selected);
  QCOMPARE(List().selectedItems(), QList<QListWidgetItem*>{List().item(selected)});
  QVERIFY(List().verticalScrollBar()->maximum() > scroll);
}

void MainFormTest::newLinesComeIntoView_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<bool>("inView");  // the first new line is then the first line shown
  QTest::newRow("a second run from the start button") << "second run" << true;
  QTest::newRow("lines while the list shows its end") << "at the end" << true;
  QTest::newRow("lines above the end, no run from here") << "above the end" << false;
  QTest::newRow("a run, the user scrolling up while it goes") << "scrolled during the run" << false;
}

// The first of the new lines comes into view at the top, unless the user reads further up.
void MainFormTest::newLinesComeIntoView() {
  QFETCH(QString, how);
  QFETCH(bool, inView);
  QScrollBar& vertical = *List().verticalScrollBar();
  const auto firstShown = [this] { return List().indexAt(QPoint(2, 2)).row(); };
  int first = 0;
  if (how == "second run") {
    RunAndWait(1);
    QCOMPARE(firstShown(), 0);
    first = List().count();
    RunAndWait(1);
  } else {
    QStringList earlier;
    for (int i = 0; i < 40; ++i) earlier.append(QStringLiteral("line %1").arg(i));
    form_->AppendLines(earlier);
    QTRY_VERIFY(vertical.maximum() > 10);
    if (how == "at the end") vertical.setValue(vertical.maximum());
    first = List().count();
    if (how == "scrolled during the run") {
      vertical.setValue(vertical.maximum());
      testing_support::RowsEnded ended(form_->Core().Owner());
      form_->cmdexecute->click();
      vertical.setValue(5);  // before the report can come: it is handled by the event loop
      QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kRunTimeoutMs);
    } else {
      form_->AppendLines({QStringLiteral("new 1"), QStringLiteral("new 2")});
    }
  }
  QVERIFY(List().count() > first);
  QTRY_VERIFY(!List().viewport()->rect().isEmpty());
  if (inView) {
    // As far as the list scrolls: at its end, the new lines are the last ones shown.
    QVERIFY2(firstShown() == first || vertical.value() == vertical.maximum(),
             qPrintable(QString::number(firstShown())));
    QVERIFY(List().viewport()->rect().contains(List().visualItemRect(List().item(first))));
  } else {
    QVERIFY(!List().viewport()->rect().intersects(List().visualItemRect(List().item(first))));
  }
}

// Reports are handled inside a modal dialog's own loop.
void MainFormTest::reportsArriveUnderAModalDialog() {
  QDialog dialog(form_.get());
  int linesWhileOpen = 0;
  QTimer watcher;
  connect(&watcher, &QTimer::timeout, &dialog, [&] {
    if (List().count() == 0) return;
    linesWhileOpen = List().count();
    dialog.accept();
  });
  QTimer::singleShot(0, &dialog, [&] {
    form_->cmdexecute->click();
    watcher.start(5);
  });
  QTimer::singleShot(kRunTimeoutMs, &dialog, &QDialog::reject);  // only if no report came
  QCOMPARE(dialog.exec(), int(QDialog::Accepted));
  QCOMPARE(linesWhileOpen, kLinesPerReport);
}

void MainFormTest::clearResult() {
  RunAndWait(1);
  QCOMPARE(List().count(), kLinesPerReport);
  form_->cmdClearResult->click();
  QCOMPARE(List().count(), 0);
  RunAndWait(1);
  QCOMPARE(List().count(), kLinesPerReport);
}

// ---- What a second start, a typed list text, a row without a drive, row 1's sector query and
// a worker without buffer do --------------------------------------------------------------------

// A row whose worker has not reported yet is not started again; the others start. Each report
// reads its own worker's record, and the busy cursor lasts until every worker has reported.
void MainFormTest::secondStartWhileWorkersRun() {
  ReportProbe probe(List(), Drives());
  std::vector<bool> busyAfterReport;
  const testing_support::RowsEnded busyAfterEach(
      form_->Core().Owner(), [&](int) { busyAfterReport.push_back(BusyCursor()); });
  testing_support::RowsEnded ended(form_->Core().Owner());

  // No event is handled between the two presses, so the first worker cannot have reported.
  form_->cmdexecute->click();
  form_->lstSelectBlockSize1->setCurrentIndex(3);  // 64 KB, were row 1 started again
  form_->chkDisk2->setChecked(true);
  form_->lstSelectBlockSize2->setCurrentIndex(1);  // 16 KB
  form_->cmdexecute->click();
  QCOMPARE(form_->Core().Owner().Outstanding(), 2);
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, kRunTimeoutMs);

  QStringList lines = Lines(List());
  QCOMPARE(lines.size(), 2 * kLinesPerReport);
  std::map<int, std::uintmax_t> sizeOf;
  for (int block = 0; block < 2; ++block) {
    const int number = BlockNumber(lines, block);
    sizeOf[number] = probe.atBlockStart[static_cast<std::size_t>(block)].at(
        "c/bench00" + std::to_string(number) + ".tmp");
  }
  QCOMPARE(sizeOf, (std::map<int, std::uintmax_t>{{1, 8192 * 128}, {2, 16384 * 128}}));
  QCOMPARE(busyAfterReport, (std::vector<bool>{true, false}));

  // Once both have reported, the next start runs both rows with their current settings.
  RunAndWait(2);
  lines = Lines(List());
  QCOMPARE(lines.size(), 4 * kLinesPerReport);
  for (int block = 2; block < 4; ++block) {
    const int number = BlockNumber(lines, block);
    QCOMPARE(probe.atBlockStart[static_cast<std::size_t>(block)].at(
                 "c/bench00" + std::to_string(number) + ".tmp"),
             number == 1 ? std::uintmax_t{65536} * 128 : std::uintmax_t{16384} * 128);
  }
  QTRY_COMPARE_WITH_TIMEOUT(probe.Files(), FileSizes{}, kRunTimeoutMs);  // removed off this thread
}

void MainFormTest::typedListText_data() {
  QTest::addColumn<bool>("blockList");
  QTest::addColumn<int>("chosen");  // the item chosen before the typing
  QTest::addColumn<QString>("typed");
  QTest::addColumn<qulonglong>("fileSize");
  QTest::addColumn<int>("used");  // the item the run used, which the list then shows
  QTest::newRow("block size: an item's text, spaces around")
      << true << 0 << " 64 " << qulonglong(65536 * 128) << 3;
  QTest::newRow("block size: no item's text, chosen item counts")
      << true << 1 << "100" << qulonglong(16384 * 128) << 1;
  QTest::newRow("block size: emptied, chosen item counts")
      << true << 2 << "" << qulonglong(32768 * 128) << 2;
  QTest::newRow("repeat: an item's text") << false << 0 << "256" << qulonglong(8192 * 256) << 1;
  QTest::newRow("repeat: emptied is the ninth, empty item")
      << false << 0 << "  " << qulonglong(8192) * 8192 << 8;
  QTest::newRow("repeat: no item's text, chosen item counts")
      << false << 1 << "abc" << qulonglong(8192 * 256) << 1;
  QTest::newRow("repeat: a number of no item") << false << 2 << "3000" << qulonglong(8192 * 512)
                                               << 2;
}

void MainFormTest::typedListText() {
  QFETCH(bool, blockList);
  QFETCH(int, chosen);
  QFETCH(QString, typed);
  QFETCH(qulonglong, fileSize);
  QFETCH(int, used);

  QComboBox* list = blockList ? form_->lstSelectBlockSize1 : form_->lstSelectRepeat1;
  list->setCurrentIndex(chosen);
  list->lineEdit()->setText(typed);  // as the user's typing leaves it
  ReportProbe probe(List(), Drives());
  RunAndWait(1);
  QCOMPARE(qulonglong(probe.atBlockStart.at(0).at("c/bench001.tmp")), fileSize);
  // Once the run has started the list shows what it used, not text that was ignored.
  QCOMPARE(list->currentIndex(), used);
  QCOMPARE(list->currentText(), list->itemText(used));
}

void MainFormTest::rowWithoutDrive_data() {
  QTest::addColumn<bool>("rowTwoOnD");
  QTest::newRow("only the row without drive: nothing starts") << false;
  QTest::newRow("the other rows run") << true;
}

// Started from a folder on no listed drive, the pickers have no drive; such a row is skipped.
void MainFormTest::rowWithoutDrive() {
  QFETCH(bool, rowTwoOnD);
  const TempDir elsewhere;
  fs::current_path(elsewhere.path());
  CreateWindow();
  fs::current_path(driveC_->path());
  QCOMPARE(form_->Disk1->currentIndex(), -1);
  QCOMPARE(form_->Disk1->Drive(), '\0');

  if (rowTwoOnD) {
    form_->chkDisk2->setChecked(true);
    form_->Disk2->SetDrive('d');
  }
  ReportProbe probe(List(), Drives());
  testing_support::RowsEnded ended(form_->Core().Owner());
  form_->cmdexecute->click();
  if (!rowTwoOnD) {
    QCOMPARE(form_->Core().Owner().Outstanding(), 0);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(ended.count(), 0);
    return;
  }
  QCOMPARE(form_->Core().Owner().Outstanding(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kRunTimeoutMs);
  QCOMPARE(ended.at(0), 2);
  QCOMPARE(List().count(), kLinesPerReport);
  QCOMPARE(probe.atBlockStart.at(0).at("d/bench002.tmp"), kDefaultFileSize);
}

void MainFormTest::rowOneSectorRounding_data() {
  QTest::addColumn<uint>("bytesPerSector");
  QTest::addColumn<qulonglong>("rowOneBlock");
  // Rows 1 and 2 both ask for 32 KB; only row 1 asks the drive.
  QTest::newRow("sector divides the block: unchanged") << 512u << qulonglong(32768);
  QTest::newRow("24 KB sectors: rounded down to one sector") << 24576u << qulonglong(24576);
  QTest::newRow("sector larger than the block: unchanged") << 65536u << qulonglong(32768);
}

void MainFormTest::rowOneSectorRounding() {
  QFETCH(uint, bytesPerSector);
  QFETCH(qulonglong, rowOneBlock);
  form_.reset();
  table_.reset();  // before the new table is installed: the old one's end restores the host's
  table_ = std::make_unique<ScopedDriveTable>(
      std::map<char, std::string>{{'c', driveC_->str()}, {'d', driveD_->str()}}, bytesPerSector);
  CreateWindow();
  for (QComboBox* list : {form_->lstSelectBlockSize1, form_->lstSelectBlockSize2}) {
    list->setCurrentIndex(2);
  }
  form_->chkDisk2->setChecked(true);
  ReportProbe probe(List(), Drives());
  RunAndWait(2);

  std::map<int, qulonglong> sizeOf;
  const QStringList lines = Lines(List());
  for (int block = 0; block < 2; ++block) {
    const int number = BlockNumber(lines, block);
    sizeOf[number] = probe.atBlockStart[static_cast<std::size_t>(block)].at(
        "c/bench00" + std::to_string(number) + ".tmp");
  }
  QCOMPARE(sizeOf, (std::map<int, qulonglong>{{1, rowOneBlock * 128}, {2, 32768ull * 128}}));
}

// A worker that gets no buffer shows its box from its own thread, adds no lines and still
// counts as ended, so the busy cursor does not stay.
void MainFormTest::workerWithoutBuffer() {
  AnsweredBoxes boxes;
  sys::SetIoBufferAllocationFailsForTesting(true);
  form_->chkDisk2->setChecked(true);
  RunAndWait(2);
  QCOMPARE(List().count(), 0);
  QCOMPARE(form_->Core().Owner().Outstanding(), 0);
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  const auto shown = boxes.shown();
  QCOMPARE(shown.size(), std::size_t{2});
  for (const auto& box : shown) {
    QCOMPARE(box.request.text, std::string("メモリの確保に失敗しました"));
    QCOMPARE(box.request.caption, std::string("メッセージ"));
    QCOMPARE(box.request.flags, sys::MB_OK);
    QCOMPARE(box.thread, std::this_thread::get_id());
  }

  // Neither row is held back at the next start.
  sys::SetIoBufferAllocationFailsForTesting(false);
  RunAndWait(2);
  QCOMPARE(List().count(), 2 * kLinesPerReport);
}

void MainFormTest::strayMessagesChangeNothing_data() {
  QTest::addColumn<uint>("message");
  QTest::addColumn<qulonglong>("number");
  QTest::newRow("report of a row that started nothing")
      << uint(engine::WM_BENCHEND) << qulonglong(1);
  QTest::newRow("report of row 0") << uint(engine::WM_BENCHEND) << qulonglong(0);
  QTest::newRow("report of row 5") << uint(engine::WM_BENCHEND) << qulonglong(5);
  QTest::newRow("worker without buffer, none running")
      << uint(engine::WM_BENCHABORTED) << qulonglong(2);
  QTest::newRow("stop of a row that started nothing")
      << uint(engine::WM_BENCHSTOPPED) << qulonglong(3);
  // Neither a worker's message nor any other the window knows: the default handling.
  QTest::newRow("a message the window does not know") << uint(sys::WM_APP + 499)
                                                      << qulonglong(1);
}

// Sent from another thread, as a worker would.
void MainFormTest::strayMessagesChangeNothing() {
  QFETCH(uint, message);
  QFETCH(qulonglong, number);
  testing_support::RowsEnded ended(form_->Core().Owner());
  std::atomic<sys::LRESULT> result{-1};
  std::thread sender([&] { result = sys::SendMessageA(form_->Handle(), message, number, 0); });
  QTRY_VERIFY(result.load() != -1);
  sender.join();
  QCOMPARE(result.load(), sys::LRESULT{0});
  QCOMPARE(List().count(), 0);
  QCOMPARE(ended.count(), 0);
  QCOMPARE(form_->Core().Owner().Outstanding(), 0);
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

KORVALO_APPLICATION_TEST_MAIN(MainFormTest)
#include "mainform_test.moc"
