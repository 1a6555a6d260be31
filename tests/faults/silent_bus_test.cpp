// The program beside message buses that accept connections and never answer (a bus daemon stopped
// with SIGSTOP), driven through the real program in a child process: a silent system bus, where
// the sleep inhibition falls back to the login manager when the portal is absent, and a silent
// session bus, which the program and the toolkit use from the start.
//
// The buses are private daemons of the test (tests/desktop/test_bus.conf), no desktop's own. The
// window must answer while the bus is silent, the run must report, and 閉じる must end the
// program. Every wait has a guard far above what the program needs, so a fault shows as a
// failure, not as a hung test; the durations are printed, not checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "faults/child_mode.h"
#include "faults/child_process.h"
#include "faults/virtual_display.h"
#include "support/run_spies.h"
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
using faults::TakeCommands;
using testing_support::NamesIn;
using testing_support::TempDir;

std::string g_self;  // this program, for its child mode

// bus-run ROOT: row 1 alone on drive c (ROOT), 8 KB x 128. Says "shown" once the window is on
// screen and "reported N lines" when the row reports; takes commands on standard input: 's'
// presses start, 'p' paints the window and answers "pong", 'c' presses 閉じる.
int BusRunChild(const fs::path& root, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  testing_support::RowEndCalls rowEnds;
  return app::RunProgram(argc, argv, [&rowEnds](TfrmMain& form) {
    for (QCheckBox* check : {form.chkDisk1, form.chkDisk2, form.chkDisk3, form.chkDisk4}) {
      check->setChecked(check == form.chkDisk1);
    }
    rowEnds.Follow(form.Core().Owner(), [&form](int) {
      Say("reported " + std::to_string(form.ResultBox->count()) + " lines");
    });
    TakeCommands(&form, [&form](char command) {
      if (command == 's') {
        form.cmdexecute->click();
      } else if (command == 'p') {
        form.repaint();
        Say("pong");
      } else if (command == 'c') {
        form.cmdClose->click();
      }
    });
    Say("shown");
  });
}

// A private message bus daemon of the test's own; stopped, it accepts connections and answers
// nothing. Killed with the object.
class BusDaemon {
 public:
  static std::unique_ptr<BusDaemon> Start(std::string* why) {
    if (!testing_support::HaveProgram("dbus-daemon")) {
      *why = "dbus-daemon is not installed (Debian package dbus-daemon)";
      return nullptr;
    }
    ChildOptions options;
    options.argv = {"/usr/bin/dbus-daemon", std::string("--config-file=") + TEST_BUS_CONF,
                    "--nofork", "--print-address=1"};
    std::unique_ptr<ChildProcess> daemon = ChildProcess::Start(options, why);
    if (!daemon) return nullptr;
    const std::optional<std::string> address = daemon->ReadLine(kGuard);
    if (!address || address->empty()) {
      *why = "dbus-daemon did not say its address";
      return nullptr;
    }
    return std::unique_ptr<BusDaemon>(new BusDaemon(std::move(daemon), *address));
  }
  const std::string& Address() const { return address_; }
  bool Stop() { return ::kill(daemon_->Pid(), SIGSTOP) == 0; }

 private:
  BusDaemon(std::unique_ptr<ChildProcess> daemon, std::string address)
      : daemon_(std::move(daemon)), address_(std::move(address)) {}
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

struct BusCase {
  const char* name;
  bool silentSession;
  bool silentSystem;
  bool onX;  // on a virtual X display, where the toolkit itself uses the session bus
};

void PrintTo(const BusCase& c, std::ostream* out) { *out << c.name; }

class SilentBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(SilentBus, TheWindowAnswersTheRunReportsAndClosingEndsTheProgram) {
  const BusCase& c = GetParam();
  std::string why;
  std::unique_ptr<BusDaemon> session = BusDaemon::Start(&why);
  if (!session) GTEST_SKIP() << why;
  std::unique_ptr<BusDaemon> system = BusDaemon::Start(&why);
  if (!system) GTEST_SKIP() << why;
  std::unique_ptr<faults::VirtualDisplay> display;
  if (c.onX) {
    display = faults::VirtualDisplay::Start(&why);
    if (!display) GTEST_SKIP() << why;
  }
  ASSERT_TRUE(!c.silentSession || session->Stop());
  ASSERT_TRUE(!c.silentSystem || system->Stop());

  const TempDir root;
  ChildOptions options;
  options.argv = {g_self, kChildFlag, "bus-run", root.str()};
  options.withInput = true;
  options.environment = {"DBUS_SESSION_BUS_ADDRESS=" + session->Address(),
                         "DBUS_SYSTEM_BUS_ADDRESS=" + system->Address()};
  if (display) {
    options.environment.push_back("QT_QPA_PLATFORM=xcb");
    options.environment.push_back("DISPLAY=" + display->Name());
  }
  const Clock::time_point started = Clock::now();
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(options, &why);
  ASSERT_TRUE(child) << why;
  ASSERT_EQ(child->ReadLine(kGuard), "shown") << child->Output();
  const double shown = MillisecondsSince(started);

  // Pings from the start of the window's loop and on through the run, until the row reports.
  std::vector<std::string> said;
  double slowest = 0;
  bool reported = false;
  const auto ping = [&](int number) {
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(child->Send("p"));
    for (;;) {
      const std::optional<std::string> line = child->ReadLine(kGuard);
      ASSERT_TRUE(line.has_value()) << "the window stopped answering at ping " << number;
      if (*line == "pong") break;
      said.push_back(*line);
      if (line->rfind("reported ", 0) == 0) reported = true;
    }
    slowest = std::max(slowest, MillisecondsSince(sent));
  };
  for (int number = 1; number <= 5; ++number) ASSERT_NO_FATAL_FAILURE(ping(number));
  ASSERT_TRUE(child->Send("s"));
  for (int number = 6; number <= 200 && !reported; ++number) {
    ASSERT_NO_FATAL_FAILURE(ping(number));
    ::usleep(20000);
  }
  ASSERT_TRUE(reported) << "the row never reported";
  EXPECT_EQ(said, std::vector<std::string>{"reported 15 lines"});

  const Clock::time_point closing = Clock::now();
  ASSERT_TRUE(child->Send("c"));
  const std::optional<int> status = child->Wait(kGuard);
  ASSERT_TRUE(status.has_value()) << "still running " << kGuard.count() << " s after 閉じる";
  std::printf(
      "[ measured ] %s: window shown after %.0f ms, slowest ping %.0f ms, ended %.0f ms "
      "after 閉じる\n",
      c.name, shown, slowest, MillisecondsSince(closing));
  EXPECT_EQ(DescribeStatus(*status), "exited 0");
  EXPECT_EQ(NamesIn(root.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Buses, SilentBus,
                         ::testing::Values(BusCase{"SilentSystemBus", false, true, false},
                                           BusCase{"SilentSessionBus", true, false, false},
                                           BusCase{"BothSilent", true, true, false},
                                           BusCase{"SilentSessionBusOnX", true, false, true}),
                         [](const ::testing::TestParamInfo<BusCase>& info) {
                           return info.param.name;
                         });

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], kChildFlag) == 0 && std::strcmp(argv[2], "bus-run") == 0) {
    return BusRunChild(argv[3], argc, argv);
  }
  g_self = fs::canonical("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
