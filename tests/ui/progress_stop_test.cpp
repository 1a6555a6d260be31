// The status strip of the main window: its place below the client area, the progress and time
// left it shows while workers run, how a run's end is told, and the stop button. Runs are real,
// on a drive table of temporary folders.
#include <sys/resource.h>

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "support/answered_boxes.h"
#include "support/run_spies.h"
#include "support/window_probes.h"
#include "support/application_test_main.h"
#include "main_window_setup.h"
#include "support/file_contents.h"
#include "support/file_size_limit.h"
#include "ui/mainform.h"
#include "wording/run_status_text.h"
#include "ui/queueform.h"
#include "ui/status_strip.h"

namespace {

using testing_support::BusyCursor;

namespace fs = std::filesystem;
using engine::WorkerPhase;
using testing_support::FileSizeLimit;
using testing_support::MainWindowSetup;
using testing_support::NamesIn;

constexpr int kTimeoutMs = MainWindowSetup::kRunTimeoutMs;
constexpr int kLinesPerReport = 15;

// List positions of the block-size and repeat lists.
constexpr int k8KB = 0;
constexpr int k1024KB = 7;
constexpr int k128Times = 0;
constexpr int k2048Times = 4;
constexpr int k4096Times = 5;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Rows of 4 GiB work files are stopped long before they fill a drive, but on a drive with less
// free the window first asks whether to start anyway: answered yes, or no one would.
class StartEvenWhereTheFilesDoNotFit {
 public:
  StartEvenWhereTheFilesDoNotFit()
      : boxes_(sys::IDYES, testing_support::AnsweredBoxes::Answering::QuestionsOnly) {}

 private:
  testing_support::AnsweredBoxes boxes_;
};

// Each row's states as the window showed them, at every tick and every worker's end.
class ProgressRecorder {
 public:
  explicit ProgressRecorder(TfrmMain& form)
      : form_(form),
        progress_(form.Core().Owner(),
                  [this](double fraction) {
                    fractions.push_back(fraction);
                    Record();
                  }),
        ended_(form.Core().Owner(), [this](int) { Record(); }) {}
  std::map<int, std::vector<wording::RowStatus>> rows;
  std::vector<double> fractions;

 private:
  void Record() {
    for (int number = 1; number <= 4; ++number) {
      if (const auto row = form_.RunStatus().Row(number)) rows[number].push_back(*row);
    }
  }
  TfrmMain& form_;
  testing_support::RunProgress progress_;
  testing_support::RowsEnded ended_;
};

}  // namespace

class ProgressStopTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void stripBelowTheClientArea();
  void stopButtonComesLastInTheTabOrder();
  void buttonsKeepTheirMargins();
  void longestTextsFitTheStrip();
  void oneFormForTheWholeRun();
  void theStateIsReadWholeBesideTheNote();
  void theStripsTextIsDrawnOnce();
  void sideWindowsStayAtHandDuringARun();
  void progressGoesForwardToTheEnd();
  void stopMidPhase();
  void stopKeepsReportsMadeBefore();
  void startThatStartsNothingIsSaid();

 private:
  TfrmMain& Form() { return setup_->form(); }
  ui::StatusStrip& Strip() { return *Form().RunStatusStrip(); }
  void SetRow(int number, int blockSize, int repeat, bool random);

  std::unique_ptr<MainWindowSetup> setup_;
};

void ProgressStopTest::init() { setup_ = std::make_unique<MainWindowSetup>(); }

void ProgressStopTest::cleanup() {
  setup_.reset();
  toolkit::Application::Instance()->SetScreenCursor(toolkit::Cursor::Default);
}

void ProgressStopTest::SetRow(int number, int blockSize, int repeat, bool random) {
  const QString n = QString::number(number);
  Form().findChild<QCheckBox*>("chkDisk" + n)->setChecked(true);
  Form().findChild<QComboBox*>("lstSelectBlockSize" + n)->setCurrentIndex(blockSize);
  Form().findChild<QComboBox*>("lstSelectRepeat" + n)->setCurrentIndex(repeat);
  Form().findChild<QCheckBox*>("chkRandomAccess" + n)->setChecked(random);
}

// The strip lies below the 601 x 388 client area in every state, so a run never moves or resizes
// anything; idle, the run's owner keeps no ticker running (once its work files' removals, which it
// looks after, are done) and the stop button is off.
void ProgressStopTest::stripBelowTheClientArea() {
  QWidget* client = Form().centralWidget();
  const QRect clientArea = client->geometry();
  const QSize window = Form().size();
  QCOMPARE(clientArea.size(), QSize(601, 388));
  QCOMPARE(clientArea.top(), Form().menuBar()->geometry().bottom() + 1);
  QCOMPARE(Strip().geometry(),
           QRect(0, clientArea.bottom() + 1, 601, ui::StatusStrip::kHeight));
  QCOMPARE(window.height(), Form().menuBar()->height() + 388 + ui::StatusStrip::kHeight);
  QVERIFY(Strip().isVisible());

  const auto idle = [this] {
    QTRY_VERIFY_WITH_TIMEOUT(!Form().Core().Owner().Ticking(), kTimeoutMs);
    QVERIFY(!Strip().StopButton()->isEnabled());
  };
  idle();
  testing_support::RunsEnded ended(Form().Core().Owner());
  testing_support::RunsBegan started(Form().Core().Owner());
  Form().cmdexecute->click();
  QCOMPARE(started.count(), 1);
  QVERIFY(Form().Core().Owner().Ticking());
  QVERIFY(Strip().StopButton()->isEnabled());
  QCOMPARE(Form().size(), window);
  QCOMPARE(client->geometry(), clientArea);
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);
  idle();
  QCOMPARE(Form().size(), window);
  QCOMPARE(ended.at(0).reports, 1);     // reports
  QCOMPARE(ended.at(0).stopped, false);  // stopped
  const QString text = Strip().findChild<QLabel*>("lblRunStatus")->text();
  QVERIFY2(text.startsWith(QString::fromUtf8("終了しました（所要時間 ")), qPrintable(text));
}

void ProgressStopTest::stopButtonComesLastInTheTabOrder() {
  QPushButton* stop = Strip().StopButton();
  QCOMPARE(stop->text(), QString::fromUtf8("中止"));
  QVERIFY(stop->focusPolicy() & Qt::TabFocus);
  // Right after the last control of the window, and before the chain comes round again.
  QWidget* widget = Form().chkRandomAccess4->nextInFocusChain();
  while (widget != stop && widget != Form().cmdexecute && !(widget->focusPolicy() & Qt::TabFocus)) {
    widget = widget->nextInFocusChain();
  }
  QCOMPARE(widget, static_cast<QWidget*>(stop));
}

// The strip's buttons are not pressed into the window's corner: they keep from its right edge the
// margin the start button keeps from its left edge, in the middle of the strip's height.
void ProgressStopTest::buttonsKeepTheirMargins() {
  for (const bool running : {false, true}) {
    Strip().SetRunning(running);
    QTest::qWait(1);  // the strip lays out again
    const QRect stop = Strip().StopButton()->geometry();
    QCOMPARE(Strip().width() - 1 - stop.right(), Form().cmdexecute->x());
    QVERIFY2(std::abs(stop.top() - (Strip().height() - 1 - stop.bottom())) <= 1,
             qPrintable(QStringLiteral("%1 above, %2 below")
                            .arg(stop.top())
                            .arg(Strip().height() - 1 - stop.bottom())));
    QVERIFY(stop.top() >= 3);
    if (!running) {
      const QRect history = Strip().HistoryButton()->geometry();
      QCOMPARE(history.top(), stop.top());
      QCOMPARE(history.height(), stop.height());
      QVERIFY(history.right() < stop.left());
    }
  }
  Strip().SetRunning(false);
}

// The widest texts the strip can show are read whole, beside the stop button: four rows in
// random phases take the shorter form, in which rows of one phase share its name.
void ProgressStopTest::longestTextsFitTheStrip() {
  const auto rows = [](WorkerPhase a, WorkerPhase b, WorkerPhase c, WorkerPhase d) {
    return std::vector<wording::RowStatus>{{1, a, 100}, {2, b, 100}, {3, c, 100}, {4, d, 100}};
  };
  const std::vector<wording::RowStatus> cases[] = {
      rows(WorkerPhase::RandomWrite, WorkerPhase::RandomWrite, WorkerPhase::RandomWrite,
           WorkerPhase::RandomWrite),
      rows(WorkerPhase::RandomRead, WorkerPhase::RandomWrite, WorkerPhase::Read,
           WorkerPhase::Write),
      rows(WorkerPhase::Write, WorkerPhase::Write, WorkerPhase::Read, WorkerPhase::Read),
  };
  // Each with whether rows run while it shows: the history button gives its room to the progress.
  std::vector<std::pair<std::vector<std::string>, bool>> texts;
  for (const std::vector<wording::RowStatus>& running : cases) {
    for (const double left : {20 * 3600.0 + 55 * 60, 9 * 60 + 50.0}) {  // 約20時間55分, 約9分50秒
      texts.push_back({{wording::RunningText(running, left), wording::GroupedRunningText(running, left),
                        wording::CompactRunningText(running, left)},
                       true});
    }
  }
  texts.push_back({{wording::EndedText(99 * 3600000 + 59 * 60000 + 59000, {1, 2, 3, 4})}, false});
  texts.push_back({{wording::NothingStartedText()}, true});

  auto* label = Strip().findChild<QLabel*>("lblRunStatus");
  for (const auto& [candidates, running] : texts) {
    Strip().SetRunning(running);
    QTest::qWait(1);  // the strip lays out again
    if (running) Strip().ChooseForm(candidates);
    Strip().ShowStatus(candidates);
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + label->indent();
    QVERIFY2(needed <= label->contentsRect().width(),
             qPrintable(label->text() + " needs " + QString::number(needed) + ", has " +
                        QString::number(label->contentsRect().width())));
    QVERIFY(label->geometry().right() < Strip().StopButton()->geometry().left());
    Strip().SetRunning(false);
  }
  // Where the row-by-row form fits however the rows go on, it is the one shown.
  const std::vector<wording::RowStatus> two = {{1, WorkerPhase::Write, 5}, {2, WorkerPhase::Read, 60}};
  Strip().SetRunning(true);
  Strip().ChooseForm(wording::WidestRunningTexts(two));
  Strip().ShowStatus({wording::RunningText(two, 100.0), wording::GroupedRunningText(two, 100.0)});
  QCOMPARE(label->text(), Utf8(wording::RunningText(two, 100.0)));
  Strip().SetRunning(false);
}

// The progress keeps one form for a whole run, chosen at its start from the widest its rows can
// make it: four random rows, whose row-by-row form fits early on but not at its widest, are
// shown grouped from the first look to the last, not switching as the texts' widths change.
void ProgressStopTest::oneFormForTheWholeRun() {
  const auto rows = [](WorkerPhase a, WorkerPhase b, WorkerPhase c, WorkerPhase d, int percent) {
    return std::vector<wording::RowStatus>{{1, a, percent, false, true},
                                           {2, b, percent, false, true},
                                           {3, c, percent, false, true},
                                           {4, d, percent, false, true}};
  };
  const std::vector<std::vector<wording::RowStatus>> looks = {
      rows(WorkerPhase::Write, WorkerPhase::Write, WorkerPhase::Write, WorkerPhase::Write, 1),
      rows(WorkerPhase::RandomWrite, WorkerPhase::RandomRead, WorkerPhase::RandomWrite,
           WorkerPhase::Read, 99),
      rows(WorkerPhase::Read, WorkerPhase::Read, WorkerPhase::Read, WorkerPhase::Read, 5),
  };
  auto* label = Strip().findChild<QLabel*>("lblRunStatus");
  Strip().SetRunning(true);
  Strip().ChooseForm(wording::WidestRunningTexts(looks.front()));
  const std::size_t chosen = Strip().Form();
  QVERIFY(chosen > 0);
  // The first look's row-by-row text would fit; the widest would not.
  const QString early = Utf8(wording::RunningText(looks.front(), 30.0));
  QVERIFY(label->fontMetrics().horizontalAdvance(early) + label->indent() <=
          label->contentsRect().width());
  for (const auto& look : looks) {
    const std::vector<std::string> forms = {wording::RunningText(look, 30.0),
                                            wording::GroupedRunningText(look, 30.0),
                                            wording::CompactRunningText(look, 30.0)};
    Strip().ShowStatus(forms);
    QCOMPARE(label->text(), Utf8(forms[chosen]));
  }
  // Rows added to the run never bring a longer form back; the next run chooses afresh.
  Strip().ChooseForm(wording::WidestRunningTexts({{1, WorkerPhase::Write, 0}}));
  QCOMPARE(Strip().Form(), chosen);
  Strip().SetRunning(false);
  QCOMPARE(Strip().Form(), std::size_t{0});

  // A real run of four rows keeps the form it started with at every look while it runs (its end
  // has the window forget it before the later listeners hear of it).
  for (int number = 1; number <= 4; ++number) SetRow(number, k8KB, 6, number % 2 == 0);
  std::set<std::size_t> forms;
  const testing_support::RunProgress progress(Form().Core().Owner(), [this, &forms](double) {
    if (Form().RunStatus().Running()) forms.insert(Strip().Form());
  });
  testing_support::RunsEnded ended(Form().Core().Owner());
  Form().cmdexecute->click();
  forms.insert(Strip().Form());
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);
  QCOMPARE(forms.size(), std::size_t{1});
}

// The state's text comes first: a history note beside it has the room the text leaves, cut, its
// whole text in its tooltip, and goes where too little is left; the text is never cut for it.
void ProgressStopTest::theStateIsReadWholeBesideTheNote() {
  auto* label = Strip().findChild<QLabel*>("lblRunStatus");
  auto* note = Strip().findChild<QLabel*>("lblHistoryNote");
  const std::string longNote =
      "1: 前回比 書込 +3.2 % 読込 -1.5 %　2: 前回比 書込 +0.4 % 読込 +12.9 %　3: 前回比 書込 -8.8 %";
  const std::string ended = wording::EndedText(8100, {2, 4});
  Strip().ShowHistoryNote(longNote);
  QTest::qWait(1);  // the strip lays out again, as between the history's answer and the run's end
  Strip().ShowStatus({ended});
  QTest::qWait(1);
  QCOMPARE(label->text(), Utf8(ended));
  QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) + label->indent() <=
          label->contentsRect().width());
  QVERIFY(note->isVisible());
  QVERIFY(note->text().endsWith(QString::fromUtf8("…")));
  QVERIFY(label->geometry().right() < note->geometry().left());
  QVERIFY(note->geometry().right() < Strip().QueueButton()->geometry().left());
  QVERIFY2(note->toolTip().contains(Utf8(longNote)), qPrintable(note->toolTip()));
  // A state that needs nearly all the room: the note goes, the state stays whole.
  const std::string stopped = wording::EndedText(99 * 3600000 + 59 * 60000 + 59000, {1, 2, 3, 4});
  Strip().ShowStatus({stopped});
  QCOMPARE(label->text(), Utf8(stopped));
  QVERIFY(!note->isVisible());
  // And back.
  Strip().ShowStatus({ended});
  QVERIFY(note->isVisible());
  Strip().ShowHistoryNote("");
  QVERIFY(!note->isVisible());
}

// Counts the paints a widget gets.
class Paints final : public QObject {
 public:
  explicit Paints(QWidget& widget) { widget.installEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// The strip's text is drawn once as the window first shows, and once for each new text: its
// label keeps its text in a document (it takes the focus), which, laid out by the label's paint,
// would ask for a second.
void ProgressStopTest::theStripsTextIsDrawnOnce() {
  setup_.reset();
  const testing_support::TempDir drive;
  const testing_support::ScopedDriveTable table(
      std::map<char, std::string>{{'c', drive.str()}});
  const testing_support::ConnectedWindow window = testing_support::ConnectedWindow::Create();
  ui::StatusStrip& strip = *window->RunStatusStrip();
  auto* label = strip.findChild<QLabel*>("lblRunStatus");
  Paints paints(*label);
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  QTest::qWait(300);
  QCOMPARE(paints.count, 1);
  paints.count = 0;
  strip.ShowStatus({wording::EndedText(8100, {})});
  QTest::qWait(300);
  QCOMPARE(paints.count, 1);
}

// While rows run, the history and deep-queue windows open from the strip as ever: opening one
// starts nothing.
void ProgressStopTest::sideWindowsStayAtHandDuringARun() {
  StartEvenWhereTheFilesDoNotFit yes;
  SetRow(1, k1024KB, k4096Times, false);
  Form().cmdexecute->click();
  QVERIFY(Form().Core().Owner().Outstanding() > 0);
  QVERIFY(Strip().HistoryButton()->isVisible());
  QVERIFY(Strip().QueueButton()->isVisible());
  QTest::mouseClick(Strip().QueueButton(), Qt::LeftButton);
  QVERIFY(Form().QueueWindow() != nullptr && Form().QueueWindow()->isVisible());
  QVERIFY(!Form().Core().Session().Running());
  Form().QueueWindow()->close();
  Form().cmdStopClick();
}

// Four rows, two with random access: each row's phase and percentage only go forward, and every
// row reaches 100 % in its last phase; the run's fraction goes forward too.
void ProgressStopTest::progressGoesForwardToTheEnd() {
  SetRow(1, k8KB, 7, true);        // 8 KB x 16384, random
  SetRow(2, 2, k2048Times, false);  // 32 KB x 2048
  SetRow(3, k8KB, 6, true);         // 8 KB x 8192, random
  SetRow(4, 3, 5, false);           // 64 KB x 4096
  ProgressRecorder recorder(Form());
  testing_support::RunsEnded ended(Form().Core().Owner());
  Form().cmdexecute->click();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);
  QCOMPARE(ended.at(0).reports, 4);

  for (int number = 1; number <= 4; ++number) {
    const std::vector<wording::RowStatus>& seen = recorder.rows[number];
    QVERIFY2(!seen.empty(), qPrintable(QString::number(number)));
    for (std::size_t i = 1; i < seen.size(); ++i) {
      QVERIFY2(seen[i].phase >= seen[i - 1].phase, qPrintable(QString::number(number)));
      QVERIFY2(seen[i].percent >= seen[i - 1].percent, qPrintable(QString::number(number)));
    }
    QCOMPARE(seen.back().percent, 100);
    QVERIFY(seen.back().phase >= (number % 2 == 1 ? WorkerPhase::RandomRead : WorkerPhase::Read));
  }
  for (std::size_t i = 1; i < recorder.fractions.size(); ++i) {
    QVERIFY(recorder.fractions[i] >= recorder.fractions[i - 1]);
  }
  QCOMPARE(recorder.fractions.back(), 1.0);
}

// Stop four rows in the middle of their first phase: no work file stays, no line is added, the
// normal cursor returns, the strip names the stopped rows, and the next run reports normally.
void ProgressStopTest::stopMidPhase() {
  // A stop that failed to stop cannot fill the disk before the test gives up. Kept well above
  // what a row writes before the stop lands: past it, failing writes would rush through the phase.
  const FileSizeLimit limit(rlim_t{1} << 30);
  const StartEvenWhereTheFilesDoNotFit anyDrive;
  for (int number = 1; number <= 4; ++number) SetRow(number, k1024KB, k4096Times, false);
  ProgressRecorder recorder(Form());
  testing_support::RunsEnded ended(Form().Core().Owner());
  testing_support::RowsEnded workers(Form().Core().Owner());
  Form().cmdexecute->click();
  // Every row has begun writing, as the run's owner saw at its last tick: the stop lands inside
  // a phase of 4096 transfers each.
  QVERIFY(QTest::qWaitFor(
      [this] {
        for (int number = 1; number <= 4; ++number) {
          const auto row = Form().RunStatus().Row(number);
          if (!row || row->phase != WorkerPhase::Write) return false;
        }
        return true;
      },
      kTimeoutMs));
  QVERIFY(BusyCursor());
  QTest::mouseClick(Strip().StopButton(), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);

  QCOMPARE(workers.count(), 4);
  QCOMPARE(Form().Core().Owner().Outstanding(), 0);
  QCOMPARE(Form().ResultBox->count(), 0);
  QVERIFY(!BusyCursor());
  // Removed off the GUI thread, a moment after.
  QTRY_COMPARE_WITH_TIMEOUT(NamesIn(setup_->drive().path()), std::vector<std::string>{},
                            kTimeoutMs);
  QCOMPARE(ended.at(0).reports, 0);
  QCOMPARE(ended.at(0).stopped, true);
  for (int number = 1; number <= 4; ++number) {
    // Stopped within its write phase, the first half of its transfers.
    QVERIFY(recorder.rows[number].back().percent < 50);
  }
  const QString text = Strip().findChild<QLabel*>("lblRunStatus")->text();
  QVERIFY2(text.startsWith(QString::fromUtf8("1, 2, 3, 4番目を中止しました（所要時間 ")),
           qPrintable(text));
  QTRY_VERIFY_WITH_TIMEOUT(!Form().Core().Owner().Ticking(), kTimeoutMs);
  QVERIFY(!Strip().StopButton()->isEnabled());

  // The next run goes as usual.
  for (int number = 1; number <= 4; ++number) SetRow(number, k8KB, k128Times, false);
  Form().cmdexecute->click();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, kTimeoutMs);
  QCOMPARE(Form().ResultBox->count(), 4 * kLinesPerReport);
  QCOMPARE(ended.at(1).reports, 4);
  QCOMPARE(ended.at(1).stopped, false);
  // Removed off the GUI thread, a moment after.
  QTRY_COMPARE_WITH_TIMEOUT(NamesIn(setup_->drive().path()), std::vector<std::string>{},
                            kTimeoutMs);
  QVERIFY(!BusyCursor());
}

// A row that reported before the stop keeps its lines; only the others are stopped.
void ProgressStopTest::stopKeepsReportsMadeBefore() {
  const FileSizeLimit limit(rlim_t{1} << 30);
  const StartEvenWhereTheFilesDoNotFit anyDrive;
  SetRow(1, k8KB, k128Times, false);
  for (int number = 2; number <= 4; ++number) SetRow(number, k1024KB, k4096Times, false);
  testing_support::RunsEnded ended(Form().Core().Owner());
  testing_support::RowsEnded workers(Form().Core().Owner());
  Form().cmdexecute->click();
  QTRY_COMPARE_WITH_TIMEOUT(workers.count(), 1, kTimeoutMs);
  QCOMPARE(workers.at(0), 1);
  QVERIFY(BusyCursor());
  // From the keyboard: the button takes the focus and the space bar presses it.
  Strip().StopButton()->setFocus();
  QTest::keyClick(Strip().StopButton(), Qt::Key_Space);
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);

  QCOMPARE(Form().ResultBox->count(), kLinesPerReport);
  QCOMPARE(Form().ResultBox->item(1)->text(),
           QString::fromUtf8("1番目のベンチ終了。結果を出力します。"));
  QCOMPARE(ended.at(0).reports, 1);
  QCOMPARE(ended.at(0).stopped, true);
  // Removed off the GUI thread, a moment after.
  QTRY_COMPARE_WITH_TIMEOUT(NamesIn(setup_->drive().path()), std::vector<std::string>{},
                            kTimeoutMs);
  const QString text = Strip().findChild<QLabel*>("lblRunStatus")->text();
  QVERIFY2(text.startsWith(QString::fromUtf8("2, 3, 4番目を中止しました")), qPrintable(text));
  QVERIFY(!BusyCursor());
}

// Start pressed again while the only checked row still runs: nothing starts, and the strip says
// so instead of staying silent.
void ProgressStopTest::startThatStartsNothingIsSaid() {
  const FileSizeLimit limit(rlim_t{1} << 30);
  const StartEvenWhereTheFilesDoNotFit anyDrive;
  SetRow(1, k1024KB, k4096Times, false);
  testing_support::RunsBegan started(Form().Core().Owner());
  testing_support::RunsEnded ended(Form().Core().Owner());
  Form().cmdexecute->click();
  Form().cmdexecute->click();
  QCOMPARE(started.count(), 1);
  QCOMPARE(Form().Core().Owner().Outstanding(), 1);
  QCOMPARE(Strip().findChild<QLabel*>("lblRunStatus")->text(), Utf8(wording::NothingStartedText()));
  Form().cmdStopClick();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);
}

KORVALO_APPLICATION_TEST_MAIN(ProgressStopTest)
#include "progress_stop_test.moc"
