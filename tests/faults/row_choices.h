// Rows as the fault tests choose them in the window, and the start that follows.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "faults/child_mode.h"
#include "ui/mainform.h"

namespace faults {

// Every row's check box on.
inline void CheckAllRows(TfrmMain& form) {
  for (QCheckBox* check : {form.chkDisk1, form.chkDisk2, form.chkDisk3, form.chkDisk4}) {
    check->setChecked(true);
  }
}

// 4096 KB x 16384 in every row: no row ends before the test is done with it.
inline void ChooseHugeRows(TfrmMain& form) {
  for (QComboBox* list : {form.lstSelectBlockSize1, form.lstSelectBlockSize2,
                          form.lstSelectBlockSize3, form.lstSelectBlockSize4}) {
    list->setCurrentIndex(9);
  }
  for (QComboBox* list : {form.lstSelectRepeat1, form.lstSelectRepeat2, form.lstSelectRepeat3,
                          form.lstSelectRepeat4}) {
    list->setCurrentIndex(7);
  }
}

// Presses start once the event loop runs, and says "running" to the test: once row 2's work file
// exists in `drive` (midRun), else at once (the drive is dead already, and the row waits on it).
inline void StartAndSayWhenRowTwoRuns(TfrmMain& form, const std::filesystem::path& drive,
                                      bool midRun) {
  auto* look = new QTimer(&form);
  QObject::connect(look, &QTimer::timeout, &form, [look, drive] {
    if (!std::filesystem::exists(WorkFile(drive, 2))) return;
    look->stop();
    Say("running");
  });
  QTimer::singleShot(0, &form, [&form, look, midRun] {
    form.cmdexecute->click();
    if (midRun) {
      look->start(2);
    } else {
      Say("running");
    }
  });
}

}  // namespace faults
