// The menu bar: its items in their places, the commands that click the window's buttons, the
// commands that end the program, and the cursor around the About dialog.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "support/run_spies.h"
#include "support/answered_file_dialogs.h"
#include "support/application_test_main.h"
#include "main_window_setup.h"
#include "system/ticks.h"
#include "ui/aboutform.h"
#include "ui/mainform.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AnsweredFileDialogs;
using testing_support::MainWindowSetup;

// Each finished row appends this many lines to the result list, so one row gives 15 lines and the
// two rows of startCommandFollowsTheRowRules give 30.
constexpr int kLinesPerReport = 15;

// A clock that holds every worker at its first reading until released, so a run is certain to
// be going on for as long as a test needs.
class HeldClock final : public sys::ClockSource {
 public:
  // Registering in the constructor means the clock must exist before a run starts, or the workers
  // read the real clock and are not held.
  HeldClock() { sys::SetClockSourceForTesting(this); }
  ~HeldClock() override {
    // Releasing before unregistering wakes any worker still blocked in TickCount, so none waits on
    // a mutex that is about to be destroyed.
    Release();
    sys::SetClockSourceForTesting(nullptr);
  }
  HeldClock(const HeldClock&) = delete;
  HeldClock& operator=(const HeldClock&) = delete;

  // held_ only ever goes from true to false, so calling Release again, as cleanup and the tests
  // both do, changes nothing.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // Every caller blocks here until Release and then gets the fixed 1000; once released, no later
  // reading blocks.
  sys::DWORD TickCount() override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !held_; });
    return 1000;
  }
  std::int64_t CalendarSeconds() override { return 1700000000; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  // Starts true, so the clock holds from the moment it is built.
  bool held_ = true;
};

enum class Shape { Normal, Busy };

// With no override cursor set the shape counts as Normal; only an override that is the wait cursor
// counts as Busy.
Shape CursorShape() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor ? Shape::Busy : Shape::Normal;
}

}  // namespace

// Lets Shape be a column type in aboutCursor_data and be read back with QFETCH.
Q_DECLARE_METATYPE(Shape)

class MenusTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void items_data();
  void items();
  void menusHoldOnlyTheirItems();
  void saveCommandClicksTheSaveButton();
  void startCommandClicksTheStartButton();
  void startCommandFollowsTheRowRules();
  void endingCommands_data();
  void endingCommands();
  void aboutCursor_data();
  void aboutCursor();

 private:
  // Valid only between init and cleanup, while window_ holds a window.
  TfrmMain& Form() { return window_->form(); }

  std::unique_ptr<HeldClock> clock_;  // outlives the window, whose workers may read it
  std::unique_ptr<MainWindowSetup> window_;
  std::unique_ptr<TfrmAbout> about_;
};

// Each test gets a fresh window, and the About dialog is parented to its form.
void MenusTest::init() {
  window_ = std::make_unique<MainWindowSetup>();
  about_ = std::make_unique<TfrmAbout>(&Form());
  // The global is set so that the form's About command opens this dialog.
  frmAbout = about_.get();
}

void MenusTest::cleanup() {
  // The global is cleared before the dialog it points to is destroyed.
  frmAbout = nullptr;
  about_.reset();
  // Workers still held in TickCount are let go before the window that owns them is torn down.
  if (clock_) clock_->Release();
  window_.reset();
  clock_.reset();
  // Resets the screen cursor so that a busy cursor left by a failed test does not carry into the
  // next test.
  toolkit::Application::Instance()->SetScreenCursor(toolkit::Cursor::Default);
}

void MenusTest::items_data() {
  QTest::addColumn<QString>("parentName");  // MainMenu1 for the bar's own items
  QTest::addColumn<int>("position");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("submenu");

  // clang-format off
  QTest::newRow("mnuFile")       << "MainMenu1" << 0 << QString::fromUtf8("ファイル(&F)")         << true;
  QTest::newRow("mnuSaveResult") << "mnuFile"   << 0 << QString::fromUtf8("結果を保存(&S)")       << false;
  // N1 has an empty caption; items() expects it to be the only separator.
  QTest::newRow("N1")            << "mnuFile"   << 1 << QString()                                 << false;
  QTest::newRow("Exit1")         << "mnuFile"   << 2 << QString::fromUtf8("終了(&X)")             << false;
  QTest::newRow("mnuBeginBench") << "MainMenu1" << 1 << QString::fromUtf8("ベンチマーク開始(&S)") << false;
  QTest::newRow("Help1")         << "MainMenu1" << 2 << QString::fromUtf8("ヘルプ(&H)")           << true;
  QTest::newRow("About1")        << "Help1"     << 0 << QString::fromUtf8("バージョン情報(&I)")   << false;
  // clang-format on
}

void MenusTest::items() {
  QFETCH(QString, parentName);
  QFETCH(int, position);
  QFETCH(QString, caption);
  QFETCH(bool, submenu);

  // The row's data tag also serves as the object name that is looked up.
  const QString name = QString::fromLatin1(QTest::currentDataTag());
  QWidget* parent = Form().findChild<QWidget*>(parentName);
  QVERIFY(parent != nullptr);
  QAction* item = nullptr;
  // A submenu is checked through its menuAction, so its position is found in the parent's action
  // list in the same way as a plain item's.
  if (submenu) {
    auto* menu = Form().findChild<QMenu*>(name);
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->title(), caption);
    item = menu->menuAction();
  } else {
    item = Form().findChild<QAction*>(name);
    QVERIFY(item != nullptr);
    QCOMPARE(item->menu(), nullptr);
    QCOMPARE(item->text(), caption);
  }
  QCOMPARE(item->isSeparator(), name == QStringLiteral("N1"));
  QVERIFY(item->isEnabled());
  // indexOf gives -1 when the item is not among the parent's actions, so an item placed under the
  // wrong parent fails here.
  QCOMPARE(parent->actions().indexOf(item), position);
  QCOMPARE(Form().menuBar(), Form().MainMenu1);
}

void MenusTest::menusHoldOnlyTheirItems() {
  // Lists each entry by its submenu's object name when it has a submenu, else by the action's own
  // name; comparing whole lists also rejects any extra entry.
  const auto names = [](const QWidget* widget) {
    QStringList list;
    for (const QAction* action : widget->actions()) {
      list.append(action->menu() != nullptr ? action->menu()->objectName() : action->objectName());
    }
    return list;
  };
  QCOMPARE(names(Form().MainMenu1), (QStringList{"mnuFile", "mnuBeginBench", "Help1"}));
  QCOMPARE(names(Form().mnuFile), (QStringList{"mnuSaveResult", "N1", "Exit1"}));
  QCOMPARE(names(Form().Help1), QStringList{"About1"});
}

void MenusTest::saveCommandClicksTheSaveButton() {
  const fs::path file = window_->drive() / "saved.txt";
  Form().AppendLines({QStringLiteral("line")});
  QSignalSpy clicked(Form().cmdSaveFile, &QPushButton::clicked);
  // The dialogs answer with this path, so the save goes to the test drive without a user.
  const AnsweredFileDialogs dialogs(QString::fromStdString(file.string()));
  Form().mnuSaveResult->trigger();
  QCOMPARE(clicked.count(), 1);
  // Exactly one dialog must have been offered, which shows that the single click went through the
  // save button's path.
  QCOMPARE(dialogs.offered().size(), 1);
  QVERIFY(fs::exists(file));
}

void MenusTest::startCommandClicksTheStartButton() {
  // The clock is held before triggering, so the row is still outstanding and the cursor still busy
  // when they are checked.
  clock_ = std::make_unique<HeldClock>();
  QSignalSpy clicked(Form().cmdexecute, &QPushButton::clicked);
  testing_support::RowsEnded ended(Form().Core().Owner());
  Form().mnuBeginBench->trigger();
  QCOMPARE(clicked.count(), 1);
  QCOMPARE(Form().Core().Owner().Outstanding(), 1);
  QCOMPARE(CursorShape(), Shape::Busy);

  clock_->Release();
  // The report is written only after the clock is released and the row ends.
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, MainWindowSetup::kRunTimeoutMs);
  QCOMPARE(Form().ResultBox->count(), kLinesPerReport);
  QCOMPARE(CursorShape(), Shape::Normal);
}

// Only checked rows start, and a row whose worker has not reported is not started again.
void MenusTest::startCommandFollowsTheRowRules() {
  clock_ = std::make_unique<HeldClock>();
  // Rows 1, 2 and 4 are set so that only rows 2 and 4 start, and their work files are numbered
  // after them.
  Form().chkDisk1->setChecked(false);
  Form().chkDisk2->setChecked(true);
  Form().chkDisk4->setChecked(true);
  testing_support::RowsEnded ended(Form().Core().Owner());
  Form().mnuBeginBench->trigger();
  // A second trigger while the clock holds both workers must not restart them, so Outstanding
  // stays 2 rather than 4.
  Form().mnuBeginBench->trigger();
  QCOMPARE(Form().Core().Owner().Outstanding(), 2);
  const std::vector<std::string> expected = {"c:\\bench002.tmp", "c:\\bench004.tmp"};
  QCOMPARE(Form().Core().Owner().OutstandingWorkFiles(), expected);

  clock_->Release();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, MainWindowSetup::kRunTimeoutMs);
  QCOMPARE(Form().ResultBox->count(), 2 * kLinesPerReport);
}

void MenusTest::endingCommands_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<bool>("otherWindowOpen");
  QTest::newRow("menu Exit1") << "Exit1" << false;
  QTest::newRow("button cmdClose") << "cmdClose" << false;
  QTest::newRow("close box") << "close box" << false;
  // A worker's message box may be open without an owner; it must not keep the program alive.
  QTest::newRow("close box, another window open") << "close box" << true;
}

// Each ends the application's message loop without asking anything. (With workers running the
// process ends as well; that is tried in a process of its own.)
void MenusTest::endingCommands() {
  QFETCH(QString, command);
  QFETCH(bool, otherWindowOpen);
  // A plain top-level widget; it is shown only in the last row.
  QWidget other;
  if (otherWindowOpen) other.show();
  // Posted with zero delay, so it runs inside the exec() below rather than before the loop exists.
  QTimer::singleShot(0, &Form(), [this, command] {
    if (command == QStringLiteral("Exit1")) {
      Form().Exit1->trigger();
    } else if (command == QStringLiteral("cmdClose")) {
      Form().cmdClose->click();
    } else {
      Form().close();
    }
  });
  // Only if the command did not end the loop; the test then fails on the exit code.
  QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });
  // exec returns 0 only when the command quits the loop; the 30-second fallback makes it return 1.
  QCOMPARE(QCoreApplication::exec(), 0);
  QVERIFY(!Form().isVisible());
}

void MenusTest::aboutCursor_data() {
  QTest::addColumn<bool>("run");
  QTest::addColumn<bool>("reportWhileOpen");
  QTest::addColumn<Shape>("before");
  QTest::addColumn<Shape>("after");
  QTest::newRow("no run") << false << false << Shape::Normal << Shape::Normal;
  QTest::newRow("run still going when it closes") << true << false << Shape::Busy << Shape::Busy;
  QTest::newRow("last report came while it was open")
      << true << true << Shape::Busy << Shape::Normal;
}

// While the About dialog is open the cursor is the normal one; when it closes, the busy cursor
// comes back only while reports are still to come.
void MenusTest::aboutCursor() {
  QFETCH(bool, run);
  QFETCH(bool, reportWhileOpen);
  QFETCH(Shape, before);
  QFETCH(Shape, after);

  clock_ = std::make_unique<HeldClock>();
  testing_support::RowsEnded ended(Form().Core().Owner());
  // When a run is started it stays outstanding under the held clock, so "before" is Busy for those
  // rows.
  if (run) Form().cmdexecute->click();
  QCOMPARE(CursorShape(), before);

  std::optional<Shape> whileOpen;
  bool reported = false;
  // Posted to run once the About dialog is up; whileOpen stays empty if it fires while the dialog
  // is hidden, and the compare below then fails.
  QTimer::singleShot(0, about_.get(), [&] {
    if (!about_->isVisible()) return;
    whileOpen = CursorShape();
    if (reportWhileOpen) {
      // Releasing here lets the held run end while the dialog is still open, which is the "last
      // report came while it was open" case.
      clock_->Release();
      reported =
          QTest::qWaitFor([&] { return ended.count() == 1; }, MainWindowSetup::kRunTimeoutMs);
    }
    about_->OKButton->click();
  });
  // The checks below expect this call to return only after the queued OK click has closed the
  // dialog.
  Form().About1->trigger();

  QVERIFY(!about_->isVisible());
  QCOMPARE(whileOpen, std::optional<Shape>(Shape::Normal));
  QCOMPARE(reported, reportWhileOpen);
  // Only the row whose run was never released sees Busy again after the dialog closes.
  QCOMPARE(CursorShape(), after);

  // Released in every row, so no worker is left held when the test ends.
  clock_->Release();
  QTRY_COMPARE_WITH_TIMEOUT(Form().Core().Owner().Outstanding(), 0, MainWindowSetup::kRunTimeoutMs);
  QCOMPARE(CursorShape(), Shape::Normal);
}

KORVALO_APPLICATION_TEST_MAIN(MenusTest)
#include "menus_test.moc"
