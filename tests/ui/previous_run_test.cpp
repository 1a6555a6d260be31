// A row's previous run in the history, through the main window and its recorder: a program
// started again prices its first estimate of the time left with it, and a row that measured
// nothing is neither recorded nor ever the run a later one is compared with.
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "connected_views.h"
#include "engine/bench_result.h"
#include "engine/phase_plan.h"
#include "history/history_reader.h"
#include "history/history_record.h"
#include "history/record_line.h"
#include "main_window_setup.h"
#include "support/application_test_main.h"
#include "support/test_doubles.h"
#include "ui/mainform.h"
#include "ui/run_history.h"
#include "ui/status_strip.h"
#include "wording/report_lines.h"

namespace {

using testing_support::MainWindowSetup;

constexpr int kLines = wording::kReportLineCount;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Holds the window's workers at their first tick reading (the start of their first timed phase,
// before any transfer) until released; on destruction releases them and waits for the window's
// run to end, so no worker reads the clock after it is gone.
class HeldWorkers {
 public:
  // Each of `rows` workers is held at its first reading: a held worker reads nothing more.
  explicit HeldWorkers(TfrmMain& form, int rows = 1)
      : form_(form), clock_([this, rows](int reading) {
          if (reading > rows) return;
          std::unique_lock lock(mutex_);
          held_ = reading == rows;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
        }) {}
  ~HeldWorkers() {
    Release();
    static_cast<void>(QTest::qWaitFor([this] { return form_.Core().Owner().Outstanding() == 0; },
                                      MainWindowSetup::kRunTimeoutMs));
  }
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;

  bool Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  TfrmMain& form_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  testing_support::WatchingClock clock_;
};

}  // namespace

class PreviousRunTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void aProgramStartedAgainPricesItsFirstEstimateWithThePreviousRun();
  void identicalRowsArePricedByTheirEarlierRowsSideBySide();
  void aRowThatMeasuredNothingIsNeitherRecordedNorComparedWith();

 private:
  TfrmMain& Form() { return setup_->form(); }
  QListWidget& List() { return *Form().ResultBox; }
  void Attach();
  // Runs row 1 (8 KB x 128) and waits until its worker has ended.
  void Run();

  std::unique_ptr<testing_support::TempDir> data_;
  std::unique_ptr<MainWindowSetup> setup_;
  testing_support::ConnectedHistory history_;
  std::string path_;
};

void PreviousRunTest::init() {
  data_ = std::make_unique<testing_support::TempDir>();
  setup_ = std::make_unique<MainWindowSetup>();
  path_ = (data_->path() / "korvalo" / "history.jsonl").string();
}

void PreviousRunTest::cleanup() {
  history_.reset();
  setup_.reset();
  data_.reset();
}

void PreviousRunTest::Attach() {
  history_ = testing_support::ConnectedHistory::Create(
      Form(), path_, history::Provenance{"0.5.0.28", "host", "6.1.0"});
}

void PreviousRunTest::Run() {
  Form().cmdexecute->click();
  QVERIFY(QTest::qWaitFor([this] { return Form().Core().Owner().Outstanding() == 0; },
                          MainWindowSetup::kRunTimeoutMs));
}

void PreviousRunTest::aProgramStartedAgainPricesItsFirstEstimateWithThePreviousRun() {
  {
    // Each phase counts 16 ms.
    const testing_support::FakeClock clock(1000, 15);
    Attach();
    QSignalSpy written(history_.get(), &ui::RunHistory::RecordWritten);
    Run();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, MainWindowSetup::kRunTimeoutMs);
    QCOMPARE(written.at(0).at(1).toInt(), 0);
  }
  const std::vector<history::HistoryRecord> before = history::ReadHistoryFile(path_, false).records;
  QCOMPARE(before.size(), std::size_t{1});
  const history::HistoryRecord& first = before[0];

  history_.reset();
  setup_->Reopen();
  Attach();
  HeldWorkers workers(Form());
  Form().cmdexecute->click();
  QTRY_VERIFY_WITH_TIMEOUT(workers.Held(), MainWindowSetup::kRunTimeoutMs);
  // Nothing of this run is measured yet, so only the history can price it: each phase at what its
  // transfers cost in the previous run, as that run reported them.
  double expected = 0;
  for (const engine::WorkerPhase phase : engine::PhasesOf(false)) {
    const double mbPerSecond = first.Rate(phase);
    QVERIFY(mbPerSecond > 0);
    expected += first.run.order.count * first.run.order.blockSize / (mbPerSecond * 1048576.0);
  }
  QTRY_VERIFY_WITH_TIMEOUT(Form().Core().Owner().Watch().TimeLeft().has_value(), 10000);
  const run::TimeLeftEstimate::Left left = *Form().Core().Owner().Watch().TimeLeft();
  QVERIFY(left.guessed);
  QVERIFY2(std::abs(left.seconds - expected) <= expected * 1e-3,
           qPrintable(QStringLiteral("%1 s left, %2 s expected").arg(left.seconds).arg(expected)));
}

// Two identical rows ran side by side, each of their phases taking 1.28 s for 128 transfers: the
// disk gave each row half its time. Started again, the same two rows are priced by both earlier
// rows played back side by side: 2.56 s in all, not twice that (one earlier record, found as the
// previous run of both rows, was played back alone, as if its row had had the disk to itself).
void PreviousRunTest::identicalRowsArePricedByTheirEarlierRowsSideBySide() {
  Form().chkDisk2->setChecked(true);
  {
    Attach();
    QSignalSpy written(history_.get(), &ui::RunHistory::RecordWritten);
    Run();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, MainWindowSetup::kRunTimeoutMs);
  }
  std::vector<history::HistoryRecord> rows = history::ReadHistoryFile(path_, false).records;
  QCOMPARE(rows.size(), std::size_t{2});
  QCOMPARE(rows[0].run.order.blockSize, rows[1].run.order.blockSize);
  QCOMPARE(rows[0].run.order.count, rows[1].run.order.count);
  QCOMPARE(rows[0].run.order.random, rows[1].run.order.random);
  QVERIFY(!rows[0].run.order.random);
  const std::int32_t count = rows[0].run.order.count;
  constexpr std::int32_t kPhaseMs = 1280;
  {
    std::ofstream file(path_, std::ios::trunc);
    for (history::HistoryRecord& row : rows) {
      row.run.startedUnixMs = rows[0].run.startedUnixMs;
      row.run.details.write = {true, count, count, kPhaseMs};
      row.run.details.read = {true, count, count, kPhaseMs};
      row.run.speed.reset();
      file << history::RecordLine(row) << '\n';
    }
  }

  history_.reset();
  setup_->Reopen();
  Form().chkDisk2->setChecked(true);
  Attach();
  HeldWorkers workers(Form(), 2);
  Form().cmdexecute->click();
  QTRY_VERIFY_WITH_TIMEOUT(workers.Held(), MainWindowSetup::kRunTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(Form().Core().Owner().Watch().TimeLeft().has_value(), 10000);
  const double seconds = Form().Core().Owner().Watch().TimeLeft()->seconds;
  QVERIFY2(std::abs(seconds - 2 * kPhaseMs / 1000.0) <= 0.02 * 2 * kPhaseMs / 1000.0,
           qPrintable(QStringLiteral("%1 s left, %2 s expected").arg(seconds).arg(2.56)));
}

void PreviousRunTest::aRowThatMeasuredNothingIsNeitherRecordedNorComparedWith() {
  const testing_support::FakeClock clock(1000, 15);
  Attach();
  QSignalSpy written(history_.get(), &ui::RunHistory::RecordWritten);
  Run();
  QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, MainWindowSetup::kRunTimeoutMs);

  // A folder where the work file goes: the worker cannot open it and measures nothing.
  const std::filesystem::path inTheWay = setup_->drive().path() / "bench001.tmp";
  std::filesystem::create_directory(inTheWay);
  Run();
  QCOMPARE(List().count(), 2 * kLines);
  QCOMPARE(List().item(kLines + 7)->text(), Utf8("書込: 0(MB/秒)"));
  std::filesystem::remove(inTheWay);

  // Such a row as an earlier Korvalo recorded it, in the file already.
  history::HistoryRecord unopened = history::ReadHistoryFile(path_, false).records.at(0);
  unopened.id = history::NewRecordId();
  unopened.run.startedUnixMs += 1;
  unopened.run.endedUnixMs += 1;
  unopened.run.details.opened = false;
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
    unopened.run.details.Of(phase).whole = 0;
    unopened.run.result.*engine::RateField(phase) = 0;
  }
  std::ofstream(path_, std::ios::app) << history::RecordLine(unopened) << '\n';

  Run();
  // The writer takes records in turn: had the second row been handed over, it would be in by the
  // time a second record is.
  QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, MainWindowSetup::kRunTimeoutMs);
  const std::vector<history::HistoryRecord> records = history::ReadHistoryFile(path_, false).records;
  QCOMPARE(records.size(), std::size_t{3});
  for (const history::HistoryRecord& record : records) {
    QVERIFY(record.id == unopened.id || record.run.details.opened);
  }
  for (int i = kLines; i < 2 * kLines; ++i) {
    QVERIFY2(!List().item(i)->toolTip().contains(Utf8("前回比")),
             qPrintable(List().item(i)->toolTip()));
  }
  // The third run is compared with the first, phase by phase, at the same pace.
  const QString note = Form().RunStatusStrip()->HistoryNote();
  QCOMPARE(note, Utf8("1: 前回比 書込 ±0.0 % 読込 ±0.0 %"));
}

KORVALO_APPLICATION_TEST_MAIN(PreviousRunTest)
#include "previous_run_test.moc"
