// Two instances on the same drive and row: the other one holds bench001.tmp while this window's
// worker opens it, and lets go before the worker would reopen it. The worker measured nothing,
// so its report shows 0, and the window must leave the other instance's file where it is.
#include <sys/stat.h>

#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <string>

#include "support/application_test_main.h"
#include "faults/clock_with_action.h"
#include "faults/second_instance.h"
#include "ui/main_window_setup.h"

using testing_support::ClockWithAction;
using testing_support::MainWindowSetup;
using testing_support::SecondInstance;

class SecondInstanceWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void reportShowsNothingAndTheOtherFileStays();
};

void SecondInstanceWindowTest::reportShowsNothingAndTheOtherFileStays() {
  MainWindowSetup window;
  TfrmMain& form = window.form();
  const std::string file = window.drive().str() + "/bench001.tmp";
  SecondInstance other(file);
  QVERIFY(other.holding());
  struct stat before {};
  QVERIFY(::stat(file.c_str(), &before) == 0);
  bool letGo = false;
  const ClockWithAction clock(ClockWithAction::kEndOfSequentialWrite,
                              [&] { letGo = other.LetGo(); });

  form.cmdexecute->click();  // row 1 only, on drive c, 128 blocks
  QVERIFY(QTest::qWaitFor([&] { return form.Core().Owner().Outstanding() == 0; },
                          MainWindowSetup::kRunTimeoutMs));

  QVERIFY(letGo);
  QStringList lines;
  for (int i = 0; i < form.ResultBox->count(); ++i) lines.append(form.ResultBox->item(i)->text());
  QCOMPARE(lines.size(), 15);
  QCOMPARE(lines.at(7), QString::fromUtf8("書込: 0(MB/秒)"));
  QCOMPARE(lines.at(8), QString::fromUtf8("読込: 0(MB/秒)"));
  struct stat after {};
  QVERIFY2(::stat(file.c_str(), &after) == 0, "the window deleted the other instance's file");
  QCOMPARE(after.st_ino, before.st_ino);
  QCOMPARE(after.st_size, before.st_size);
}

KORVALO_APPLICATION_TEST_MAIN(SecondInstanceWindowTest)
#include "second_instance_window_test.moc"
