// Closing the program while a worker waits on a drive whose FUSE server has stopped answering, for
// both ways a server dies (it stops reading requests, which stay queued in the kernel; or it has
// read one and holds it unanswered) and both moments (before the worker has opened its work file;
// in the middle of its run). Driven through the real program in a child process on a stall_fs
// mount, as root in a private mount namespace (skipped elsewhere).
//
// What the user sees every time: the window closes at once. The process ends at once only where
// the server stopped reading before the worker opened its file. Otherwise the kernel keeps it:
// its worker waits for a request the server has read, or closing the open work file at the
// process's end waits for the server (FUSE's flush), and not even SIGKILL ends it until the
// server answers or is gone; its work file then stays on that drive. Every wait has a guard far
// above what the program needs; the durations are printed, not checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "drives/drive_table.h"
#include "faults/child_mode.h"
#include "faults/child_process.h"
#include "faults/live_and_stalled_drives.h"
#include "faults/row_choices.h"
#include "faults/stalled_mount.h"
#include "support/file_contents.h"
#include "support/root_sandbox.h"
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
using faults::LiveAndStalledFolders;
using faults::StalledMount;
using faults::TakeCommands;
using testing_support::NamesIn;

std::string g_whyNoSandbox = "not started";  // set in main()
std::string g_self;                          // this program, for its child mode

// close-run ROOT DRIVE WHEN: drive c is ROOT, drive d the FUSE mount DRIVE, described as the
// mount table describes it. Row 2 alone runs on d, 1024 KB x 256. It says "running" once its work
// file exists there (WHEN "mid-run"), or once the row has started (WHEN "before-open": the drive
// is dead already). On 'c' from standard input it says how many workers run and presses 閉じる;
// it says "window closed" when the window has gone and the event loop ends.
int CloseRunChild(const fs::path& root, const fs::path& drive, bool midRun, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(faults::LiveAndStalledDrives(root, drive));
  fs::current_path(root);
  return app::RunProgram(argc, argv, [drive, midRun](TfrmMain& form) {
    for (QCheckBox* check : {form.chkDisk1, form.chkDisk2, form.chkDisk3, form.chkDisk4}) {
      check->setChecked(check == form.chkDisk2);
    }
    form.Disk2->SetDrive('d');
    form.lstSelectBlockSize2->setCurrentIndex(7);
    form.lstSelectRepeat2->setCurrentIndex(1);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { Say("window closed"); });
    TakeCommands(&form, [&form](char command) {
      if (command != 'c') return;
      Say("closing with " + std::to_string(form.Core().Owner().Outstanding()) + " worker running");
      form.cmdClose->click();
    });
    faults::StartAndSayWhenRowTwoRuns(form, drive, midRun);
  });
}

struct ServerCase {
  const char* name;
  bool holdsRequests;  // the server holds the requests it read; else it stops reading
  bool midRun;         // the server dies in the middle of the run; else before the row starts
  bool endsAtOnce;     // the process ends without waiting for the server
};

void PrintTo(const ServerCase& c, std::ostream* out) { *out << c.name; }

class DeadServerAtClose : public ::testing::TestWithParam<ServerCase> {};

TEST_P(DeadServerAtClose, TheWindowClosesAndTheWorkFileStaysOnThatDrive) {
  const ServerCase& c = GetParam();
  LiveAndStalledFolders drives;
  StalledMount::Options mountOptions;
  mountOptions.holdRequests = c.holdsRequests;
  MOUNT_STALLED_DRIVE_OR_SKIP(drives, mountOptions, g_whyNoSandbox);
  std::string why;

  ASSERT_TRUE(c.midRun || drives.mount->Stall());
  ChildOptions options;
  options.argv = {g_self,
                  kChildFlag,
                  "close-run",
                  drives.root.string(),
                  drives.point.string(),
                  c.midRun ? "mid-run" : "before-open"};
  options.withInput = true;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(options, &why);
  ASSERT_TRUE(child) << why;
  ASSERT_EQ(child->ReadLine(kGuard), "running") << child->Output();
  if (c.midRun) {
    ASSERT_TRUE(drives.mount->Stall());
  } else {
    // Time for the worker to reach its file; it waits there for good.
    ::usleep(300000);
  }

  const Clock::time_point pressed = Clock::now();
  ASSERT_TRUE(child->Send("c"));
  ASSERT_EQ(child->ReadLine(kGuard), "closing with 1 worker running");
  ASSERT_EQ(child->ReadLine(kGuard), "window closed") << "the window did not close";
  const double closed = MillisecondsSince(pressed);
  std::optional<int> status = child->Wait(c.endsAtOnce ? kGuard : std::chrono::seconds(1));
  if (c.endsAtOnce) {
    ASSERT_TRUE(status.has_value()) << "the process did not end within " << kGuard.count() << " s";
  } else {
    ASSERT_FALSE(status.has_value()) << "the process ended while its drive's server was dead";
    ::kill(child->Pid(), SIGKILL);
    EXPECT_FALSE(child->Wait(std::chrono::seconds(1)).has_value()) << "SIGKILL ended it";
  }
  const double dead = MillisecondsSince(pressed);
  // The server answers again: whatever it was asked is answered.
  ASSERT_TRUE(drives.mount->Resume());
  if (!status) status = child->Wait(kGuard);
  ASSERT_TRUE(status.has_value()) << "the process did not end once the server answered";
  std::printf("[ measured ] %s: window closed %.0f ms after 閉じる; process ended %s\n", c.name,
              closed,
              c.endsAtOnce ? ("after " + std::to_string(static_cast<int>(dead)) + " ms").c_str()
                           : "once the server answered");
  EXPECT_EQ(DescribeStatus(*status), "exited 0");
  // A worker that reached its file before the server died leaves it there.
  EXPECT_EQ(NamesIn(drives.point),
            c.midRun ? std::vector<std::string>{"bench002.tmp"} : std::vector<std::string>{});
  EXPECT_EQ(NamesIn(drives.root), std::vector<std::string>{});
  drives.mount->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DeadServerAtClose,
    ::testing::Values(ServerCase{"StopsReadingBeforeTheFileIsOpen", false, false, true},
                      ServerCase{"HoldsARequestBeforeTheFileIsOpen", true, false, false},
                      ServerCase{"StopsReadingMidRun", false, true, false},
                      ServerCase{"HoldsARequestMidRun", true, true, false}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return info.param.name; });

}  // namespace

int main(int argc, char** argv) {
  if (argc > 5 && std::strcmp(argv[1], kChildFlag) == 0 && std::strcmp(argv[2], "close-run") == 0) {
    return CloseRunChild(argv[3], argv[4], std::strcmp(argv[5], "mid-run") == 0, argc, argv);
  }
  g_self = fs::canonical("/proc/self/exe").string();
  g_whyNoSandbox = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
