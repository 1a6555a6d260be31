// A run on a file system that refuses O_DIRECT (ramfs) leaves a note in every drive picker's
// tooltip for that drive. Needs root: the program makes a private mount namespace for itself
// before anything else starts (a process with threads cannot), mounts a ramfs in a temporary
// folder there, and skips with the reason where any of that fails.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QTextDocument>
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "application_test_main.h"
#include "platform/qt/drive_combo_box.h"
#include "platform/qt/form.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/mainform.h"

namespace {

// The ramfs folder, or empty with `skipReason` set.
std::string g_ramfs;
std::string g_skipReason;

void MountRamfs() {
  if (::geteuid() != 0) {
    g_skipReason = "needs root to mount a ramfs in a private mount namespace";
    return;
  }
  if (::unshare(CLONE_NEWNS) != 0) {
    g_skipReason = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    return;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    g_skipReason = std::string("making the mounts private: ") + std::strerror(errno);
    return;
  }
  char folder[] = "/tmp/korvalo-ramfs-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    g_skipReason = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  if (::mount("korvalo-test", folder, "ramfs", 0, "mode=0755") != 0) {
    g_skipReason = std::string("mounting ramfs: ") + std::strerror(errno);
    ::rmdir(folder);
    return;
  }
  g_ramfs = folder;
}

void UnmountRamfs() {
  if (g_ramfs.empty()) return;
  ::umount2(g_ramfs.c_str(), MNT_DETACH);
  ::rmdir(g_ramfs.c_str());
}

QString ShownText(const QString& toolTip) {
  QTextDocument document;
  document.setHtml(toolTip);
  return document.toPlainText();
}

}  // namespace

class FallbackNoteTest : public QObject {
  Q_OBJECT

 private slots:
  void runWithoutDirectIoNotedInEveryPicker();
};

void FallbackNoteTest::runWithoutDirectIoNotedInEveryPicker() {
  if (g_ramfs.empty()) QSKIP(g_skipReason.c_str());
  // The premise: this file system refuses O_DIRECT.
  const std::string probe = g_ramfs + "/probe";
  const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_DIRECT, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    QSKIP("this kernel's ramfs takes O_DIRECT, so no run falls back");
  }

  // Drive c is a temporary folder and the current one; drive d is the ramfs.
  const testing_support::TempDir folder;
  testing_support::ScopedDriveTable table({{'c', folder.str()}, {'d', g_ramfs}});
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  auto form = platform::CreateForm<TfrmMain>();
  std::filesystem::current_path(previous);
  const auto pickers = {form->Disk1, form->Disk2, form->Disk3, form->Disk4};
  const QString note = QStringLiteral("O_DSYNC");
  const auto noted = [](platform::TDriveComboBox* picker, char letter) {
    return ShownText(picker->itemData(picker->findData(QChar(letter)), Qt::ToolTipRole).toString())
        .contains(QStringLiteral("O_DSYNC"));
  };
  for (platform::TDriveComboBox* picker : pickers) QVERIFY(!noted(picker, 'd'));

  form->Disk1->SetDrive('d');
  form->cmdexecute->click();
  QVERIFY(QTest::qWaitFor([&form] { return form->OutstandingReports() == 0; }, 120000));
  QVERIFY(form->ResultBox->count() > 0);
  for (platform::TDriveComboBox* picker : pickers) {
    QVERIFY(noted(picker, 'd'));
    QVERIFY(!noted(picker, 'c'));
  }
  QVERIFY(ShownText(form->Disk1->toolTip()).contains(note));
}

int main(int argc, char** argv) {
  MountRamfs();
  int status = 0;
  {
    platform::Application application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Korvalo"));
    platform::RegisterFontSubstitutes();
    FallbackNoteTest test;
    status = QTest::qExec(&test, argc, argv);
  }
  UnmountRamfs();
  return status;
}

#include "fallback_note_test.moc"
