// Ending the program while workers run, each time in a process of its own: the test runs its own
// program again as the child, which starts up as the program does, opens the main window on a
// drive of a temporary folder, starts four huge rows and, once all four work files exist, closes
// the window one of the ways the user can. The child must end promptly, and no work file may
// remain.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/startup.h"
#include "support/answered_boxes.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/mainform.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;

constexpr char kChildFlag[] = "--close-child";
// Generous: the child is to end as soon as it has closed, but sanitizer builds start slowly.
constexpr int kChildTimeoutMs = 60000;

fs::path WorkFile(const fs::path& root, int number) {
  return root / ("bench00" + std::to_string(number) + ".tmp");
}

bool AllWorkFilesExist(const fs::path& root) {
  for (int number = 1; number <= 4; ++number) {
    if (!fs::exists(WorkFile(root, number))) return false;
  }
  return true;
}

// The child: argv = program, flag, drive root, way of closing, "during" or "after" the run.
// It runs the program's own start-up and says what it saw on stdout.
int RunChild(int argc, char** argv) {
  if (argc < 5) return 2;
  const fs::path root = argv[2];
  const std::string way = argv[3];
  const bool duringRun = std::strcmp(argv[4], "during") == 0;

  const ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  fs::current_path(root);
  // Runs of 64 GiB a row do not fit: the user starts them anyway.
  const testing_support::AnsweredBoxes boxes(sys::IDYES);
  const int code = app::RunProgram(argc, argv, [&](TfrmMain& form) {
    form.chkDisk2->setChecked(true);
    form.chkDisk3->setChecked(true);
    form.chkDisk4->setChecked(true);
    if (duringRun) {
      // 4096 KB x 16384, 64 GiB a row: no row can end before the window closes.
      for (QComboBox* list : {form.lstSelectBlockSize1, form.lstSelectBlockSize2,
                              form.lstSelectBlockSize3, form.lstSelectBlockSize4}) {
        list->setCurrentIndex(9);
      }
      for (QComboBox* list : {form.lstSelectRepeat1, form.lstSelectRepeat2,
                              form.lstSelectRepeat3, form.lstSelectRepeat4}) {
        list->setCurrentIndex(7);
      }
    }
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, poll, root, way, duringRun] {
      const bool ready = duringRun ? AllWorkFilesExist(root) : form.Core().Owner().Outstanding() == 0;
      if (!ready) return;
      poll->stop();
      std::printf("closing with %d workers running\n", form.Core().Owner().Outstanding());
      std::fflush(stdout);
      if (way == "cmdClose") {
        form.cmdClose->click();
      } else if (way == "Exit1") {
        form.Exit1->trigger();
      } else {
        form.close();
      }
    });
    QTimer::singleShot(0, &form, [&form, poll] {
      form.cmdexecute->click();
      poll->start(5);
    });
  });
  // Reached only when no worker was left running.
  std::printf("ended normally\n");
  std::fflush(stdout);
  return code;
}

}  // namespace

class CloseTest : public QObject {
  Q_OBJECT

 private slots:
  void closing_data();
  void closing();
};

void CloseTest::closing_data() {
  QTest::addColumn<QString>("way");
  QTest::addColumn<bool>("duringRun");
  QTest::addColumn<QString>("said");
  const QString running = QStringLiteral("closing with 4 workers running\n");
  QTest::newRow("閉じる during a run") << "cmdClose" << true << running;
  QTest::newRow("終了 during a run") << "Exit1" << true << running;
  QTest::newRow("close box during a run") << "close box" << true << running;
  QTest::newRow("閉じる after the run")
      << "cmdClose" << false << QStringLiteral("closing with 0 workers running\nended normally\n");
}

void CloseTest::closing() {
  QFETCH(QString, way);
  QFETCH(bool, duringRun);
  QFETCH(QString, said);

  const TempDir root;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QString::fromLatin1(kChildFlag), QString::fromStdString(root.str()), way,
               duringRun ? QStringLiteral("during") : QStringLiteral("after")});
  QVERIFY(child.waitForStarted());
  const bool ended = child.waitForFinished(kChildTimeoutMs);
  if (!ended) child.kill();
  QVERIFY2(ended, child.readAllStandardError().constData());
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), said);

  QStringList left;
  for (const auto& entry : fs::directory_iterator(root.path())) {
    left.append(QString::fromStdString(entry.path().filename().string()));
  }
  QCOMPARE(left, QStringList());
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(argc, argv);
  // The program records its runs in the user's data folder: here a temporary one, which the
  // child processes inherit.
  const testing_support::TempDir data;
  ::setenv("XDG_DATA_HOME", data.str().c_str(), 1);
  QCoreApplication application(argc, argv);
  CloseTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "close_test.moc"
