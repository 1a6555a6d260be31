// The program under limits the system puts on a user, and an ending signal while its window can do
// nothing: each driven through the real program in a child process.
//
// - A process limit (RLIMIT_NPROC) or an address-space limit lowered while the window is idle, as
//   `prlimit --pid` does it: the window must still paint and answer, and SIGTERM must end the
//   program. Root is spared the process limit, so the program runs as the second user (see
//   second_user.h); it runs offscreen, and on a virtual X display where Xvfb is installed.
// - An ending signal while the GUI thread is stuck: the program must still end, as killed by that
//   signal, and remove the work files of the workers that have not reported.
//
// Every wait has a guard far above what the program needs, so a fault shows as a failure, not as
// a hung test; the durations are printed, not checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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
#include "faults/child_mode.h"
#include "faults/child_process.h"
#include "faults/ending_signal.h"
#include "faults/row_choices.h"
#include "faults/second_user.h"
#include "faults/virtual_display.h"
#include "support/answered_boxes.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/mainform.h"

namespace {

namespace fs = std::filesystem;
using faults::ChildOptions;
using faults::ChildProcess;
using faults::Clock;
using faults::DescribeStatus;
using faults::kChildFlag;
using faults::kGuard;
using faults::MillisecondsSince;
using faults::Say;
using faults::TakeCommands;
using faults::WorkFile;
using testing_support::NamesIn;
using testing_support::TempDir;

std::string g_self;  // this program, for its child modes

// --- The child modes: the program's own start-up, driven from inside -------------------------

// Four rows of 4096 KB x 16384: no row ends before the test is done with it.
void ChooseFourHugeRows(TfrmMain& form) {
  faults::CheckAllRows(form);
  faults::ChooseHugeRows(form);
}

// limit-run ROOT: four huge rows on drive c (ROOT). Once the window has been idle long enough for
// the idle threads of the toolkit's painting pool to end, says "idle"; then takes commands on
// standard input: 's' presses start (its error box is shown for real, and "started N" said once
// it is closed), 'p' paints every window on screen and answers "pong", 'o' presses the OK of an
// open box.
int LimitRunChild(const fs::path& root, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  // Runs of 64 GiB a row do not fit: the user starts them anyway. The error box of the thread
  // that cannot be made is shown for real.
  const testing_support::AnsweredBoxes boxes(sys::IDYES,
                                             testing_support::AnsweredBoxes::Answering::QuestionsOnly);
  return app::RunProgram(argc, argv, [](TfrmMain& form) {
    ChooseFourHugeRows(form);
    TakeCommands(&form, [&form](char command) {
      if (command == 's') {
        QTimer::singleShot(0, &form, [&form] {
          form.cmdexecute->click();
          Say("started " + std::to_string(form.Core().Owner().Outstanding()));
        });
      } else if (command == 'p') {
        for (QWidget* window : QApplication::topLevelWidgets()) {
          if (window->isVisible()) window->repaint();
        }
        Say("pong");
      } else if (command == 'o') {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        Say(box != nullptr ? "box: " + box->text().toStdString() : std::string("no box"));
        if (box != nullptr) box->accept();
      }
    });
    // A pool thread that has had nothing to do for the pool's expiry time ends; the window is
    // left alone until then, as a window the user has not touched for a while.
    const int expiry = QThreadPool::globalInstance()->expiryTimeout();
    QTimer::singleShot(expiry < 0 ? 0 : expiry + 2000, &form, [] { Say("idle"); });
  });
}

// stuck-run ROOT: four huge rows on drive c (ROOT); once all four work files exist it says
// "running" and its GUI thread stops for good, as one stuck in the toolkit would.
int StuckRunChild(const fs::path& root, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  // Runs of 64 GiB a row do not fit: the user starts them anyway.
  const testing_support::AnsweredBoxes boxes(sys::IDYES);
  return app::RunProgram(argc, argv, [root](TfrmMain& form) {
    ChooseFourHugeRows(form);
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [root] {
      for (int number = 1; number <= 4; ++number) {
        if (!fs::exists(WorkFile(root, number))) return;
      }
      Say("running");
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    QTimer::singleShot(0, &form, [&form, poll] {
      form.cmdexecute->click();
      poll->start(5);
    });
  });
}

int RunChild(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "limit-run" && argc > 3) return LimitRunChild(argv[3], argc, argv);
  if (mode == "stuck-run" && argc > 3) return StuckRunChild(argv[3], argc, argv);
  return 2;
}

// --- Helpers of the tests -----------------------------------------------------------------

// The tasks (threads) of a user's processes, as the process limit counts them.
int TasksOfUser(uid_t uid) {
  int tasks = 0;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(process.path() / "status");
    std::string line;
    uid_t owner = 0;
    int threads = 0;
    bool ownerRead = false;
    while (std::getline(status, line)) {
      if (line.rfind("Uid:", 0) == 0) ownerRead = std::sscanf(line.c_str(), "Uid: %u", &owner) == 1;
      if (line.rfind("Threads:", 0) == 0) threads = std::stoi(line.substr(8));
    }
    if (ownerRead && owner == uid) tasks += threads;
  }
  return tasks;
}

long long AddressSpaceOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  }
  return 0;
}

// Lowers a limit of a process of the second user's as `prlimit --pid` run by that user does (root
// may lack the capability to change another user's limits); "" on success, else why not.
std::string LowerLimitAsSecondUser(pid_t pid, int resource, long long value) {
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  const pid_t helper = ::fork();
  if (helper == 0) {
    if (!faults::BecomeSecondUser()) ::_exit(120);
    ::_exit(::prlimit(pid, static_cast<__rlimit_resource>(resource), &limit, nullptr) == 0 ? 0
                                                                                           : errno);
  }
  int status = 0;
  if (helper < 0 || ::waitpid(helper, &status, 0) != helper || !WIFEXITED(status)) {
    return "the helper did not run";
  }
  if (WEXITSTATUS(status) == 0) return "";
  return WEXITSTATUS(status) == 120 ? "cannot become the second user"
                                    : std::string("prlimit: ") + std::strerror(WEXITSTATUS(status));
}

// --- A limit lowered while the window is idle ------------------------------------------------

struct LimitCase {
  const char* name;
  int resource;        // RLIMIT_NPROC or RLIMIT_AS
  long long headroom;  // above what the idle program has: tasks, or bytes of address space
  bool onX;            // on a virtual X display rather than offscreen
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class LimitWhileIdle : public ::testing::TestWithParam<LimitCase> {};

// Start is pressed with four rows; the rows the system allows run. The window must go on painting
// and answering, and SIGTERM must end the program as killed by it, with no work file left.
TEST_P(LimitWhileIdle, TheWindowPaintsAndAnswersAndSigtermEndsIt) {
  const LimitCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  if (c.resource == RLIMIT_AS) {
    GTEST_SKIP() << "a sanitizer's allocator ends the process on a refused mapping";
  }
#endif
  std::string why;
  const std::unique_ptr<faults::SecondUserProgram> program =
      faults::SecondUserProgram::Make(g_self, &why);
  if (!program) GTEST_SKIP() << "the second user cannot run here: " << why;
  std::unique_ptr<faults::VirtualDisplay> display;
  if (c.onX) {
    display = faults::VirtualDisplay::Start(&why);
    if (!display) GTEST_SKIP() << why;
  }
  // The drive: a folder of the second user's, in a folder it may enter.
  const TempDir folder;
  const fs::path root = folder / "drive";
  ASSERT_EQ(::chmod(folder.str().c_str(), 0755), 0);
  fs::create_directory(root);
  ASSERT_EQ(::chown(root.c_str(), faults::kSecondUser, faults::kSecondGroup), 0);
  const int startFd = ::open(program->Folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(startFd, 0);

  ChildOptions options;
  options.argv = {program->Path(), kChildFlag, "limit-run", root.string()};
  options.secondUser = true;
  options.withInput = true;
  options.currentFolder = startFd;
  // At twice the size, as on a high-density screen: the toolkit's style then paints frames whose
  // fills are shared out among the painting pool's threads.
  options.environment = {"QT_SCALE_FACTOR=2"};
  if (display) {
    options.environment.push_back("QT_QPA_PLATFORM=xcb");
    options.environment.push_back("DISPLAY=" + display->Name());
  }
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(options, &why);
  ::close(startFd);
  ASSERT_TRUE(child) << why;
  ASSERT_EQ(child->ReadLine(std::chrono::seconds(90)), "idle") << child->Output();

  const long long idle =
      c.resource == RLIMIT_NPROC ? TasksOfUser(faults::kSecondUser) : AddressSpaceOf(child->Pid());
  ASSERT_EQ(LowerLimitAsSecondUser(child->Pid(), c.resource, idle + c.headroom), "");

  // Start, then pings while the error box is up (where the system refused a worker), OK, and
  // pings again. What else the child says on the way is kept.
  std::vector<std::string> said;
  const auto readUntil = [&](const std::string& prefix) {
    while (const std::optional<std::string> line = child->ReadLine(kGuard)) {
      if (line->rfind(prefix, 0) == 0) return true;
      said.push_back(*line);
    }
    return false;
  };
  double slowest = 0;
  const auto ping = [&](int number) {
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(child->Send("p"));
    ASSERT_TRUE(readUntil("pong")) << "the window stopped answering at ping " << number;
    slowest = std::max(slowest, MillisecondsSince(sent));
  };
  ASSERT_TRUE(child->Send("s"));
  for (int number = 1; number <= 3; ++number) ASSERT_NO_FATAL_FAILURE(ping(number));
  ASSERT_TRUE(child->Send("o"));
  for (int number = 4; number <= 6; ++number) ASSERT_NO_FATAL_FAILURE(ping(number));
  const auto started = [&said] {
    return std::find_if(said.begin(), said.end(),
                        [](const std::string& line) { return line.rfind("started ", 0) == 0; });
  };
  if (started() == said.end()) {
    ASSERT_TRUE(readUntil("started ")) << "the start command never came back";
    said.push_back("started");
  }
  std::string heard;
  for (const std::string& line : said) heard += (heard.empty() ? "" : "; ") + line;
  std::printf("[ measured ] %s: %s\n", c.name, heard.c_str());

  ASSERT_EQ(::kill(child->Pid(), SIGTERM), 0);
  const Clock::time_point sent = Clock::now();
  const std::optional<int> status = child->Wait(kGuard);
  ASSERT_TRUE(status.has_value()) << "still running " << kGuard.count() << " s after SIGTERM";
  std::printf("[ measured ] %s: slowest of 6 pings %.0f ms; ended %.0f ms after SIGTERM\n", c.name,
              slowest, MillisecondsSince(sent));
  EXPECT_EQ(DescribeStatus(*status), "killed by signal " + std::to_string(SIGTERM));
  EXPECT_EQ(NamesIn(root), std::vector<std::string>{});
}

constexpr long long kMiB = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitWhileIdle,
    ::testing::Values(LimitCase{"ProcessLimitAtTheIdleCount", RLIMIT_NPROC, 0, false},
                      LimitCase{"ProcessLimitTwoAbove", RLIMIT_NPROC, 2, false},
                      LimitCase{"AddressSpace4MiBAbove", RLIMIT_AS, 4 * kMiB, false},
                      LimitCase{"AddressSpace24MiBAbove", RLIMIT_AS, 24 * kMiB, false},
                      LimitCase{"OnXProcessLimitAtTheIdleCount", RLIMIT_NPROC, 0, true},
                      LimitCase{"OnXProcessLimitTwoAbove", RLIMIT_NPROC, 2, true},
                      LimitCase{"OnXAddressSpace4MiBAbove", RLIMIT_AS, 4 * kMiB, true},
                      LimitCase{"OnXAddressSpace24MiBAbove", RLIMIT_AS, 24 * kMiB, true}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// --- An ending signal while the GUI thread is stuck -----------------------------------------

class EndingSignalWhileStuck : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignalWhileStuck, EndsTheProgramWithTheSignalsStatusAndRemovesTheWorkFiles) {
  const int signal = GetParam();
  const TempDir root;
  ChildOptions options;
  options.argv = {g_self, kChildFlag, "stuck-run", root.str()};
  std::string why;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(options, &why);
  ASSERT_TRUE(child) << why;
  ASSERT_EQ(child->ReadLine(kGuard), "running") << child->Output();
  faults::ExpectEndsOnSignal(*child, signal, kGuard, root.path());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalWhileStuck,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         faults::SignalCaseName);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], faults::kCanStartSwitch) == 0) return 0;
  if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(argc, argv);
  g_self = fs::canonical("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
