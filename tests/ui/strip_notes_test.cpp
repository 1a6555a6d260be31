// A run that failed, or started otherwise than asked, says so in the status strip, where the
// person looks: a work file that could not be opened, typed text the lists could not take, a row
// without a drive, and a drive too full for the work files (asked before starting). The last
// case needs root (a small tmpfs in a private mount namespace) and skips elsewhere.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>

#include "connected_views.h"
#include "support/run_spies.h"
#include "support/answered_boxes.h"
#include "support/application_test_main.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/file_io.h"
#include "toolkit/form.h"
#include "ui/mainform.h"
#include "ui/status_strip.h"
#include "wording/run_status_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AnsweredBoxes;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;

constexpr int kRunTimeoutMs = 120000;

std::string g_whyNoRoot;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A main window whose drive c is `root`, started in `current`.
testing_support::ConnectedWindow WindowIn(const fs::path& current) {
  const fs::path previous = fs::current_path();
  fs::current_path(current);
  auto form = testing_support::ConnectedWindow::Create();
  fs::current_path(previous);
  form->show();
  return form;
}

// What the strip says in full: its text, or where that had to be cut off to fit, its tooltip.
QString StripText(TfrmMain& form) {
  const auto* label = form.RunStatusStrip()->findChild<QLabel*>(QStringLiteral("lblRunStatus"));
  return label->text().endsWith(QChar(0x2026)) ? label->toolTip() : label->text();
}

bool RunAndWait(TfrmMain& form) {
  testing_support::RunsEnded ended(form.Core().Owner());
  form.cmdexecute->click();
  return QTest::qWaitFor([&] { return ended.count() == 1; }, kRunTimeoutMs);
}

}  // namespace

class StripNotesTest : public QObject {
  Q_OBJECT

 private slots:
  void aFileThatCouldNotBeOpenedIsNamedWithWhy();
  void typedTextTheListsCouldNotTakeIsSaid();
  void aRowWithoutADriveIsSaid();
  void aDriveTooFullIsAskedAboutFirst_data();
  void aDriveTooFullIsAskedAboutFirst();
};

// Another program holds the work file: the row's lines say 0 MB/s, and the strip says why.
void StripNotesTest::aFileThatCouldNotBeOpenedIsNamedWithWhy() {
  const TempDir drive;
  const ScopedDriveTable table({{'c', drive.str()}});
  const sys::HANDLE held = sys::CreateFileA(
      "c:\\bench001.tmp", sys::GENERIC_READ | sys::GENERIC_WRITE, 0, nullptr,
      sys::OPEN_ALWAYS, 0, nullptr);
  QVERIFY(held != sys::INVALID_HANDLE_VALUE);
  auto form = WindowIn(drive.path());
  QVERIFY(RunAndWait(*form));
  sys::CloseHandle(held);
  QVERIFY2(StripText(*form).contains(
               QString::fromUtf8("1行目: 作業ファイルを開けませんでした（他のプログラムが使用中）")),
           qPrintable(StripText(*form)));
}

// "100" is no block size of the list: the run uses the chosen item, and says so.
void StripNotesTest::typedTextTheListsCouldNotTakeIsSaid() {
  const TempDir drive;
  const ScopedDriveTable table({{'c', drive.str()}});
  auto form = WindowIn(drive.path());
  form->lstSelectBlockSize1->setEditText(QStringLiteral("100"));
  form->lstSelectRepeat1->setEditText(QStringLiteral("7"));
  testing_support::RunsEnded ended(form->Core().Owner());
  form->cmdexecute->click();
  const QString during = StripText(*form);
  QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kRunTimeoutMs));
  const QString block = QString::fromUtf8("1行目: 100 は選べないため 8 KB で測定しました");
  const QString repeat = QString::fromUtf8("1行目: 7 は選べないため 128 回で測定しました");
  QVERIFY2(during.contains(block) && during.contains(repeat), qPrintable(during));
  // Said again once the run has ended, in case the moment was missed.
  QVERIFY2(StripText(*form).contains(block), qPrintable(StripText(*form)));
}

// The folder the program started in is on no listed drive: the pickers show none, and a start
// says so instead of doing nothing in silence.
void StripNotesTest::aRowWithoutADriveIsSaid() {
  const TempDir drive;
  const TempDir elsewhere;
  const ScopedDriveTable table({{'d', drive.str()}});
  auto form = WindowIn(elsewhere.path());
  QCOMPARE(form->Disk1->Drive(), '\0');
  form->cmdexecute->click();
  QCOMPARE(form->Core().Owner().Outstanding(), 0);
  QCOMPARE(StripText(*form), Utf8(wording::NoDriveText({1})));
}

void StripNotesTest::aDriveTooFullIsAskedAboutFirst_data() {
  QTest::addColumn<int>("answer");
  QTest::newRow("no: nothing starts") << sys::IDNO;
  QTest::newRow("yes: the run starts") << sys::IDYES;
}

// 1 MiB x 128 does not fit in 8 MiB: the question names the row, and only "yes" starts it.
void StripNotesTest::aDriveTooFullIsAskedAboutFirst() {
  QFETCH(int, answer);
  if (!g_whyNoRoot.empty()) QSKIP(g_whyNoRoot.c_str());
  const TempDir folder;
  std::string why;
  const auto tmpfs =
      testing_support::KernelMount::Create("korvalo-test", folder.str(), "tmpfs", "size=8m", &why);
  if (!tmpfs) QSKIP(why.c_str());
  const ScopedDriveTable table({{'c', folder.str()}});
  auto form = WindowIn(folder.path());
  form->lstSelectBlockSize1->setCurrentIndex(7);  // 1024 KB
  const AnsweredBoxes boxes(answer);
  testing_support::RunsEnded ended(form->Core().Owner());
  form->cmdexecute->click();
  const auto shown = boxes.shown();
  QCOMPARE(shown.size(), std::size_t{1});
  QCOMPARE(shown[0].request.text, wording::NotEnoughSpaceQuestion({1}));
  QCOMPARE(shown[0].request.flags & 0x0Fu, sys::MB_YESNO);
  if (answer == sys::IDNO) {
    QCOMPARE(form->Core().Owner().Outstanding(), 0);
    QCOMPARE(ended.count(), 0);
    return;
  }
  QCOMPARE(form->Core().Owner().Outstanding(), 1);
  QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kRunTimeoutMs));
}

int main(int argc, char** argv) {
  g_whyNoRoot = testing_support::EnterPrivateMountNamespace();
  toolkit::Application application(argc, argv);
  application.Initialize();
  application.SetTitle(QStringLiteral("Korvalo"));
  toolkit::RegisterFontSubstitutes();
  StripNotesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "strip_notes_test.moc"
