// TDriveComboBox: a fixed list of the machine's drives, each with an icon for its type.
#pragma once

#include <map>
#include <memory>

#include "wording/drive_description.h"
#include "drives/drive_table.h"
#include "toolkit/elided_combo_box.h"

namespace toolkit {

// Built once, at construction, from the drive table (CurrentDriveTable()) in letter order and
// never refreshed; the item texts are DriveItemText's. Each item has a tooltip (DriveToolTip),
// and the closed box shows the chosen item's. Size and free space join the tooltips when the
// background survey (DriveSpaceSurvey), started once the event loop runs, has them. The open
// list is as wide as its widest item; the closed box keeps the size it is given, and shows a
// text too long for it cut in the middle with "…", so that both the letter and the end of the
// mount point show.
// It starts on the drive of the current directory, or on no drive when that is on none.
class TDriveComboBox : public ElidedComboBox {
  Q_OBJECT

 public:
  explicit TDriveComboBox(QWidget* parent = nullptr);

  // The selected drive's letter in lower case; 0 when no drive is selected.
  char Drive() const;
  // Selects the drive with this letter (either case); no drive when it is not listed.
  void SetDrive(char letter);

  // A worker could not use O_DIRECT on this drive (either case) and fell back to writing through
  // with O_DSYNC and dropping each range from the page cache; its tooltip says so from now on.
  // A letter that is not listed is ignored.
  void NoteCacheDropFallback(char letter);

  void showPopup() override;

 protected:
  // Resting on the closed box asks the sizes again: the free space said is the drive's now (a
  // run's files freed, another program's written), not as it was at the last ask.
  bool event(QEvent* event) override;

 private:
  // The width the list's items need to show their texts whole.
  int WidestItem() const;
  void UpdateToolTip(char letter);
  void ShowCurrentToolTip();
  void TakeSpace(const drives::DriveTable* table, char letter);

  std::shared_ptr<const drives::DriveTable> table_;
  std::map<char, wording::DriveFacts> facts_;
};

}  // namespace toolkit
