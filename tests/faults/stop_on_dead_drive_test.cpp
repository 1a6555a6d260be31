// The window's run on a drive that stops answering, driven through the real program in a child
// process on stall_fs mounts, as root in a private mount namespace (skipped elsewhere):
//
//   - 中止 while a row's worker waits on a dead drive: the stop takes effect in the window (no
//     worker outstanding, the normal cursor, the strip naming the row given up on), and a new
//     start runs the rows on drives that answer and none on the dead drive.
//   - A work file's freeing that never finishes (the server holds the close of the deleted file):
//     a row started on that disk meanwhile waits for it and the strip says so; once the disk has
//     been freeing it for the owner's bound, no row starts there, the strip says why, and further
//     starts take no more threads.
//
// Every wait has a guard far above what the program needs; the durations are printed, not
// checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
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
#include "system/block_freeing.h"
#include "toolkit/application.h"
#include "ui/mainform.h"
#include "ui/status_strip.h"
#include "wording/run_status_text.h"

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
using faults::StalledMount;
using faults::TakeCommands;
using testing_support::NamesIn;

// How long the child waits for a stop to take effect before it says it did not.
constexpr int kStopGuardMs = 5000;

std::string g_whyNoSandbox = "not started";  // set in main()
std::string g_self;                          // this program, for its child mode

// --- The child modes --------------------------------------------------------------------------

const char* EndName(run::RowEnd how) {
  switch (how) {
    case run::RowEnd::Reported:
      return "reported";
    case run::RowEnd::Stopped:
      return "stopped";
    case run::RowEnd::Aborted:
      return "aborted";
    case run::RowEnd::LeftBehind:
      return "left behind";
  }
  return "?";
}

// Says how each row's worker ended: "row 2 ended left behind".
class EndReporter final : public run::RunListener {
 public:
  void RowEnded(int number, run::RowEnd how, bool runEnded) override {
    Say("row " + std::to_string(number) + " ended " + EndName(how) + (runEnded ? ", run ended" : ""));
  }
};

int ThreadCount() {
  int threads = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

// The strip's whole text: what it shows may be cut off with "…", its tooltip (the label's) is not.
std::string StripText(const ui::StatusStrip& strip) {
  for (const QLabel* label : strip.findChildren<QLabel*>()) {
    if (label->text() == strip.Text()) return label->toolTip().toStdString();
  }
  return strip.Text().toStdString();
}

const std::string kDiskOfD = "0:1";  // drive d's disk key, as LiveAndStalledDrives makes it

// The commands both modes take on standard input:
//   'g'  presses ベンチマーク開始 and says "start: running ROWS threads N";
//   's'  presses the strip's 中止 and, once no worker is outstanding (or after kStopGuardMs),
//        says "stop: outstanding N after MS ms";
//   'q'  says "state: outstanding N cursor default|busy freeing MS threads N strip TEXT"
//        (freeing: how long drive d's disk has been freeing one file, -1 while it is not);
//   'c'  presses 閉じる.
void TakeRunCommands(TfrmMain& form) {
  const auto running = [&form] {
    std::string rows;
    for (int number = 1; number <= 4; ++number) {
      if (form.Core().Owner().RowRunning(number)) rows += (rows.empty() ? "" : ",") + std::to_string(number);
    }
    return rows.empty() ? std::string("none") : rows;
  };
  TakeCommands(&form, [&form, running](char command) {
    switch (command) {
      case 'g':
        form.cmdexecute->click();
        Say("start: running " + running() + " threads " + std::to_string(ThreadCount()));
        break;
      case 's': {
        const Clock::time_point pressed = Clock::now();
        form.RunStatusStrip()->StopButton()->click();
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, poll, pressed] {
          const double ms = MillisecondsSince(pressed);
          if (form.Core().Owner().Outstanding() != 0 && ms < kStopGuardMs) return;
          poll->deleteLater();
          poll->stop();
          Say("stop: outstanding " + std::to_string(form.Core().Owner().Outstanding()) + " after " +
              std::to_string(static_cast<int>(ms)) + " ms");
        });
        poll->start(10);
        break;
      }
      case 'q': {
        const auto freeing = sys::FreeingUnderWayFor(kDiskOfD);
        const bool busy =
            toolkit::Application::Instance()->ScreenCursor() == toolkit::Cursor::HourGlass;
        Say("state: outstanding " + std::to_string(form.Core().Owner().Outstanding()) + " cursor " +
            (busy ? "busy" : "default") + " freeing " +
            std::to_string(freeing ? freeing->count() : -1) + " threads " +
            std::to_string(ThreadCount()) + " strip " + StripText(*form.RunStatusStrip()));
        break;
      }
      case 'c':
        form.cmdClose->click();
        break;
      default:
        break;
    }
  });
}

// stop-run ROOT DRIVE WHEN: row 1 (8 KB x 128) on c, row 2 (1024 KB x 256) on d, started at once.
// Says "running" once row 2's work file exists (WHEN "mid-run"), or once the rows have started
// (WHEN "before-open": the drive is dead already).
int StopRunChild(const fs::path& root, const fs::path& drive, bool midRun, int argc, char** argv) {
  const testing_support::ScopedDriveTable table(faults::LiveAndStalledDrives(root, drive));
  fs::current_path(root);
  EndReporter ends;
  core::Listening listening;
  return app::RunProgram(argc, argv, [&ends, &listening, drive, midRun](TfrmMain& form) {
    listening = form.Core().Listen(ends);
    for (QCheckBox* check : {form.chkDisk1, form.chkDisk2, form.chkDisk3, form.chkDisk4}) {
      check->setChecked(check == form.chkDisk1 || check == form.chkDisk2);
    }
    form.Disk1->SetDrive('c');
    form.Disk2->SetDrive('d');
    form.lstSelectBlockSize2->setCurrentIndex(7);
    form.lstSelectRepeat2->setCurrentIndex(1);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { Say("window closed"); });
    TakeRunCommands(form);
    faults::StartAndSayWhenRowTwoRuns(form, drive, midRun);
  });
}

// freeing-run ROOT DRIVE BOUND_MS: row 1 alone (8 KB x 128) on d; the owner counts a disk freeing
// one file for BOUND_MS as not answering. Started with 'g'.
int FreeingRunChild(const fs::path& root, const fs::path& drive, int boundMs, int argc,
                    char** argv) {
  const testing_support::ScopedDriveTable table(faults::LiveAndStalledDrives(root, drive));
  fs::current_path(root);
  EndReporter ends;
  core::Listening listening;
  return app::RunProgram(argc, argv, [&ends, &listening, boundMs](TfrmMain& form) {
    run::OwnerBounds bounds;
    bounds.freeingStuckAfter = std::chrono::milliseconds(boundMs);
    form.Core().Owner().SetBounds(bounds);
    listening = form.Core().Listen(ends);
    for (QCheckBox* check : {form.chkDisk1, form.chkDisk2, form.chkDisk3, form.chkDisk4}) {
      check->setChecked(check == form.chkDisk1);
    }
    form.Disk1->SetDrive('d');
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { Say("window closed"); });
    TakeRunCommands(form);
    Say("shown");
  });
}

// --- The test's side --------------------------------------------------------------------------

// A stall_fs mount at <folder>/mnt and a live folder <folder>/root beside it.
using Drives = faults::LiveAndStalledFolders;

// The child's lines, read with guards.
class Child {
 public:
  explicit Child(std::unique_ptr<ChildProcess> process) : process_(std::move(process)) {}
  ChildProcess& process() { return *process_; }

  // The first line not yet awaited that starts with `prefix` (it may have come while an earlier
  // line was awaited: row 1 can report before row 2's file exists), the others kept in said();
  // empty when none came within kGuard.
  std::string Await(const std::string& prefix) {
    for (auto line = unawaited_.begin(); line != unawaited_.end(); ++line) {
      if (line->rfind(prefix, 0) == 0) {
        std::string found = std::move(*line);
        unawaited_.erase(line);
        return found;
      }
    }
    const Clock::time_point deadline = Clock::now() + kGuard;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      const std::optional<std::string> line = process_->ReadLine(left);
      if (!line) break;
      if (line->rfind(prefix, 0) == 0) return *line;
      said_.push_back(*line);
      unawaited_.push_back(*line);
    }
    ADD_FAILURE() << "no line starting '" << prefix << "'; the child said:\n" << Said();
    return {};
  }
  // Sends `command` and returns the answer starting with `prefix`.
  std::string Ask(const char* command, const std::string& prefix) {
    EXPECT_TRUE(process_->Send(command));
    return Await(prefix);
  }
  // Asks for the state until `done` holds for it (or kGuard has passed); returns the last state.
  std::string StateWhen(const std::function<bool(const std::string&)>& done) {
    const Clock::time_point deadline = Clock::now() + kGuard;
    std::string state;
    do {
      state = Ask("q", "state: ");
      if (state.empty() || done(state)) return state;
      ::usleep(50000);
    } while (Clock::now() < deadline);
    return state;
  }
  // Whether the child has said `line` among the lines skipped so far.
  bool HasSaid(const std::string& line) const {
    for (const std::string& said : said_) {
      if (said == line) return true;
    }
    return false;
  }
  std::string Said() const {
    std::string text;
    for (const std::string& line : said_) text += "  " + line + "\n";
    return text;
  }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::vector<std::string> said_;
  std::vector<std::string> unawaited_;  // said, and not yet taken by an Await
};

// "state: ... freeing MS ..." -> MS.
long Field(const std::string& state, const std::string& name) {
  const std::size_t at = state.find(" " + name + " ");
  if (at == std::string::npos) return -2;
  return std::strtol(state.c_str() + at + name.size() + 2, nullptr, 10);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Closes the window, lets the dead drive go and expects the process to end normally.
void CloseAndRelease(Child& child, StalledMount& mount) {
  ASSERT_TRUE(child.process().Send("c"));
  EXPECT_FALSE(child.Await("window closed").empty()) << "the window did not close";
  // A thread of the process may wait on the dead drive for good: only the drive's end frees it.
  mount.Release();
  const std::optional<int> status = child.process().Wait(kGuard);
  ASSERT_TRUE(status.has_value()) << "the process did not end once its dead drive was gone";
  EXPECT_EQ(DescribeStatus(*status), "exited 0");
}

struct StopCase {
  const char* name;
  bool holdsRequests;  // the server holds the requests it read; else it stops reading
  bool midRun;         // the server dies while row 2 writes; else before the rows start
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopOnDeadDrive : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopOnDeadDrive, TakesEffectAndANewStartRunsOnlyTheLiveDrive) {
  const StopCase& c = GetParam();
  Drives drives;
  StalledMount::Options mountOptions;
  mountOptions.holdRequests = c.holdsRequests;
  MOUNT_STALLED_DRIVE_OR_SKIP(drives, mountOptions, g_whyNoSandbox);
  std::string why;

  ASSERT_TRUE(c.midRun || drives.mount->Stall());
  ChildOptions options;
  options.argv = {g_self,
                  kChildFlag,
                  "stop-run",
                  drives.root.string(),
                  drives.point.string(),
                  c.midRun ? "mid-run" : "before-open"};
  options.withInput = true;
  std::unique_ptr<ChildProcess> process = ChildProcess::Start(options, &why);
  ASSERT_TRUE(process) << why;
  Child child(std::move(process));
  ASSERT_FALSE(child.Await("running").empty());
  if (c.midRun) {
    ASSERT_TRUE(drives.mount->Stall());
  }
  // Row 1, on the live drive, reports; row 2 waits on the dead one for good.
  ASSERT_FALSE(child.Await("row 1 ended reported").empty());
  ::usleep(300000);
  const std::string before = child.Ask("q", "state: ");
  ASSERT_EQ(Field(before, "outstanding"), 1) << before;

  const std::string stopped = child.Ask("s", "stop: ");
  EXPECT_TRUE(Contains(stopped, "stop: outstanding 0 ")) << stopped;
  EXPECT_TRUE(child.HasSaid("row 2 ended left behind, run ended")) << child.Said();
  const std::string after = child.Ask("q", "state: ");
  EXPECT_TRUE(Contains(after, " cursor default ")) << after;
  // "2番目はドライブが応答しないため待たずに終えました（作業ファイルはドライブに残っています）（所要時間 …）"
  const std::string ended = wording::EndedText(0, {}, {2});
  EXPECT_TRUE(Contains(after, " strip " + ended.substr(0, ended.find("（所要時間 ")) + "（所要時間 "))
      << after;

  // Started again: row 1 runs and reports; no second worker waits on the dead drive, and the
  // strip says why row 2 did not start.
  const std::string started = child.Ask("g", "start: ");
  EXPECT_TRUE(Contains(started, "start: running 1 ")) << started;
  const std::string notice = child.Ask("q", "state: ");
  EXPECT_TRUE(Contains(notice, " strip " + wording::WorkerLeftOnDiskText({2}))) << notice;
  EXPECT_FALSE(child.Await("row 1 ended reported, run ended").empty());
  // The file is removed on its disk's freeing thread, just after the report.
  for (int look = 0; look < 100 && !NamesIn(drives.root).empty(); ++look) ::usleep(50000);
  EXPECT_EQ(NamesIn(drives.root), std::vector<std::string>{}) << "row 1's work file stayed";
  std::printf("[ measured ] %s: %s\n", c.name, stopped.c_str());

  CloseAndRelease(child, *drives.mount);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StopOnDeadDrive,
    ::testing::Values(StopCase{"StopsReadingBeforeTheFileIsOpen", false, false},
                      StopCase{"HoldsARequestBeforeTheFileIsOpen", true, false},
                      StopCase{"StopsReadingMidRun", false, true},
                      StopCase{"HoldsARequestMidRun", true, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST(DeletionThatNeverFinishes, RowsThereWaitThenDoNotStartAndTakeNoMoreThreads) {
  constexpr int kBoundMs = 1500;
  Drives drives;
  StalledMount::Options mountOptions;
  mountOptions.arguments = {"--hold-unlinked-close"};
  MOUNT_STALLED_DRIVE_OR_SKIP(drives, mountOptions, g_whyNoSandbox);
  std::string why;

  ChildOptions options;
  options.argv = {g_self,
                  kChildFlag,
                  "freeing-run",
                  drives.root.string(),
                  drives.point.string(),
                  std::to_string(kBoundMs)};
  options.withInput = true;
  std::unique_ptr<ChildProcess> process = ChildProcess::Start(options, &why);
  ASSERT_TRUE(process) << why;
  Child child(std::move(process));
  ASSERT_FALSE(child.Await("shown").empty());

  // The first run reports; its work file's freeing waits for the server for good.
  ASSERT_TRUE(Contains(child.Ask("g", "start: "), "start: running 1 "));
  ASSERT_FALSE(child.Await("row 1 ended reported, run ended").empty());
  const std::string freeing =
      child.StateWhen([](const std::string& state) { return Field(state, "freeing") >= 0; });
  ASSERT_GE(Field(freeing, "freeing"), 0) << "the work file's freeing never began: " << freeing;

  // A second run there, before the bound: its row waits for the freeing, and the strip says so.
  const std::string second = child.Ask("g", "start: ");
  ASSERT_TRUE(Contains(second, "start: running 1 ")) << second;
  const std::string waiting = child.StateWhen([](const std::string& state) {
    return Contains(state, " strip 1:前回の作業ファイルの削除を待っています");
  });
  EXPECT_TRUE(Contains(waiting, " strip 1:前回の作業ファイルの削除を待っています")) << waiting;
  EXPECT_LT(Field(waiting, "freeing"), kBoundMs) << "too slow to see the wait: " << waiting;
  EXPECT_TRUE(Contains(child.Ask("s", "stop: "), "stop: outstanding 0 "));

  // Past the bound: the disk does not answer. No row starts there, the strip says why, and
  // neither start adds a thread.
  const std::string stuck = child.StateWhen(
      [](const std::string& state) { return Field(state, "freeing") >= kBoundMs; });
  ASSERT_GE(Field(stuck, "freeing"), kBoundMs) << stuck;
  const long threads = Field(stuck, "threads");
  const std::string kNotAnswering = " strip " + wording::DiskNotAnsweringText({1});
  for (const char* run : {"third", "fourth"}) {
    SCOPED_TRACE(run);
    const std::string started = child.Ask("g", "start: ");
    EXPECT_TRUE(Contains(started, "start: running none ")) << started;
    EXPECT_EQ(Field(started, "threads"), threads) << started;
    const std::string state = child.Ask("q", "state: ");
    EXPECT_TRUE(Contains(state, kNotAnswering)) << state;
    EXPECT_EQ(Field(state, "outstanding"), 0) << state;
  }

  CloseAndRelease(child, *drives.mount);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 5 && std::strcmp(argv[1], kChildFlag) == 0) {
    if (std::strcmp(argv[2], "stop-run") == 0) {
      return StopRunChild(argv[3], argv[4], std::strcmp(argv[5], "mid-run") == 0, argc, argv);
    }
    if (std::strcmp(argv[2], "freeing-run") == 0) {
      return FreeingRunChild(argv[3], argv[4], std::atoi(argv[5]), argc, argv);
    }
    return 2;
  }
  g_self = fs::canonical("/proc/self/exe").string();
  g_whyNoSandbox = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
