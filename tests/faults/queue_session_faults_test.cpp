// The deep-queue session under faults: an ending signal while it measures (the real program in a
// child process), a drive that stops answering mid-test, and a drive too small for the test file.
// The drive cases need root in a private mount namespace, entered at the start of main(); elsewhere
// they are skipped. Every wait has a guard far above what a case needs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "faults/child_mode.h"
#include "faults/child_process.h"
#include "faults/ending_signal.h"
#include "faults/live_and_stalled_drives.h"
#include "faults/stalled_mount.h"
#include "run/queue_session.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/drive_answer.h"
#include "toolkit/drive_combo_box.h"
#include "ui/mainform.h"
#include "ui/queueform.h"
#include "wording/queue_texts.h"

namespace {

namespace fs = std::filesystem;
using faults::ChildOptions;
using faults::ChildProcess;
using faults::Clock;
using faults::kChildFlag;
using faults::kGuard;
using faults::Say;

std::string g_whyNoSandbox = "not started";  // set in main()
std::string g_self;                          // this program, for its child mode

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// --- The child mode: the program itself, its deep-queue window measuring -------------------

// queue-signal ROOT: the deep-queue window's tests on drive c (ROOT), each loop a minute long;
// says "running" once the test file exists and the first loop measures.
int QueueSignalChild(const fs::path& root, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  return app::RunProgram(argc, argv, [root](TfrmMain& form) {
    form.cmdQueueClick();
    ui::QueueForm& window = *form.QueueWindow();
    window.findChild<toolkit::TDriveComboBox*>(QStringLiteral("cboQueueDrive"))->SetDrive('c');
    auto* size = window.findChild<QComboBox*>(QStringLiteral("cboQueueFileSize"));
    size->setCurrentIndex(size->findData(16));
    window.findChild<QDoubleSpinBox*>(QStringLiteral("spnQueueSeconds"))->setValue(60.0);
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [poll, root, &form] {
      const run::QueueSessionProgress progress = form.Core().Session().Progress();
      if (!fs::exists(root / engine::kQueueFileName) ||
          progress.phase != engine::QueueProgress::Phase::Measuring) {
        return;
      }
      poll->stop();
      Say("running");
    });
    QTimer::singleShot(0, &form, [&window, poll] {
      window.findChild<QPushButton*>(QStringLiteral("cmdQueueStartAll"))->click();
      poll->start(5);
    });
  });
}

int RunChild(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "queue-signal" && argc > 3) return QueueSignalChild(argv[3], argc, argv);
  return 2;
}

// --- Helpers ---------------------------------------------------------------------------------

// Calls Look() as the window's timer does until the session has ended; false at the guard. Each
// call must come back at once, whatever the drive does.
bool LookUntilEnded(run::QueueSession& session, double* slowestLookMs) {
  const Clock::time_point until = Clock::now() + kGuard;
  *slowestLookMs = 0;
  while (true) {
    const Clock::time_point before = Clock::now();
    const bool running = session.Look();
    *slowestLookMs = std::max(*slowestLookMs, faults::MillisecondsSince(before));
    if (!running) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool AwaitMeasuring(const run::QueueSession& session) {
  const Clock::time_point until = Clock::now() + kGuard;
  while (Clock::now() < until) {
    const run::QueueSessionProgress now = session.Progress();
    if (!now.running) return false;
    if (now.phase == engine::QueueProgress::Phase::Measuring) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

run::QueueOrder LongOrder(const fs::path& folder) {
  run::QueueOrder order;
  order.settings.folder = folder.string();
  order.settings.fileBytes = 16 * kMiB;
  order.settings.loops = 9;
  order.settings.loopNanoseconds = 60'000'000'000;
  order.tests = {{engine::OffsetOrder::Random, engine::QueueMix::Read, 70, 4 << 10, 8, 1}};
  return order;
}

// --- An ending signal while the session measures -----------------------------------------

class QueueEndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(QueueEndingSignal, EndsTheProgramWithTheSignalsStatusLeavingNoTestFile) {
  const testing_support::TempDir root;
  ChildOptions options;
  options.argv = {g_self, kChildFlag, "queue-signal", root.str()};
  std::string why;
  std::unique_ptr<ChildProcess> program = ChildProcess::Start(options, &why);
  ASSERT_TRUE(program) << why;
  ASSERT_EQ(program->ReadLine(kGuard), "running") << program->Output();
  ASSERT_TRUE(fs::exists(root / engine::kQueueFileName));
  faults::ExpectEndsOnSignal(*program, GetParam(), kGuard, root.path());
}

INSTANTIATE_TEST_SUITE_P(Signals, QueueEndingSignal, ::testing::Values(SIGTERM, SIGINT),
                         faults::SignalCaseName);

// --- A drive that stops answering mid-test -------------------------------------------------

// The session's requests wait on the dead drive; a stop cannot take effect, so the session is
// given up on after its bound, said to the listener, and its disk refuses another session until
// the drive lets the thread go. Look() never waits on the drive meanwhile.
TEST(QueueSessionOnADeadDrive, IsGivenUpOnAfterAStopWithoutBlockingItsOwner) {
  faults::LiveAndStalledFolders drives;
  const faults::StalledMount::Options served;
  MOUNT_STALLED_DRIVE_OR_SKIP(drives, served, g_whyNoSandbox);
  const drives::DriveTable table = faults::LiveAndStalledDrives(drives.root, drives.point);
  const drives::Drive dead = *table.Find('d');

  run::QueueSession session({}, run::QueueSessionBounds{500});
  std::vector<run::QueueSessionEnd> ends;
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  run::QueueOrder order = LongOrder(drives.point);
  order.drive = dead;
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  if (!AwaitMeasuring(session)) {
    double slowest = 0;
    ASSERT_TRUE(LookUntilEnded(session, &slowest));
    ASSERT_EQ(ends.size(), 1u);
    GTEST_SKIP() << "the session could not measure on stall_fs: "
                 << wording::QueueEndText(ends.front());
  }
  ASSERT_TRUE(drives.mount->Stall());
  // Requests already in flight finish; the next ones wait on the dead server.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  session.Stop();
  const Clock::time_point stopped = Clock::now();
  double slowestLookMs = 0;
  ASSERT_TRUE(LookUntilEnded(session, &slowestLookMs));
  const double tookMs = faults::MillisecondsSince(stopped);
  std::printf("[ measured ] given up on %.0f ms after the stop; slowest look %.1f ms\n", tookMs,
              slowestLookMs);
  EXPECT_LT(slowestLookMs, 500.0) << "the owner waited on the drive";
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends.front().givenUp);
  EXPECT_NE(wording::QueueEndText(ends.front()).find("応答しない"), std::string::npos);
  EXPECT_TRUE(session.LeftBehindOn(dead.DeviceKey()));
  EXPECT_EQ(session.WorkFiles(),
            std::vector<std::string>{(drives.point / engine::kQueueFileName).string()});
  EXPECT_EQ(session.Start(order), run::QueueStart::LeftBehindOnDisk);
  // Another drive is measured meanwhile.
  run::QueueOrder live = order;
  live.drive = *table.Find('c');
  live.settings.folder = drives.root.string();
  live.settings.loops = 1;
  live.settings.loopNanoseconds = 100'000'000;
  ASSERT_EQ(session.Start(live), run::QueueStart::Started);
  ASSERT_TRUE(LookUntilEnded(session, &slowestLookMs));
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends.back().outcome.error, engine::QueueRunError::None);
  EXPECT_TRUE(fs::is_empty(drives.root));

  // The connection aborted, the waiting requests fail and the thread ends.
  drives.mount->Release();
  const Clock::time_point until = Clock::now() + kGuard;
  while (session.LeftBehindOn(dead.DeviceKey()) && Clock::now() < until) {
    session.Look();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(session.LeftBehindOn(dead.DeviceKey()));
  EXPECT_TRUE(session.WorkFiles().empty());
}

// No stop is asked: the session's requests wait on the dead drive, nothing completes for the
// drive-answer limit, and the session gives up by itself, says why and keeps what ended before.
// Look() never waits on the drive meanwhile.
TEST(QueueSessionOnADeadDrive, IsGivenUpOnWithoutAStopWhenNothingCompletes) {
  faults::LiveAndStalledFolders drives;
  const faults::StalledMount::Options served;
  MOUNT_STALLED_DRIVE_OR_SKIP(drives, served, g_whyNoSandbox);
  const drives::DriveTable table = faults::LiveAndStalledDrives(drives.root, drives.point);
  sys::SetDriveAnswerMsForTesting(1000);

  run::QueueSession session;
  std::vector<run::QueueSessionEnd> ends;
  std::size_t testsTold = 0;
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  session.AddTestListener([&](const run::QueueSessionTest&) { ++testsTold; });
  run::QueueOrder order = LongOrder(drives.point);
  order.drive = *table.Find('d');
  order.settings.loops = 1;
  order.settings.loopNanoseconds = 300'000'000;
  // A short first test that ends, then one of a minute that the drive's death interrupts.
  order.tests.insert(order.tests.begin(), order.tests.front());
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  const Clock::time_point until = Clock::now() + kGuard;
  while (testsTold == 0 && session.Look() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (testsTold == 0) {
    sys::SetDriveAnswerMsForTesting(0);
    GTEST_SKIP() << "the session could not measure on stall_fs";
  }
  ASSERT_TRUE(drives.mount->Stall());
  const Clock::time_point stalled = Clock::now();
  double slowestLookMs = 0;
  ASSERT_TRUE(LookUntilEnded(session, &slowestLookMs));
  const double tookMs = faults::MillisecondsSince(stalled);
  sys::SetDriveAnswerMsForTesting(0);
  std::printf("[ measured ] given up on %.0f ms after the stall; slowest look %.1f ms\n", tookMs,
              slowestLookMs);
  EXPECT_LT(slowestLookMs, 500.0) << "the owner waited on the drive";
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends.front().givenUp);
  EXPECT_EQ(ends.front().outcome.error, engine::QueueRunError::DriveNotAnswering);
  EXPECT_EQ(ends.front().outcome.tests.size(), 1u) << "the test that ended is kept";
  EXPECT_NE(wording::QueueEndText(ends.front()).find("どの要求にも応答しない"), std::string::npos)
      << wording::QueueEndText(ends.front());
  EXPECT_TRUE(session.LeftBehindOn(order.drive->DeviceKey()));
  drives.mount->Release();
}

// The drive stops answering while the test file is filled, each write of it waiting on the
// drive: the session gives up by itself once the fill has not moved on for the drive-answer limit.
TEST(QueueSessionOnADeadDrive, IsGivenUpOnWhenTheFillStopsMovingOn) {
  faults::LiveAndStalledFolders drives;
  faults::StalledMount::Options slow;
  slow.arguments = {"--rate=2"};  // 16 MiB take eight seconds to fill
  MOUNT_STALLED_DRIVE_OR_SKIP(drives, slow, g_whyNoSandbox);
  const drives::DriveTable table = faults::LiveAndStalledDrives(drives.root, drives.point);
  sys::SetDriveAnswerMsForTesting(1000);
  run::QueueSession session;
  std::vector<run::QueueSessionEnd> ends;
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  run::QueueOrder order = LongOrder(drives.point);
  order.drive = *table.Find('d');
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  const Clock::time_point until = Clock::now() + kGuard;
  while (session.Progress().filledBytes < 2 * kMiB && session.Look() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!session.Running()) {
    sys::SetDriveAnswerMsForTesting(0);
    GTEST_SKIP() << "the session could not fill its file on stall_fs";
  }
  ASSERT_TRUE(drives.mount->Stall());
  double slowestLookMs = 0;
  ASSERT_TRUE(LookUntilEnded(session, &slowestLookMs));
  sys::SetDriveAnswerMsForTesting(0);
  EXPECT_LT(slowestLookMs, 500.0) << "the owner waited on the drive";
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends.front().givenUp);
  EXPECT_EQ(ends.front().outcome.error, engine::QueueRunError::DriveNotAnswering);
  EXPECT_TRUE(ends.front().outcome.tests.empty());
  drives.mount->Release();
}

// --- A drive too small for the test file ---------------------------------------------------

TEST(QueueSessionFreeSpace, RefusesAFileLargerThanTheFreeSpaceSayingWhyAndLeavingNothing) {
  if (!g_whyNoSandbox.empty()) {
    GTEST_SKIP() << "needs a private mount namespace as root: " << g_whyNoSandbox;
  }
  const testing_support::TempDir folder;
  const fs::path point = folder / "small";
  std::string why;
  const std::unique_ptr<testing_support::KernelMount> mount = testing_support::KernelMount::Create(
      "korvalo-small", point.string(), "tmpfs", "size=8m", &why);
  if (!mount) GTEST_SKIP() << "no tmpfs here: " << why;

  run::QueueSession session;
  std::vector<run::QueueSessionEnd> ends;
  session.AddListener([&](const run::QueueSessionEnd& end) { ends.push_back(end); });
  run::QueueOrder order = LongOrder(point);
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  double slowest = 0;
  ASSERT_TRUE(LookUntilEnded(session, &slowest));
  ASSERT_EQ(ends.size(), 1u);
  const engine::QueueRunOutcome& outcome = ends.front().outcome;
  if (outcome.error == engine::QueueRunError::DirectIoRefused) {
    GTEST_SKIP() << "tmpfs refuses O_DIRECT on this kernel";
  }
  EXPECT_EQ(outcome.error, engine::QueueRunError::NotEnoughSpace);
  EXPECT_TRUE(outcome.tests.empty());
  EXPECT_NE(wording::QueueEndText(ends.front()).find("空き容量"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(point));

  // A file that fits is measured there.
  order.settings.fileBytes = 4 * kMiB;
  order.settings.loops = 1;
  order.settings.loopNanoseconds = 100'000'000;
  ASSERT_EQ(session.Start(order), run::QueueStart::Started);
  ASSERT_TRUE(LookUntilEnded(session, &slowest));
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends.back().outcome.error, engine::QueueRunError::None)
      << wording::QueueEndText(ends.back());
  EXPECT_TRUE(fs::is_empty(point));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(argc, argv);
  const testing_support::TempDir data;
  ::setenv("XDG_DATA_HOME", data.str().c_str(), 1);
  g_self = fs::canonical("/proc/self/exe").string();
  g_whyNoSandbox = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
