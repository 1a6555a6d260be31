// Faults at the program's start and end, each driven through the real program in a child
// process: a dead mount at start-up, closing while a worker sits on a dead drive, the signals that
// end a program, a history record still waiting on its drive as the program ends, and a worker
// thread the system refuses.
//
// The dead mounts are stall_fs mounts (an in-memory FUSE file system of this suite that stops
// answering when told). Those cases need root and run in a private mount namespace, entered at the
// start of main(); elsewhere they are skipped. Every wait has a guard far above what the program
// needs, so a fault shows as a failure, not as a hung test; the durations are printed, not checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "faults/child_process.h"
#include "faults/ending_signal.h"
#include "faults/row_choices.h"
#include "faults/live_and_stalled_drives.h"
#include "faults/stalled_mount.h"
#include "drives/drive_table.h"
#include "history/history_reader.h"
#include "toolkit/application.h"
#include "toolkit/drive_combo_box.h"
#include "system/thread.h"
#include "support/run_spies.h"
#include "support/file_contents.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "support/answered_boxes.h"
#include "ui/mainform.h"

namespace {

namespace fs = std::filesystem;
using faults::ChildOptions;
using faults::ChildProcess;
using faults::DescribeStatus;
using faults::kGuard;
using faults::StalledMount;
using testing_support::NamesIn;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

constexpr char kChildFlag[] = "--child";

std::string g_whyNoSandbox = "not started";  // set in main()
std::string g_self;                          // this program, for its child modes

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fs::path WorkFile(const fs::path& root, int number) {
  return root / ("bench00" + std::to_string(number) + ".tmp");
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// --- The child modes: the program's own start-up, driven from inside -------------------------

// signal-run ROOT: four huge rows on drive c (ROOT); says "running" once all four work files
// exist, then waits for whatever the test sends.
int SignalRunChild(const fs::path& root, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  // Runs of 64 GiB a row do not fit: the user starts them anyway.
  const testing_support::AnsweredBoxes boxes(sys::IDYES);
  return app::RunProgram(argc, argv, [root](TfrmMain& form) {
    faults::CheckAllRows(form);
    faults::ChooseHugeRows(form);
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [poll, root] {
      for (int number = 1; number <= 4; ++number) {
        if (!fs::exists(WorkFile(root, number))) return;
      }
      poll->stop();
      Say("running");
    });
    QTimer::singleShot(0, &form, [&form, poll] {
      form.cmdexecute->click();
      poll->start(5);
    });
  });
}

// close-dead-drive ROOT DEAD ROW: drive c is ROOT, drive d the dead FUSE mount DEAD, described as
// the mount table describes it. Row ROW alone runs on d (row 1 first asks the drive for its
// sector size), and its worker then waits on the dead mount; a moment later 閉じる is pressed.
int CloseOnDeadDriveChild(const fs::path& root, const fs::path& dead, int row, int argc,
                          char** argv) {
  const testing_support::ScopedDriveTable table(faults::LiveAndStalledDrives(root, dead));
  fs::current_path(root);
  const int code = app::RunProgram(argc, argv, [row](TfrmMain& form) {
    const std::vector<QCheckBox*> checks = {form.chkDisk1, form.chkDisk2, form.chkDisk3,
                                            form.chkDisk4};
    const std::vector<toolkit::TDriveComboBox*> drives = {form.Disk1, form.Disk2, form.Disk3,
                                                           form.Disk4};
    for (int number = 1; number <= 4; ++number) checks[number - 1]->setChecked(number == row);
    drives[row - 1]->SetDrive('d');
    QTimer::singleShot(0, &form, [&form] {
      form.cmdexecute->click();
      // Time for the worker to reach its file; it waits there for good.
      QTimer::singleShot(300, &form, [&form] {
        Say("closing with " + std::to_string(form.Core().Owner().Outstanding()) + " worker running");
        form.cmdClose->click();
      });
    });
  });
  Say("ended normally");
  return code;
}

// thread-limit ROOT: four small rows on drive c (ROOT) with room for two worker threads only.
int ThreadLimitChild(const fs::path& root, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  const testing_support::AnsweredBoxes boxes;
  const auto cursor = [] {
    return toolkit::Application::Instance()->ScreenCursor() == toolkit::Cursor::HourGlass
               ? std::string("busy")
               : std::string("normal");
  };
  testing_support::RowEndCalls rowEnds;
  return app::RunProgram(argc, argv, [&](TfrmMain& form) {
    faults::CheckAllRows(form);
    rowEnds.Follow(form.Core().Owner(), [&form, &cursor](int) {
      if (form.Core().Owner().Outstanding() != 0) return;
      Say("all reported: " + std::to_string(form.ResultBox->count()) + " lines, cursor " +
          cursor());
      form.close();
    });
    QTimer::singleShot(0, &form, [&form, &boxes, &cursor] {
      sys::LimitThreadCreationForTesting(2);
      form.cmdexecute->click();
      sys::LimitThreadCreationForTesting(-1);
      Say("started " + std::to_string(form.Core().Owner().Outstanding()) + ", cursor " + cursor());
      for (const auto& shown : boxes.shown()) Say("box: " + shown.request.text);
    });
  });
}

// How long the memory-limit child waits for its workers to say they ended before it closes.
constexpr int kMemoryLimitEndMs = 3000;

// memory-limit ROOT HEADROOM: four rows of 4096 KB on drive c (ROOT), started with the address
// space limited to what the process uses plus HEADROOM bytes. Says what came of it, then closes.
int MemoryLimitChild(const fs::path& root, long long headroom, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  const testing_support::AnsweredBoxes boxes;
  testing_support::RowEndCalls rowEnds;
  return app::RunProgram(argc, argv, [&](TfrmMain& form) {
    faults::CheckAllRows(form);
    for (QComboBox* list : {form.lstSelectBlockSize1, form.lstSelectBlockSize2,
                            form.lstSelectBlockSize3, form.lstSelectBlockSize4}) {
      list->setCurrentIndex(9);
    }
    rowEnds.Follow(form.Core().Owner(), [&form](int) {
      if (form.Core().Owner().Outstanding() != 0) return;
      Say("all ended: " + std::to_string(form.ResultBox->count()) + " lines");
      form.close();
    });
    QTimer::singleShot(0, &form, [&form, &boxes, headroom] {
      std::ifstream status("/proc/self/status");
      std::string line;
      long long usedKb = 0;
      while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) usedKb = std::stoll(line.substr(7));
      }
      // Under the limit the toolkit's raster painter may wait for ever for a pool thread it
      // could not make (see docs/robustness.md); what is tested here is the program, so nothing
      // paints.
      form.hide();
      const rlimit limit{static_cast<rlim_t>(usedKb * 1024 + headroom),
                         static_cast<rlim_t>(usedKb * 1024 + headroom)};
      ::setrlimit(RLIMIT_AS, &limit);
      form.cmdexecute->click();
      // A worker left with nothing to say even that it ended with (no memory for the message)
      // ends with the program; the test then checks that the program still ends normally. Rows
      // of 4096 KB end in well under a second, and a close that comes first ends them as closing
      // does, so the wait is short.
      QTimer::singleShot(kMemoryLimitEndMs, &form, [&form] { form.close(); });
      Say("started " + std::to_string(form.Core().Owner().Outstanding()));
      for (const auto& shown : boxes.shown()) Say("box: " + shown.request.text);
      if (form.Core().Owner().Outstanding() == 0) form.close();
    });
  });
}

// history-at-end ROOT DATA: the user's data folder, where the history goes, is DATA. On the
// command 'r', row 1 as it comes and row 2 huge start on drive c (ROOT); "reported with 1 running"
// is said once row 1 has reported (its record handed to the history) while row 2 runs on. The
// command 'c' closes the window.
int HistoryAtTheEndChild(const fs::path& root, const fs::path& data, int argc, char** argv) {
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  // Row 2's 64 GiB do not fit: the user starts it anyway.
  const testing_support::AnsweredBoxes boxes(sys::IDYES);
  testing_support::RowEndCalls rowEnds;
  return app::RunProgram(argc, argv, [&rowEnds](TfrmMain& form) {
    form.chkDisk2->setChecked(true);
    form.lstSelectBlockSize2->setCurrentIndex(9);
    form.lstSelectRepeat2->setCurrentIndex(7);
    rowEnds.Follow(form.Core().Owner(), [&form](int number) {
      if (number != 1) return;
      Say("reported with " + std::to_string(form.Core().Owner().Outstanding()) + " running");
    });
    faults::TakeCommands(&form, [&form](char command) {
      if (command == 'r') form.cmdexecute->click();
      if (command == 'c') form.close();
    });
    Say("shown");
  });
}

int RunChild(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "signal-run" && argc > 3) return SignalRunChild(argv[3], argc, argv);
  if (mode == "close-dead-drive" && argc > 5) {
    return CloseOnDeadDriveChild(argv[3], argv[4], std::stoi(argv[5]), argc, argv);
  }
  if (mode == "thread-limit" && argc > 3) return ThreadLimitChild(argv[3], argc, argv);
  if (mode == "history-at-end" && argc > 4) return HistoryAtTheEndChild(argv[3], argv[4], argc, argv);
  if (mode == "memory-limit" && argc > 4) {
    return MemoryLimitChild(argv[3], std::stoll(argv[4]), argc, argv);
  }
  return 2;
}

// --- Helpers of the tests -----------------------------------------------------------------

// A stall_fs mount at folder/mnt with a folder "inside" made while it still answers.
std::unique_ptr<StalledMount> MountStallFs(const TempDir& folder,
                                           const StalledMount::Options& options) {
  if (!g_whyNoSandbox.empty()) return nullptr;
  const fs::path point = folder / "mnt";
  fs::create_directory(point);
  std::string why;
  std::unique_ptr<StalledMount> mount = StalledMount::Start(point.string(), options, &why);
  if (!mount) {
    std::printf("no stall_fs mount: %s\n", why.c_str());
    return nullptr;
  }
  fs::create_directory(point / "inside");
  // The kernel asks a FUSE server once whether it checks access itself; answered now, the
  // question is not asked again when a child starts in the folder after the stall.
  static_cast<void>(::access((point / "inside").c_str(), X_OK));
  return mount;
}

#define SKIP_WITHOUT_STALL_FS(mount)                                                      \
  if (!(mount)) {                                                                         \
    GTEST_SKIP() << (g_whyNoSandbox.empty()                                               \
                         ? "stall_fs cannot mount here (no FUSE?)"                        \
                         : "needs a private mount namespace as root: " + g_whyNoSandbox); \
  }

// --- A dead mount at start-up ---------------------------------------------------------------

struct StartUpCase {
  const char* name;
  StalledMount::Options mount;
  bool startInside;  // the program starts in a folder on the stalled mount
};

void PrintTo(const StartUpCase& c, std::ostream* out) { *out << c.name; }

class DeadMountAtStartUp : public ::testing::TestWithParam<StartUpCase> {};

// The program itself, started with every stall_fs mount dead: its window must show.
TEST_P(DeadMountAtStartUp, TheWindowShows) {
  const StartUpCase& c = GetParam();
  const TempDir folder;
  std::unique_ptr<StalledMount> mount = MountStallFs(folder, c.mount);
  SKIP_WITHOUT_STALL_FS(mount);

  const fs::path start = c.startInside ? fs::path(mount->MountPoint()) / "inside" : folder.path();
  const int startFd = ::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(startFd, 0);
  int report[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report), 0);
  ASSERT_TRUE(mount->Stall());

  ChildOptions options;
  options.argv = {KORVALO_PROGRAM};
  options.currentFolder = startFd;
  options.shownReportFd = report[1];
  std::string why;
  const Clock::time_point started = Clock::now();
  std::unique_ptr<ChildProcess> program = ChildProcess::Start(options, &why);
  ::close(startFd);
  ::close(report[1]);
  ASSERT_TRUE(program) << why;

  pollfd shown{report[0], POLLIN, 0};
  const bool reported =
      ::poll(&shown, 1, static_cast<int>(std::chrono::milliseconds(kGuard).count())) == 1;
  char byte = 0;
  const bool showed = reported && ::read(report[0], &byte, 1) == 1 && byte == '1';
  const double elapsed = MillisecondsSince(started);
  ::close(report[0]);
  // Let a hung program go before it is killed: otherwise a request the server had read would
  // keep it alive.
  mount->Release();
  EXPECT_TRUE(showed) << "no window after " << elapsed << " ms";
  if (showed) std::printf("[ measured ] %s: window shown after %.0f ms\n", c.name, elapsed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeadMountAtStartUp,
    ::testing::Values(
        StartUpCase{"StartedInAFolderOfADeadMount", {}, true},
        StartUpCase{"ADeadFuseMountNamingADevice", {"/dev/stall0", "stallfs"}, false},
        StartUpCase{"StartedOnADeadFuseMountNamingADevice", {"/dev/stall0", "stallfs"}, true}),
    [](const ::testing::TestParamInfo<StartUpCase>& info) { return info.param.name; });

// --- Closing while a worker waits on a dead drive ------------------------------------------

class DeadDriveAtClose : public ::testing::TestWithParam<int> {};

// The row's worker waits on the dead drive; the window must stay usable, and 閉じる must end the
// program. The row is the parameter: row 1 asks the drive for its sector size when it starts.
TEST_P(DeadDriveAtClose, ClosingEndsTheProcess) {
  const int row = GetParam();
  const TempDir folder;
  std::unique_ptr<StalledMount> mount = MountStallFs(folder, {});
  SKIP_WITHOUT_STALL_FS(mount);
  const fs::path root = folder / "root";
  fs::create_directory(root);
  ASSERT_TRUE(mount->Stall());

  std::string why;
  ChildOptions options;
  options.argv = {g_self,        kChildFlag,          "close-dead-drive",
                  root.string(), mount->MountPoint(), std::to_string(row)};
  std::unique_ptr<ChildProcess> program = ChildProcess::Start(options, &why);
  ASSERT_TRUE(program) << why;
  const std::optional<std::string> closing = program->ReadLine(kGuard);
  const Clock::time_point closed = Clock::now();
  const std::optional<int> status = closing ? program->Wait(kGuard) : std::nullopt;
  const double elapsed = MillisecondsSince(closed);
  mount->Release();
  ASSERT_EQ(closing, "closing with 1 worker running") << "the window froze at the start";
  ASSERT_TRUE(status.has_value()) << "the program did not end within " << kGuard.count() << " s";
  EXPECT_EQ(DescribeStatus(*status), "exited 0");
  std::printf("[ measured ] row %d: ended %.0f ms after 閉じる\n", row, elapsed);
  EXPECT_EQ(NamesIn(root), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, DeadDriveAtClose, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Row" + std::to_string(info.param);
                         });

// --- The signals that end a program -----------------------------------------------------

// Starts the four-row run on ROOT and waits until all four work files exist.
std::unique_ptr<ChildProcess> StartFourRowRun(const fs::path& root, std::vector<int> ignored) {
  ChildOptions options;
  options.argv = {g_self, kChildFlag, "signal-run", root.string()};
  options.ignoredSignals = std::move(ignored);
  std::string why;
  std::unique_ptr<ChildProcess> program = ChildProcess::Start(options, &why);
  EXPECT_TRUE(program) << why;
  if (!program) return nullptr;
  const std::optional<std::string> line = program->ReadLine(kGuard);
  EXPECT_EQ(line, "running") << program->Output();
  return line == "running" ? std::move(program) : nullptr;
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, EndsTheProgramAsTheCloseBoxDoesWithTheSignalsStatus) {
  const int signal = GetParam();
  const TempDir root;
  std::unique_ptr<ChildProcess> program = StartFourRowRun(root.path(), {});
  ASSERT_TRUE(program);
  faults::ExpectEndsOnSignal(*program, signal, kGuard, root.path());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         faults::SignalCaseName);

class IgnoredEndingSignal : public ::testing::TestWithParam<int> {};

// The signal's bit in the SigIgn ("ignored") or SigCgt ("caught") mask of /proc/PID/status.
bool InSignalMask(pid_t pid, const std::string& mask, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(mask + ":", 0) == 0) {
      return (std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (signal - 1)) & 1u;
    }
  }
  return false;
}

// Ignored when the program started (a background job's SIGINT, nohup's SIGHUP), it stays
// ignored: the running program still ignores it, and sent, it changes nothing; the SIGTERM sent
// after it ends the program.
TEST_P(IgnoredEndingSignal, StaysIgnored) {
  const int signal = GetParam();
  const TempDir root;
  std::unique_ptr<ChildProcess> program = StartFourRowRun(root.path(), {signal});
  ASSERT_TRUE(program);
  EXPECT_TRUE(InSignalMask(program->Pid(), "SigIgn", signal));
  EXPECT_FALSE(InSignalMask(program->Pid(), "SigCgt", signal));
  EXPECT_TRUE(InSignalMask(program->Pid(), "SigCgt", SIGTERM)) << "the check above means nothing";
  ASSERT_EQ(::kill(program->Pid(), signal), 0);
  ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
  const std::optional<int> status = program->Wait(kGuard);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(DescribeStatus(*status), "killed by signal " + std::to_string(SIGTERM));
  EXPECT_EQ(NamesIn(root.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredEndingSignal, ::testing::Values(SIGINT, SIGHUP),
                         faults::SignalCaseName);

// --- A history record still waiting on its drive as the program ends ---------------------

// The history (the user's data folder) on a stall_fs mount at folder/mnt, the rows on
// folder/root, and the history-at-end child started there, with its standard error in
// folder/stderr.
class HistoryAtTheEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_ = MountStallFs(folder_, {});
    SKIP_WITHOUT_STALL_FS(mount_);
    fs::create_directory(root_);
  }

  // Starts the child, stalls the history's drive before the run starts and waits until row 1 has
  // reported: its record then waits in the history's writer, itself waiting on the drive.
  void ReportIntoAStalledHistory() {
    const int errors = ::open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errors, 0);
    ChildOptions options;
    options.argv = {g_self, kChildFlag, "history-at-end", root_.string(), mount_->MountPoint()};
    options.withInput = true;
    options.standardErrorFd = errors;
    std::string why;
    program_ = ChildProcess::Start(options, &why);
    ::close(errors);
    ASSERT_TRUE(program_) << why;
    ASSERT_EQ(program_->ReadLine(kGuard), "shown") << program_->Output();
    ASSERT_TRUE(mount_->Stall());
    ASSERT_TRUE(program_->Send("r"));
    ASSERT_EQ(program_->ReadLine(kGuard), "reported with 1 running") << program_->Output();
  }

  std::string HistoryPath() const {
    return (fs::path(mount_->MountPoint()) / "korvalo" / "history.jsonl").string();
  }
  std::string Errors() const { return testing_support::ReadAll(errorsPath_); }

  const TempDir folder_;
  const fs::path root_ = folder_ / "root";
  const fs::path errorsPath_ = folder_ / "stderr";
  std::unique_ptr<StalledMount> mount_;
  std::unique_ptr<ChildProcess> program_;
};

// Closed while row 2 still runs, the program ends without destructors (its workers end with the
// process); row 1's record, waiting on a drive that answers again a moment later, is in the file
// all the same.
TEST_F(HistoryAtTheEnd, AClosedWindowEndsOnlyOnceTheRecordIsWritten) {
  ReportIntoAStalledHistory();
  ASSERT_TRUE(program_->Send("c"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(mount_->Resume());
  const std::optional<int> status = program_->Wait(kGuard);
  ASSERT_TRUE(status.has_value()) << "still running " << kGuard.count() << " s after the close";
  EXPECT_EQ(DescribeStatus(*status), "exited 0") << Errors();
  const history::ReadOutcome history = history::ReadHistoryFile(HistoryPath(), false);
  ASSERT_EQ(history.records.size(), 1u) << "error " << history.error << "; " << Errors();
  EXPECT_EQ(history.records[0].run.order.number, 1);
  EXPECT_EQ(Errors().find("履歴に記録できなかった"), std::string::npos) << Errors();
  EXPECT_EQ(NamesIn(root_), std::vector<std::string>{});
}

// SIGTERM with the record still waiting on a drive that does not answer: the program ends as
// promised, killed by the signal, without its work files, and says on stderr, once, that the
// record is not in the history.
TEST_F(HistoryAtTheEnd, ASignalEndsInTimeAndSaysTheUnwrittenRecordOnce) {
  ReportIntoAStalledHistory();
  ASSERT_EQ(::kill(program_->Pid(), SIGTERM), 0);
  const Clock::time_point sent = Clock::now();
  const std::optional<int> status = program_->Wait(kGuard);
  const double elapsed = MillisecondsSince(sent);
  ASSERT_TRUE(status.has_value()) << "still running " << kGuard.count() << " s after SIGTERM";
  std::printf("[ measured ] ended %.0f ms after SIGTERM\n", elapsed);
  EXPECT_EQ(DescribeStatus(*status), "killed by signal " + std::to_string(SIGTERM));
  // Twice the promised second: room for a loaded machine, not for the history's full wait.
  EXPECT_LT(elapsed, 2000.0);
  EXPECT_EQ(NamesIn(root_), std::vector<std::string>{});
  const std::string line =
      "korvalo: 履歴に記録できなかった結果が 1 件あります（" + HistoryPath() + "）\n";
  const std::string errors = Errors();
  std::size_t said = 0;
  for (std::size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << errors;
}

// --- A worker thread the system refuses ------------------------------------------------

TEST(ThreadCreationFailure, RowsStartedRunCountedUnderTheBusyCursorAndTheFailureShowsOnce) {
  const TempDir root;
  std::string why;
  ChildOptions options;
  options.argv = {g_self, kChildFlag, "thread-limit", root.str()};
  std::unique_ptr<ChildProcess> program = ChildProcess::Start(options, &why);
  ASSERT_TRUE(program) << why;
  const std::optional<int> status = program->Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << program->Output();
  EXPECT_EQ(DescribeStatus(*status), "exited 0");
  EXPECT_EQ(program->Output(),
            "started 2, cursor busy\n"
            "box: スレッドを作れませんでした（システムのスレッド数の上限です）.\n"
            "all reported: 30 lines, cursor normal\n");
  EXPECT_EQ(NamesIn(root.path()), std::vector<std::string>{});
}

// Under a tight address-space limit the start command meets a thread it cannot create (its
// stack cannot be mapped) or workers that cannot get their buffers. Whatever it meets, nothing
// crashes, the program ends normally and no work file is left. (With a few MB to spare, Qt's
// raster painter cannot get its backing store and paints nothing, with warnings; that range is
// left out here, as its outcome is the toolkit's.)
TEST(MemoryLimit, StartingUnderATightLimitCrashesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator ends the process on a refused mapping";
#else
  for (const char* headroom : {"0", "40000000"}) {
    SCOPED_TRACE(std::string("headroom ") + headroom);
    const TempDir root;
    ChildOptions options;
    options.argv = {g_self, kChildFlag, "memory-limit", root.str(), headroom};
    std::string why;
    std::unique_ptr<ChildProcess> program = ChildProcess::Start(options, &why);
    ASSERT_TRUE(program) << why;
    const std::optional<int> status = program->Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << program->Output();
    EXPECT_EQ(DescribeStatus(*status), "exited 0") << program->Output();
    EXPECT_EQ(program->Output().rfind("started ", 0), 0u) << program->Output();
    EXPECT_EQ(NamesIn(root.path()), std::vector<std::string>{});
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(argc, argv);
  // The program records its runs in the user's data folder: here a temporary one, which the
  // child processes inherit.
  const testing_support::TempDir data;
  ::setenv("XDG_DATA_HOME", data.str().c_str(), 1);
  g_self = fs::canonical("/proc/self/exe").string();
  g_whyNoSandbox = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
