// The deep-queue window's sustained write: the question before it writes (after the default
// write's trial, or at once for a size), its cancel writing nothing; a write to its end with its
// levels in words and on the chart, on a drive whose fast part is known; a stop leaving no file;
// the main window's strip following it with its window closed, and the strip's stop ending it.
// The writes go through queues that pace the requests without a drive behind them (the file is
// made and removed on the temporary folder all the same), so a write of a gigabyte costs nothing.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/measuring_core.h"
#include "main_window_setup.h"
#include "support/application_test_main.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/io_queue.h"
#include "toolkit/drive_combo_box.h"
#include "toolkit/qt_message_queue.h"
#include "toolkit/qt_ticker.h"
#include "ui/queueform.h"
#include "ui/status_strip.h"
#include "ui/sustained_chart.h"
#include "ui/sustained_panel.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 60000;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Queues that answer each request whole, one at a time, each `fastMs` after the one before until
// `fastBytes` have been written, then `slowMs`: a drive whose fast cache holds fastBytes. Nothing
// reaches the drive.
engine::QueueFactory FallingQueues(std::int64_t fastBytes, int fastMs, int slowMs) {
  return [=](const sys::DirectFile&, const sys::IoQueueOptions& options) {
    class Falling final : public sys::IoQueue {
     public:
      Falling(int depth, std::size_t slotBytes, std::unique_ptr<std::byte[]> buffers,
              std::int64_t fastBytes, int fastMs, int slowMs)
          : IoQueue(depth, slotBytes, buffers.get()),
            buffers_(std::move(buffers)),
            fastBytes_(fastBytes),
            fastMs_(fastMs),
            slowMs_(slowMs) {}
      sys::IoQueueKind Kind() const override { return sys::IoQueueKind::IoUring; }
      int Submit(std::span<const sys::IoRequest> requests) override {
        for (const sys::IoRequest& request : requests) {
          ready_.push_back({request.slot, request.length});
        }
        return static_cast<int>(requests.size());
      }
      int Reap(std::span<sys::IoCompletion> out, int /*timeoutMs*/) override {
        if (ready_.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return 0;
        }
        // One request at a time, each taking the drive's time for it.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(completed_ < fastBytes_ ? fastMs_ : slowMs_));
        out[0] = ready_.front();
        ready_.pop_front();
        completed_ += out[0].result;
        return 1;
      }

     private:
      std::unique_ptr<std::byte[]> buffers_;
      std::int64_t fastBytes_;
      int fastMs_;
      int slowMs_;
      std::int64_t completed_ = 0;
      std::deque<sys::IoCompletion> ready_;
    };
    sys::IoQueueOpening opening;
    opening.queue = std::make_unique<Falling>(
        options.depth, options.slotBytes,
        std::make_unique<std::byte[]>(options.slotBytes * static_cast<std::size_t>(options.depth)),
        fastBytes, fastMs, slowMs);
    return opening;
  };
}

// A drive that keeps one pace for as long as a test writes.
engine::QueueFactory PacedQueues() {
  return FallingQueues(std::numeric_limits<std::int64_t>::max(), 5, 5);
}

template <typename T>
T* Find(QWidget& in, const char* name) {
  T* found = in.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no %s", name);
  return found;
}

// Chooses the sustained write's limit: a size in MiB, or the default (until the speed settles).
void LimitTo(QWidget& panel, std::optional<std::int64_t> mebibytes) {
  auto* limit = Find<QComboBox>(panel, "cboSustainedLimit");
  limit->setCurrentIndex(mebibytes ? static_cast<int>(ui::SustainedPanel::Limit::Size)
                                   : static_cast<int>(ui::SustainedPanel::Limit::UntilSteady));
  if (mebibytes) {
    Find<QDoubleSpinBox>(panel, "spnSustainedLimit")
        ->setValue(static_cast<double>(*mebibytes) / 1024.0);
  }
}

// Presses the panel's start and waits for its question (after the default write's trial too).
QMessageBox* StartAndWaitForTheQuestion(ui::SustainedPanel& panel) {
  QTest::mouseClick(Find<QPushButton>(panel, "cmdSustainedStart"), Qt::LeftButton);
  if (!QTest::qWaitFor([&panel] { return panel.Question() != nullptr; }, kGuardMs)) return nullptr;
  QMessageBox* question = panel.Question();
  static_cast<void>(QTest::qWaitForWindowExposed(question));
  return question;
}

// A deep-queue window of its own core on drive d, a temporary folder, its sustained tab shown;
// the core's writes go through `queues`.
class SustainedWindow {
 public:
  explicit SustainedWindow(engine::QueueFactory queues)
      : table_(std::map<char, std::string>{{'d', folder_.str()}}), form_(core_) {
    core_.Sustained().SetQueueFactory(std::move(queues));
    form_.show();
    static_cast<void>(QTest::qWaitForWindowExposed(&form_));
    Find<toolkit::TDriveComboBox>(form_, "cboQueueDrive")->SetDrive('d');
    Find<QTabWidget>(form_, "tabQueue")->setCurrentWidget(&panel());
  }
  ~SustainedWindow() {
    core_.Sustained().Stop();
    static_cast<void>(QTest::qWaitFor([this] { return !core_.Sustained().Running(); }, kGuardMs));
  }

  ui::QueueForm& form() { return form_; }
  ui::SustainedPanel& panel() { return *Find<ui::SustainedPanel>(form_, "SustainedPanel"); }
  run::SustainedSession& session() { return core_.Sustained(); }
  const fs::path& folder() const { return folder_.path(); }
  QString stage() { return Find<QLabel>(panel(), "lblSustainedStage")->text(); }
  QString result() { return Find<QLabel>(panel(), "lblSustainedResult")->text(); }
  const ui::SustainedChart& chart() { return *Find<ui::SustainedChart>(panel(), "chtSustained"); }

  // Answers the question with 書込開始 and waits for the write to end.
  bool WriteToEnd(QMessageBox& question) {
    QTest::mouseClick(Find<QPushButton>(question, "cmdSustainedQuestionStart"), Qt::LeftButton);
    if (!session().Running()) return false;
    return QTest::qWaitFor([this] { return !session().Running(); }, kGuardMs);
  }

 private:
  testing_support::TempDir folder_;
  testing_support::ScopedDriveTable table_;
  toolkit::QtMessageQueue queue_;
  core::MeasuringCore core_{queue_, [] { return std::make_unique<toolkit::QtTicker>(); }};
  ui::QueueForm form_;
};

}  // namespace

class SustainedWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void theQuestionsCancelWritesNothing_data();
  void theQuestionsCancelWritesNothing();
  void aWriteShowsItsLevelsInWordsAndOnTheChart();
  void aStopEndsTheWriteLeavingNoFile();
  void theStripFollowsTheWriteAndItsStopEndsIt();
};

// Whatever the limit, nothing is written for good before the question is answered: the default
// write's question says the trial's rate and how long the whole may take; a size's says how much
// at once. Escape, キャンセル and closing the window all leave the folder empty and start
// nothing, and the next start asks again.
void SustainedWindowTest::theQuestionsCancelWritesNothing_data() {
  QTest::addColumn<bool>("untilSteady");
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("asked");
  QTest::addColumn<QString>("said");
  const QString trialRate = QString::fromUtf8("試しに書いた速さ");
  const QString trialGone = QString::fromUtf8("取り消しました。試しに書いた分は削除しました");
  const QString nothing = QString::fromUtf8("取り消しました。何も書いていません");
  const QString most = QString::fromUtf8("最大 ");
  QTest::newRow("default, Escape") << true << QStringLiteral("escape") << trialRate << trialGone;
  QTest::newRow("a size, キャンセル") << false << QStringLiteral("cancel") << most << nothing;
  QTest::newRow("a size, Escape") << false << QStringLiteral("escape") << most << nothing;
  QTest::newRow("a size, the window closed") << false << QStringLiteral("close") << most << nothing;
}

void SustainedWindowTest::theQuestionsCancelWritesNothing() {
  QFETCH(bool, untilSteady);
  QFETCH(QString, answer);
  QFETCH(QString, asked);
  QFETCH(QString, said);
  SustainedWindow window(PacedQueues());
  LimitTo(window.panel(), untilSteady ? std::nullopt : std::optional<std::int64_t>(64));
  QMessageBox* question = StartAndWaitForTheQuestion(window.panel());
  QVERIFY(question != nullptr);
  QVERIFY(!window.session().Running());
  QVERIFY2(question->text().contains(asked), qPrintable(question->text()));
  QVERIFY2(question->text().contains(QString::fromUtf8("すり減ります")),
           qPrintable(question->text()));
  if (answer == QLatin1String("escape")) {
    QTest::keyClick(question, Qt::Key_Escape);
  } else if (answer == QLatin1String("cancel")) {
    QTest::mouseClick(Find<QPushButton>(*question, "cmdSustainedQuestionCancel"), Qt::LeftButton);
  } else {
    window.form().close();
  }
  QTRY_VERIFY(window.panel().Question() == nullptr);
  QVERIFY(!window.session().Running());
  QCOMPARE(window.stage(), said);
  QVERIFY(fs::is_empty(window.folder()));
  QVERIFY(window.result().isEmpty());
  QVERIFY(Find<QPushButton>(window.panel(), "cmdSustainedStart")->isEnabled());
  // The next start asks again, the window open again.
  window.form().show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.form()));
  question = StartAndWaitForTheQuestion(window.panel());
  QVERIFY(question != nullptr);
  QTest::keyClick(question, Qt::Key_Escape);
  QTRY_VERIFY(window.panel().Question() == nullptr);
}

// A drive whose first 64 MiB go fast (for some 2.5 s: a level lasts seconds) and the next 32 MiB
// three times slower: the panel says both levels and where the rate fell, the average, the slowest
// 1 % and the recovery after no rest (its fast part all back); the chart holds both series with
// their levels; the copy holds the same words; no file stays.
void SustainedWindowTest::aWriteShowsItsLevelsInWordsAndOnTheChart() {
  SustainedWindow window(FallingQueues(64 * kMiB, 40, 120));
  Find<QSpinBox>(window.panel(), "spnSustainedDepth")->setValue(1);
  Find<QSpinBox>(window.panel(), "spnSustainedRest")->setValue(0);
  LimitTo(window.panel(), 96);
  QMessageBox* question = StartAndWaitForTheQuestion(window.panel());
  QVERIFY(question != nullptr);
  QVERIFY(window.WriteToEnd(*question));

  const QString result = window.result();
  QVERIFY2(result.startsWith(QString::fromUtf8("最初の 0.1 GB は ")), qPrintable(result));
  QVERIFY2(result.contains(QString::fromUtf8("、その後 ")), qPrintable(result));
  QVERIFY2(result.contains(QString::fromUtf8("平均 ")), qPrintable(result));
  QVERIFY2(result.contains(QString::fromUtf8("最も遅い 1 %")), qPrintable(result));
  QVERIFY2(!result.contains(QString::fromUtf8("途中まで")), qPrintable(result));
  QVERIFY2(result.contains(QString::fromUtf8("回復: 0 秒休んだ後、最初の 0.1 GB のうち 0.1 GB (")),
           qPrintable(result));
  const std::vector<ui::SustainedSeries>& series = window.chart().Series();
  QCOMPARE(series.size(), std::size_t{2});
  QVERIFY(series.back().levels.FirstFallBytes().has_value());
  QCOMPARE(series.front().points.back().bytes, 96 * kMiB);
  const std::optional<std::int64_t> fall = series.front().levels.FirstFallBytes();
  QVERIFY(fall.has_value());
  QVERIFY2(std::abs(*fall - 64 * kMiB) < 6 * kMiB, qPrintable(QString::number(*fall)));
  QVERIFY(series.front().levels.levels.front().bytesPerSecond >
          2 * series.front().levels.levels.back().bytesPerSecond);
  QVERIFY(fs::is_empty(window.folder()));

  Find<QAction>(window.panel(), "actSustainedCopy")->trigger();
  const QString copied = QApplication::clipboard()->text();
  QVERIFY2(copied.endsWith(result), qPrintable(copied));
  QVERIFY2(copied.contains(QString::fromUtf8("ブロックサイズ 1 MiB、キューの深さ 1")),
           qPrintable(copied));
}

// 中止 ends a write of a gigabyte at its next look: the result so far, said as partial, and no
// file; the stage shown while it wrote.
void SustainedWindowTest::aStopEndsTheWriteLeavingNoFile() {
  SustainedWindow window(PacedQueues());
  LimitTo(window.panel(), 1024);
  QMessageBox* question = StartAndWaitForTheQuestion(window.panel());
  QVERIFY(question != nullptr);
  QTest::mouseClick(Find<QPushButton>(*question, "cmdSustainedQuestionStart"), Qt::LeftButton);
  QVERIFY(window.session().Running());
  QTRY_VERIFY_WITH_TIMEOUT(window.stage().startsWith(QString::fromUtf8("書込中 ")), kGuardMs);
  QTRY_VERIFY_WITH_TIMEOUT(window.session().Points().size() >= 2, kGuardMs);
  QVERIFY(!window.chart().Series().empty());
  QVERIFY(fs::exists(window.folder() / engine::kSustainedFileName));

  auto* stop = Find<QPushButton>(window.panel(), "cmdSustainedStop");
  QVERIFY(stop->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!window.session().Running(), kGuardMs);
  const QString result = window.result();
  QVERIFY2(result.contains(QString::fromUtf8("(途中までの結果)")), qPrintable(result));
  QVERIFY2(result.contains(QString::fromUtf8("中止しました")), qPrintable(result));
  QVERIFY(!stop->isEnabled());
  QVERIFY(fs::is_empty(window.folder()));
}

// With its window closed, the write goes on in the main window's strip (its size, rate and time
// left), whose stop ends it; the strip then says how it ended and its stop is off again.
void SustainedWindowTest::theStripFollowsTheWriteAndItsStopEndsIt() {
  testing_support::MainWindowSetup setup;
  TfrmMain& main = setup.form();
  main.Core().Sustained().SetQueueFactory(PacedQueues());
  main.cmdQueueClick();
  ui::QueueForm& form = *main.QueueWindow();
  auto& panel = *Find<ui::SustainedPanel>(form, "SustainedPanel");
  Find<QTabWidget>(form, "tabQueue")->setCurrentWidget(&panel);
  LimitTo(panel, 1024);
  QMessageBox* question = StartAndWaitForTheQuestion(panel);
  QVERIFY(question != nullptr);
  QTest::mouseClick(Find<QPushButton>(*question, "cmdSustainedQuestionStart"), Qt::LeftButton);
  QVERIFY(main.Core().Sustained().Running());
  form.close();
  QTRY_VERIFY(!form.isVisible());

  ui::StatusStrip& strip = *main.RunStatusStrip();
  const QRegularExpression writing(
      QString::fromUtf8("^連続書込 \\d+\\.\\d GB (\\d+ MB/s )?\\d+%　(残り .*|まもなく終了)$"));
  QTRY_VERIFY_WITH_TIMEOUT(writing.match(strip.accessibleDescription()).hasMatch(), kGuardMs);
  QTRY_VERIFY_WITH_TIMEOUT(strip.StopButton()->isEnabled(), kGuardMs);
  QTest::mouseClick(strip.StopButton(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!main.Core().Sustained().Running(), kGuardMs);
  QVERIFY(!strip.StopButton()->isEnabled());
  QVERIFY2(strip.accessibleDescription().startsWith(QString::fromUtf8("連続書込: 中止しました")),
           qPrintable(strip.accessibleDescription()));
  QVERIFY(main.Core().WorkFiles().empty());
  QVERIFY(!fs::exists(setup.drive().path() / engine::kSustainedFileName));
}

KORVALO_APPLICATION_TEST_MAIN(SustainedWindowTest)
#include "sustained_window_test.moc"
