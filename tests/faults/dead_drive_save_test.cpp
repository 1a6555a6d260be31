// Saving the result list where a drive no longer answers, driven through the real program in a
// child process: a file typed into the save dialog on the dead drive, a file the dialog was
// answered with there, the last saved file's drive dying before the next save, and a program
// started in a folder of the dead drive. The window must answer throughout; a save to the dead
// drive fails with the write-failure box once the drive has not answered in time.
//
// The dead drive is a stall_fs mount (an in-memory FUSE file system of this suite that stops
// answering when told); the cases need root and run in a private mount namespace, entered at the
// start of main(), and are skipped elsewhere. Every wait has a guard far above what the program
// needs; the durations are printed, not checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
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
#include "faults/live_and_stalled_drives.h"
#include "faults/stalled_mount.h"
#include "support/answered_boxes.h"
#include "support/answered_file_dialogs.h"
#include "support/file_dialog_shown.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/drive_answer.h"
#include "ui/mainform.h"

namespace {

namespace fs = std::filesystem;
using faults::ChildOptions;
using faults::ChildProcess;
using faults::Clock;
using faults::DescribeStatus;
using faults::kChildDriveAnswerMs;
using faults::kChildFlag;
using faults::MillisecondsSince;
using faults::Say;
using faults::LiveAndStalledFolders;
using faults::StalledMount;
using faults::TakeCommands;

// Far above what any case needs (the child gives a drive kChildDriveAnswerMs to answer).
constexpr std::chrono::seconds kDeadDriveGuard(40);

std::string g_whyNoSandbox = "not started";  // set in main()
std::string g_self;                          // this program, for its child mode

// --- The child mode ---------------------------------------------------------------------------

// save-run ROOT TARGET: drive c is ROOT; the list holds two lines. Commands on standard input:
//   'a'  saves through a dialog answered with TARGET (not shown);
//   't'  saves through the real dialog, TARGET typed into its name field and accepted;
//   'o'  presses save, says what the real dialog offers and where it is, and cancels it;
//   'p'  paints the window and answers "pong";   'c'  presses 閉じる.
// Each save says "saved" once the command has returned, then "box: TEXT / CAPTION" for each box.
int SaveRunChild(const fs::path& root, const QString& target, int argc, char** argv) {
  sys::SetDriveAnswerMsForTesting(kChildDriveAnswerMs);
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  const testing_support::AnsweredBoxes boxes;
  return app::RunProgram(argc, argv, [&boxes, target](TfrmMain& form) {
    form.AppendLines({QStringLiteral("line 1"), QStringLiteral("line 2")});
    const auto save = [&form, &boxes] {
      const std::size_t before = boxes.shown().size();
      form.cmdSaveFile->click();
      Say("saved");
      const auto shown = boxes.shown();
      for (std::size_t i = before; i < shown.size(); ++i) {
        Say("box: " + shown[i].request.text + " / " + shown[i].request.caption);
      }
    };
    TakeCommands(&form, [&form, save, target](char command) {
      switch (command) {
        case 'a':
          // Later, from the loop: the command waits in loops of its own, where the next commands
          // come in.
          QTimer::singleShot(0, &form, [save, target] {
            const testing_support::AnsweredFileDialogs dialogs(target);
            save();
          });
          break;
        case 't':
          testing_support::WhenFileDialogShows([target](QFileDialog& dialog) {
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
            QMetaObject::invokeMethod(&dialog, "accept");
          });
          QTimer::singleShot(0, &form, save);
          break;
        case 'o':
          testing_support::WhenFileDialogShows([](QFileDialog& dialog) {
            const QString folder = dialog.directory().absolutePath();
            QString offered = testing_support::AnsweredFileDialogs::OfferedFile(dialog);
            if (offered.startsWith(QDir::homePath() + u'/')) {
              offered = QStringLiteral("HOME") + offered.mid(QDir::homePath().size());
            }
            Say("dialog in " +
                (folder == QDir::homePath() ? std::string("HOME") : folder.toStdString()) +
                " offering '" + offered.toStdString() + "'");
            dialog.reject();
          });
          QTimer::singleShot(0, &form, save);
          break;
        case 'p':
          form.repaint();
          Say("pong");
          break;
        case 'c':
          form.cmdClose->click();
          break;
        default:
          break;
      }
    });
    Say("shown");
  });
}

// --- The cases --------------------------------------------------------------------------------

enum class Step { AnsweredSave, TypedSave, OpenDialog };

struct DeadSaveCase {
  const char* name;
  bool startInside;     // the program starts in a folder of the dead drive
  bool firstSaveThere;  // a save to the drive before it dies, so the dialog offers that file
  Step step;            // after the drive died
  std::vector<std::string> expected;  // what the save command says, the pongs left out
};

void PrintTo(const DeadSaveCase& c, std::ostream* out) { *out << c.name; }

class SaveOnDeadDrive : public ::testing::TestWithParam<DeadSaveCase> {};

TEST_P(SaveOnDeadDrive, TheWindowAnswersThroughout) {
  const DeadSaveCase& c = GetParam();
  LiveAndStalledFolders drives;
  const StalledMount::Options mountOptions;
  MOUNT_STALLED_DRIVE_OR_SKIP(drives, mountOptions, g_whyNoSandbox);
  std::string why;
  const fs::path inside = drives.point / "inside";
  fs::create_directory(inside);
  // The kernel asks a FUSE server once whether it checks access itself: asked now, while it
  // answers.
  static_cast<void>(::access(inside.c_str(), X_OK));
  const std::string target = (inside / "result.txt").string();

  const int startFd =
      ::open((c.startInside ? inside : drives.root).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(startFd, 0);
  ASSERT_TRUE(c.firstSaveThere || drives.mount->Stall());
  ChildOptions options;
  options.argv = {g_self, kChildFlag, "save-run", drives.root.string(), target};
  options.withInput = true;
  options.currentFolder = startFd;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(options, &why);
  ::close(startFd);
  ASSERT_TRUE(child) << why;
  ASSERT_EQ(child->ReadLine(kDeadDriveGuard), "shown") << child->Output();

  // Sends a command, then pings every 50 ms until the save command has said all it says.
  double slowest = 0;
  const auto command = [&](const char* letter, std::size_t lines) {
    std::vector<std::string> said;
    EXPECT_TRUE(child->Send(letter));
    while (said.size() < lines) {
      const Clock::time_point sent = Clock::now();
      EXPECT_TRUE(child->Send("p"));
      for (;;) {
        const std::optional<std::string> line = child->ReadLine(kDeadDriveGuard);
        if (!line) {
          ADD_FAILURE() << "the window stopped answering; it had said: "
                        << ::testing::PrintToString(said);
          return said;
        }
        if (*line == "pong") break;
        said.push_back(*line);
      }
      slowest = std::max(slowest, MillisecondsSince(sent));
      ::usleep(50000);
    }
    return said;
  };

  if (c.firstSaveThere) {
    ASSERT_EQ(command("a", 1), std::vector<std::string>{"saved"});
    ASSERT_TRUE(drives.mount->Stall());
  }
  const std::vector<std::string>& expected = c.expected;
  const Clock::time_point pressed = Clock::now();
  const char* letter = c.step == Step::AnsweredSave ? "a" : c.step == Step::TypedSave ? "t" : "o";
  const std::vector<std::string> said = command(letter, expected.size());
  const double took = MillisecondsSince(pressed);
  EXPECT_EQ(said, expected);

  ASSERT_TRUE(child->Send("c"));
  const Clock::time_point closing = Clock::now();
  const std::optional<int> status = child->Wait(kDeadDriveGuard);
  const double ended = MillisecondsSince(closing);
  drives.mount->Release();
  ASSERT_TRUE(status.has_value()) << "the program did not end after 閉じる";
  EXPECT_EQ(DescribeStatus(*status), "exited 0");
  std::printf(
      "[ measured ] %s: command done after %.0f ms, slowest ping %.0f ms, ended %.0f ms "
      "after 閉じる\n",
      c.name, took, slowest, ended);
}

// What a save to the dead drive ends with, and what a dialog that cannot go where it was shows:
// the home folder, with the name saved last where there was one.
const char kWriteFailed[] = "box: ファイルの書き込みに失敗しました。 / エラー";
const char kAtHome[] = "dialog in HOME offering ''";
const char kAtHomeWithTheName[] = "dialog in HOME offering 'HOME/result.txt'";

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveOnDeadDrive,
    ::testing::Values(
        DeadSaveCase{
            "AnsweredWithAFileThere", false, false, Step::AnsweredSave, {"saved", kWriteFailed}},
        DeadSaveCase{"TypedIntoTheDialog", false, false, Step::TypedSave, {"saved", kWriteFailed}},
        DeadSaveCase{
            "LastSavedFileThere", false, true, Step::OpenDialog, {kAtHomeWithTheName, "saved"}},
        DeadSaveCase{"StartedInAFolderThere", true, false, Step::OpenDialog, {kAtHome, "saved"}}),
    [](const ::testing::TestParamInfo<DeadSaveCase>& info) { return info.param.name; });

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::strcmp(argv[1], kChildFlag) == 0 && std::strcmp(argv[2], "save-run") == 0) {
    return SaveRunChild(argv[3], QString::fromLocal8Bit(argv[4]), argc, argv);
  }
  g_self = fs::canonical("/proc/self/exe").string();
  g_whyNoSandbox = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
