// A run on a file system that refuses O_DIRECT (ramfs) leaves a note in every drive picker's
// tooltip for that drive. Needs root: the program makes a private mount namespace for itself
// before anything else starts (a process with threads cannot), mounts a ramfs in a temporary
// folder there, and skips with the reason where any of that fails.
#include <fcntl.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "connected_views.h"
#include "support/application_test_main.h"
#include "toolkit/drive_combo_box.h"
#include "toolkit/form.h"
#include "support/root_sandbox.h"
#include "support/shown_by_qt.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/mainform.h"

namespace {

// Why the test cannot run here; empty when it can.
std::string g_skipReason;

QString ShownText(const QString& toolTip) { return testing_support::AsQtShows(toolTip).text; }

}  // namespace

class FallbackNoteTest : public QObject {
  Q_OBJECT

 private slots:
  void runWithoutDirectIoNotedInEveryPicker();
};

void FallbackNoteTest::runWithoutDirectIoNotedInEveryPicker() {
  if (!g_skipReason.empty()) QSKIP(g_skipReason.c_str());
  const testing_support::TempDir ramFolder;
  std::string why;
  const std::unique_ptr<testing_support::KernelMount> ramfs =
      testing_support::KernelMount::Create("korvalo-test", ramFolder.str(), "ramfs", "mode=0755",
                                           &why);
  if (!ramfs) QSKIP(why.c_str());
  const std::string ramfsRoot = ramFolder.str();
  // The premise: this file system refuses O_DIRECT.
  const std::string probe = ramfsRoot + "/probe";
  const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_DIRECT, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    QSKIP("this kernel's ramfs takes O_DIRECT, so no run falls back");
  }

  // Drive c is a temporary folder and the current one; drive d is the ramfs.
  const testing_support::TempDir folder;
  testing_support::ScopedDriveTable table({{'c', folder.str()}, {'d', ramfsRoot}});
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  auto form = testing_support::ConnectedWindow::Create();
  std::filesystem::current_path(previous);
  const auto pickers = {form->Disk1, form->Disk2, form->Disk3, form->Disk4};
  const QString note = QStringLiteral("O_DSYNC");
  const auto noted = [](toolkit::TDriveComboBox* picker, char letter) {
    return ShownText(picker->itemData(picker->findData(QChar(letter)), Qt::ToolTipRole).toString())
        .contains(QStringLiteral("O_DSYNC"));
  };
  for (toolkit::TDriveComboBox* picker : pickers) QVERIFY(!noted(picker, 'd'));

  form->Disk1->SetDrive('d');
  form->cmdexecute->click();
  QVERIFY(QTest::qWaitFor([&form] { return form->Core().Owner().Outstanding() == 0; }, 120000));
  QVERIFY(form->ResultBox->count() > 0);
  for (toolkit::TDriveComboBox* picker : pickers) {
    QVERIFY(noted(picker, 'd'));
    QVERIFY(!noted(picker, 'c'));
  }
  QVERIFY(ShownText(form->Disk1->toolTip()).contains(note));
}

int main(int argc, char** argv) {
  g_skipReason = testing_support::EnterPrivateMountNamespace();
  int status = 0;
  {
    toolkit::Application application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Korvalo"));
    toolkit::RegisterFontSubstitutes();
    FallbackNoteTest test;
    status = QTest::qExec(&test, argc, argv);
  }
  return status;
}

#include "fallback_note_test.moc"
