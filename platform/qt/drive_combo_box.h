// TDriveComboBox: a fixed list of the machine's drives, each with an icon for its type.
#pragma once

#include <QComboBox>

namespace platform {

// Built once, at construction, from the drive table (CurrentDriveTable()) in letter order and
// never refreshed. Item texts: a removable drive "e:"; a fixed, CD-ROM or RAM drive
// "c: [label]", the label being the drive's root folder in lower case; a network drive "x: " and
// its network name (the mount source) in lower case, or the bracketed label when it has none.
// It starts on the drive of the current directory, or on no drive when that is on none.
class TDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDriveComboBox(QWidget* parent = nullptr);

  // The selected drive's letter in lower case; 0 when no drive is selected.
  char Drive() const;
  // Selects the drive with this letter (either case); no drive when it is not listed.
  void SetDrive(char letter);
};

}  // namespace platform
