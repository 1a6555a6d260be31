// Rows as the fault tests choose them in the window before pressing start.
#pragma once

#include <QCheckBox>
#include <QComboBox>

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

}  // namespace faults
