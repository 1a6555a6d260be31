// The file dialogs of the chart and history windows where a drive no longer answers, driven
// through the real program in a child process: the chart's picture save and the history's export
// and open, each answered with a file on the dead drive or with that file typed into the real
// dialog, and each dialog shown to a program started in a folder of the dead drive. The windows
// must answer throughout; a save or an open on the dead drive ends in its error box, and a dialog
// opens in a folder that answers.
//
// The dead drive is a stall_fs mount (see dead_drive_save_test.cpp); the cases need root and run
// in a private mount namespace, entered at the start of main(), and are skipped elsewhere. Every
// wait has a guard far above what the program needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "history/sample_records.h"
#include "support/answered_file_dialogs.h"
#include "support/file_dialog_shown.h"
#include "support/root_sandbox.h"
#include "support/test_doubles.h"
#include "system/drive_answer.h"
#include "toolkit/qt_message_box.h"
#include "ui/chartform.h"
#include "ui/historyform.h"
#include "ui/mainform.h"

namespace {

namespace fs = std::filesystem;
using faults::ChildOptions;
using faults::ChildProcess;
using faults::Clock;
using faults::DescribeStatus;
using faults::kChildDriveAnswerMs;
using faults::kChildFlag;
using faults::LiveAndStalledFolders;
using faults::MillisecondsSince;
using faults::Say;
using faults::StalledMount;
using faults::TakeCommands;

// Far above what any case needs (the child gives a drive kChildDriveAnswerMs to answer).
constexpr std::chrono::seconds kDeadDriveGuard(40);
// A ping the window answers later than this shows its GUI thread waiting on the drive (which
// keeps it kChildDriveAnswerMs at the least, less a ping's 50 ms pause, or for good); a window
// that answers takes milliseconds, a few hundred on a loaded machine.
constexpr double kHeldMs = kChildDriveAnswerMs * 2 / 3.0;

std::string g_whyNoSandbox = "not started";  // set in main()
std::string g_self;                          // this program, for its child mode

// --- The child mode ---------------------------------------------------------------------------

// The three commands under test, each through its own button or menu entry.
enum class Command { SaveChart, Export, Open };

// How the command's dialog is answered.
enum class Answer {
  Given,  // answered with TARGET without being shown
  Typed,  // shown; TARGET typed into its name field and accepted
  Where,  // shown; says where it is, and is cancelled
};

// dialogs-run ROOT TARGET: drive c is ROOT; a history window with one record and a chart window
// are open. Commands on standard input: a command letter ('s' the chart's PNG save, 'e' the
// history's CSV export of all records, 'f' the history's ファイルを開く) followed by an answer
// letter ('g', 't', 'w' as in Answer); 'p' paints the windows and answers "pong"; 'c' presses
// 閉じる. Every message box says "box: TEXT / CAPTION"; a dialog asked where it is says
// "dialog in FOLDER" (HOME for the home folder).
int DialogsRunChild(const fs::path& root, const QString& target, int argc, char** argv) {
  sys::SetDriveAnswerMsForTesting(kChildDriveAnswerMs);
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  toolkit::QtMessageBox::SetAnswerForTesting([](const toolkit::QtMessageBox::Request& request) {
    Say("box: " + request.text + " / " + request.caption);
    return sys::IDOK;
  });
  std::unique_ptr<testing_support::AnsweredFileDialogs> given;
  const int status = app::RunProgram(argc, argv, [&given, root, target](TfrmMain& form) {
    auto* history = new ui::HistoryForm({(root / "history.jsonl").string(), nullptr}, &form);
    history->RecordAdded(testing_support::FullHistoryRecord());
    history->show();
    auto* chart = new TfrmChart(&form);
    chart->show();
    auto pending = std::make_shared<char>(0);
    TakeCommands(&form, [&form, &given, history, chart, pending, target](char letter) {
      switch (letter) {
        case 'p':
          form.repaint();
          history->repaint();
          chart->repaint();
          Say("pong");
          return;
        case 'c':
          form.cmdClose->click();
          return;
        case 's':
        case 'e':
        case 'f':
          *pending = letter;
          return;
        default:
          break;
      }
      const char command = *pending;
      *pending = 0;
      if (letter == 'g') {
        given = std::make_unique<testing_support::AnsweredFileDialogs>(target);
      } else {
        given.reset();
        testing_support::WhenFileDialogShows([letter, target](QFileDialog& dialog) {
          if (letter == 't') {
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
            QMetaObject::invokeMethod(&dialog, "accept");
            return;
          }
          const QString folder = dialog.directory().absolutePath();
          Say("dialog in " +
              (folder == QDir::homePath() ? std::string("HOME") : folder.toStdString()));
          dialog.reject();
        });
      }
      // Later, from the loop: a command may wait in loops of its own, where the next commands
      // come in.
      QTimer::singleShot(0, &form, [command, history, chart] {
        switch (command) {
          case 's':
            chart->cmdSavePng->click();
            break;
          case 'e':
            history->actExportAllCsv->trigger();
            break;
          case 'f':
            history->cmdOpenFile->click();
            break;
          default:
            break;
        }
      });
    });
    Say("shown");
  });
  toolkit::QtMessageBox::SetAnswerForTesting(nullptr);
  return status;
}

// --- The cases --------------------------------------------------------------------------------

struct DeadDialogCase {
  const char* name;
  Command command;
  Answer answer;
  std::string expected;  // the one line the command ends with
};

void PrintTo(const DeadDialogCase& c, std::ostream* out) { *out << c.name; }

const char kWriteFailed[] = "box: ファイルの書き込みに失敗しました。 / エラー";
const char kNotRead[] = "box: 履歴を読めませんでした（ドライブが応答しません） / 履歴";
const char kAtHome[] = "dialog in HOME";

class DialogsOnDeadDrive : public ::testing::TestWithParam<DeadDialogCase> {};

TEST_P(DialogsOnDeadDrive, TheWindowsAnswerAndTheCommandSaysSo) {
  const DeadDialogCase& c = GetParam();
  LiveAndStalledFolders drives;
  const StalledMount::Options mountOptions;
  MOUNT_STALLED_DRIVE_OR_SKIP(drives, mountOptions, g_whyNoSandbox);
  const fs::path inside = drives.point / "inside";
  fs::create_directory(inside);
  // A file to open there: a history export, and the name a save replaces.
  const fs::path target = inside / (c.command == Command::SaveChart ? "chart.png" : "runs.csv");
  std::ofstream(target) << "{}\n";
  // The kernel asks a FUSE server once whether it checks access itself: asked now, while it
  // answers.
  static_cast<void>(::access(inside.c_str(), X_OK));

  // Where the dialog's folder is asked for, the program starts in a folder of the drive, as on a
  // drive that stops answering later.
  const bool startInside = c.answer == Answer::Where;
  const int startFd =
      ::open((startInside ? inside : drives.root).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(startFd, 0);
  ChildOptions options;
  options.argv = {g_self, kChildFlag, "dialogs-run", drives.root.string(), target.string()};
  options.withInput = true;
  options.currentFolder = startFd;
  std::string why;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(options, &why);
  ::close(startFd);
  ASSERT_TRUE(child) << why;
  ASSERT_EQ(child->ReadLine(kDeadDriveGuard), "shown") << child->Output();
  ASSERT_TRUE(drives.mount->Stall());

  // Sends the command, then pings every 50 ms until it has said its line.
  const std::string letters =
      std::string(1, "sef"[static_cast<int>(c.command)]) + "gtw"[static_cast<int>(c.answer)];
  double slowest = 0;
  std::vector<std::string> said;
  const Clock::time_point pressed = Clock::now();
  EXPECT_TRUE(child->Send(letters));
  while (said.empty()) {
    ASSERT_LT(MillisecondsSince(pressed), 1000.0 * kDeadDriveGuard.count())
        << "the command said nothing";
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(child->Send("p"));
    for (;;) {
      const std::optional<std::string> line = child->ReadLine(kDeadDriveGuard);
      ASSERT_TRUE(line.has_value()) << "the windows stopped answering";
      if (*line == "pong") break;
      said.push_back(*line);
    }
    slowest = std::max(slowest, MillisecondsSince(sent));
    ::usleep(50000);
  }
  const double took = MillisecondsSince(pressed);
  EXPECT_EQ(said, std::vector<std::string>{c.expected});
  EXPECT_LT(slowest, kHeldMs) << "the GUI thread was held";

  ASSERT_TRUE(child->Send("c"));
  const std::optional<int> status = child->Wait(kDeadDriveGuard);
  drives.mount->Release();
  ASSERT_TRUE(status.has_value()) << "the program did not end after 閉じる";
  EXPECT_EQ(DescribeStatus(*status), "exited 0");
  std::printf("[ measured ] %s: said after %.0f ms, slowest ping %.0f ms\n", c.name, took, slowest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogsOnDeadDrive,
    ::testing::Values(
        DeadDialogCase{"ChartSaveAnswered", Command::SaveChart, Answer::Given, kWriteFailed},
        DeadDialogCase{"ChartSaveTyped", Command::SaveChart, Answer::Typed, kWriteFailed},
        DeadDialogCase{"ChartDialogStartedThere", Command::SaveChart, Answer::Where, kAtHome},
        DeadDialogCase{"ExportAnswered", Command::Export, Answer::Given, kWriteFailed},
        DeadDialogCase{"ExportTyped", Command::Export, Answer::Typed, kWriteFailed},
        DeadDialogCase{"ExportDialogStartedThere", Command::Export, Answer::Where, kAtHome},
        DeadDialogCase{"OpenAnswered", Command::Open, Answer::Given, kNotRead},
        DeadDialogCase{"OpenTyped", Command::Open, Answer::Typed, kNotRead},
        DeadDialogCase{"OpenDialogStartedThere", Command::Open, Answer::Where, kAtHome}),
    [](const ::testing::TestParamInfo<DeadDialogCase>& info) { return info.param.name; });

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::strcmp(argv[1], kChildFlag) == 0 &&
      std::strcmp(argv[2], "dialogs-run") == 0) {
    return DialogsRunChild(argv[3], QString::fromLocal8Bit(argv[4]), argc, argv);
  }
  g_self = fs::canonical("/proc/self/exe").string();
  g_whyNoSandbox = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
