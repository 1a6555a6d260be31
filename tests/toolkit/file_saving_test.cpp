// Saving a chosen file off the GUI thread, waited for and in the background: what each outcome
// leaves on disk, and work past its deadline or outliving its owner (or its receiver). A drive
// that really stops answering is in tests/faults/dead_drive_dialogs_test.cpp.
#include "toolkit/file_saving.h"

#include <QObject>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "support/answered_boxes.h"
#include "support/application_test_main.h"
#include "support/temp_dir.h"
#include "toolkit/background_calls.h"
#include "toolkit/off_thread.h"
#include "wording/save_failure.h"

// Registers both types with Qt's meta-type system so the data tables can use them as column types
// and QFETCH can read them back.
Q_DECLARE_METATYPE(toolkit::SaveOutcome)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

namespace fs = std::filesystem;

// Returns the file's bytes unchanged, read in binary mode so no line-end translation happens; it
// is only called once the test has checked that the file exists.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

class FileSavingTest : public QObject {
  Q_OBJECT

 private slots:
  void outcomes_data();
  void outcomes();
  void failuresAreSaidInTheirBox_data();
  void failuresAreSaidInTheirBox();
  void workPastItsDeadlineIsGivenUp();
  void nothingFollowsOnceTheOwnerIsGone();
  void backgroundCallsAnswerOnlyAReceiverStillThere_data();
  void backgroundCallsAnswerOnlyAReceiverStillThere();
};

// Every case appears twice, first for the waited SaveChosenFile and then for
// SaveChosenFileInBackground, with the mode put in front of the row name so the names stay unique.
// A nullopt in bytes stands for contents that could not be made, and answered false for a dialog
// whose drive did not answer.
void FileSavingTest::outcomes_data() {
  QTest::addColumn<bool>("background");
  QTest::addColumn<QString>("name");  // in a fresh folder holding "old.txt" ("old")
  QTest::addColumn<bool>("answered");
  QTest::addColumn<std::optional<std::string>>("bytes");
  QTest::addColumn<toolkit::SaveOutcome>("outcome");
  QTest::addColumn<std::optional<std::string>>("left");  // the file afterwards; nullopt: none

  using toolkit::SaveOutcome;
  const std::optional<std::string> none;
  for (const bool background : {false, true}) {
    const char* mode = background ? "background: " : "waited: ";
    // Starts a row under the prefixed name with background already streamed, so the caller's <<
    // operators fill the remaining five columns in the order they were added.
    const auto row = [&](const char* name) -> QTestData& {
      return QTest::newRow((std::string(mode) + name).c_str()) << background;
    };
    row("a new file") << "new.txt" << true << std::optional<std::string>("new")
                      << SaveOutcome::Saved << std::optional<std::string>("new");
    row("a file replaced") << "old.txt" << true << std::optional<std::string>("new")
                           << SaveOutcome::Saved << std::optional<std::string>("new");
    // The parent folder is absent, so the file cannot be opened: NotOpened, and nothing appears at
    // the path.
    row("a folder that is not there")
        << "missing/new.txt" << true << std::optional<std::string>("new") << SaveOutcome::NotOpened
        << none;
    row("contents not made: the file made is removed")
        << "new.txt" << true << none << SaveOutcome::NotWritten << none;
    // Failing to make the contents must not disturb a file that is already there: old.txt still
    // reads "old".
    row("contents not made: the old file kept")
        << "old.txt" << true << none << SaveOutcome::NotWritten
        << std::optional<std::string>("old");
    // Even with bytes ready, an unanswered dialog gives NotWritten, and the test expects no file
    // to be created at all.
    row("a drive that did not answer the dialog: not touched")
        << "new.txt" << false << std::optional<std::string>("new") << SaveOutcome::NotWritten
        << none;
  }
}

void FileSavingTest::outcomes() {
  QFETCH(bool, background);
  QFETCH(QString, name);
  QFETCH(bool, answered);
  QFETCH(std::optional<std::string>, bytes);
  QFETCH(toolkit::SaveOutcome, outcome);
  QFETCH(std::optional<std::string>, left);
  const testing_support::TempDir folder;
  // Recreated in every row's fresh folder; the temporary stream is closed at the end of this
  // statement, so "old" is on disk before any save starts.
  std::ofstream(folder / "old.txt") << "old";
  const fs::path path = folder / name.toStdString();
  const toolkit::ChosenFile chosen{QString::fromStdString(path.string()), answered};

  // Saved is only a starting value: in the background branch the callback overwrites it, and if
  // the callback never runs, QTRY_VERIFY fails before the comparison.
  toolkit::SaveOutcome got = toolkit::SaveOutcome::Saved;
  if (background) {
    // The owner is destroyed only when this branch is left, so it is still alive when the callback
    // runs.
    QObject owner;
    bool done = false;
    toolkit::SaveChosenFileInBackground(&owner, chosen, bytes, [&](toolkit::SaveOutcome saved) {
      got = saved;
      done = true;
    });
    // QTRY_VERIFY keeps processing events while it polls done, and fails after its timeout if the
    // callback never ran.
    QTRY_VERIFY(done);
  } else {
    got = toolkit::SaveChosenFile(chosen, bytes);
  }
  QCOMPARE(got, outcome);
  // The path must exist exactly when an expected content is given; for the kept-old row that is
  // old.txt, still holding "old".
  QCOMPARE(fs::exists(path), left.has_value());
  if (left) QCOMPARE(ReadAll(path), *left);
}

void FileSavingTest::failuresAreSaidInTheirBox_data() {
  QTest::addColumn<toolkit::SaveOutcome>("outcome");
  QTest::addColumn<QString>("text");  // empty: no box
  QTest::newRow("saved") << toolkit::SaveOutcome::Saved << QString();
  QTest::newRow("not opened") << toolkit::SaveOutcome::NotOpened
                              << QString::fromStdString(wording::SaveOpenFailedText());
  QTest::newRow("not written") << toolkit::SaveOutcome::NotWritten
                               << QString::fromStdString(wording::SaveWriteFailedText());
}

void FileSavingTest::failuresAreSaidInTheirBox() {
  QFETCH(toolkit::SaveOutcome, outcome);
  QFETCH(QString, text);
  const testing_support::AnsweredBoxes boxes;
  toolkit::ShowSaveFailure(outcome);
  // Saved must show no box, and each failure exactly one.
  QCOMPARE(boxes.shown().size(), text.isEmpty() ? std::size_t{0} : std::size_t{1});
  if (text.isEmpty()) return;
  QCOMPARE(QString::fromStdString(boxes.shown()[0].request.text), text);
  QCOMPARE(boxes.shown()[0].request.caption, wording::SaveErrorCaption());
  // The flags must be exactly MB_OK, with no icon bit added.
  QCOMPARE(boxes.shown()[0].request.flags, sys::MB_OK);
}

// Work that has not returned by its deadline is answered with nothing, once, and what it returns
// later is dropped.
void FileSavingTest::workPastItsDeadlineIsGivenUp() {
  QObject owner;
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  int calls = 0;
  // Starts at 1 rather than nullopt, so the later comparison proves the callback actually wrote an
  // empty result.
  std::optional<int> answer = 1;
  // The work blocks until the test sets the promise, so it is certainly still running when the 50
  // ms deadline passes, and the callback can only receive nullopt.
  toolkit::StartOffGuiThread<int>(
      &owner,
      [released] {
        released.wait();
        return 7;
      },
      50,
      [&](std::optional<int> result) {
        ++calls;
        answer = result;
      });
  QTRY_COMPARE(calls, 1);
  QCOMPARE(answer, std::nullopt);
  // Letting the work return 7 now and then processing events for 100 ms gives any late delivery
  // the chance to show up as a second call.
  release->set_value();
  QTest::qWait(100);
  QCOMPARE(calls, 1);
}

// A window closed while its work runs: nothing is called on it afterwards.
void FileSavingTest::nothingFollowsOnceTheOwnerIsGone() {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  bool called = false;
  {
    QObject owner;
    // The 10000 ms deadline lies far beyond the 100 ms wait below, so within this test only the
    // work's return could reach the callback.
    toolkit::StartOffGuiThread<int>(
        &owner,
        [released] {
          released.wait();
          return 7;
        },
        10000, [&](std::optional<int>) { called = true; });
  }
  // The owner went out of scope at the closing brace above, so the work is let go only after its
  // owner is gone.
  release->set_value();
  QTest::qWait(100);
  QVERIFY(!called);
}

void FileSavingTest::backgroundCallsAnswerOnlyAReceiverStillThere_data() {
  QTest::addColumn<bool>("goneFirst");  // the receiver goes before the work returns
  QTest::newRow("there") << false;
  QTest::newRow("gone") << true;
}

// A result comes on the receiver's thread while it is there; after it has gone, never.
void FileSavingTest::backgroundCallsAnswerOnlyAReceiverStillThere() {
  QFETCH(bool, goneFirst);
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  int calls = 0;
  bool elsewhere = false;
  // Held in a unique_ptr so the gone row can destroy the receiver while the work is still blocked.
  auto receiver = std::make_unique<toolkit::BackgroundCalls>();
  // Run must accept the work; the callback checks both the thread it runs on and the value,
  // folding any mismatch into elsewhere.
  QVERIFY(receiver->Run<int>(
      [released] {
        released.wait();
        return 7;
      },
      [&](int result) {
        ++calls;
        elsewhere |= QThread::currentThread() != qApp->thread() || result != 7;
      }));
  // Reset before the release, so the receiver is gone while the work has not yet returned.
  if (goneFirst) receiver.reset();
  release->set_value();
  if (goneFirst) {
    // 100 ms of event processing gives any result the chance to arrive; none may.
    QTest::qWait(100);
    QCOMPARE(calls, 0);
  } else {
    QTRY_COMPARE(calls, 1);
    QVERIFY(!elsewhere);
  }
}

KORVALO_APPLICATION_TEST_MAIN(FileSavingTest)
#include "file_saving_test.moc"
