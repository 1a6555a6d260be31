// The drives' size and free space, asked in the background for the drive picker's tooltips.
//
// statvfs can block for as long as a file system does not answer, so nothing here asks on the
// GUI thread: each drive that may be asked at all (MayAskDriveSpace: no network, no FUSE) is
// asked on a detached thread of its own, and the answer comes back to the GUI thread by a queued
// call. A drive whose answer never comes holds up only its own thread, which never keeps the
// process from ending, and its tooltip simply stays without sizes.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "drives/drive_space.h"
#include "drives/drive_table.h"
#include "system/receiver_guard.h"

namespace toolkit {

class DriveSpaceSurvey : public QObject {
  Q_OBJECT

 public:
  using Asker = std::function<std::optional<drives::DriveSpace>(const drives::Drive&)>;

  // The process's survey, owned by the application object; nullptr while there is none. GUI
  // thread only.
  static DriveSpaceSurvey* Instance();

  // Starts asking the drives of `table` (once per table). Answers arrive as SpaceKnown.
  void Survey(const std::shared_ptr<const drives::DriveTable>& table);
  // Asks the drives of a surveyed table again (after a run, say); later answers replace earlier
  // ones. A table not surveyed yet is surveyed.
  void AskAgain(const std::shared_ptr<const drives::DriveTable>& table);
  // The answer for a drive of a surveyed table, once it has come.
  std::optional<drives::DriveSpace> Known(const drives::DriveTable* table, char letter) const;

  // Replaces AskDriveSpace for surveys started later (tests); an empty function restores it.
  // Drives that may not be asked are never handed to it.
  static void SetAskerForTesting(Asker asker);

 signals:
  void SpaceKnown(const drives::DriveTable* table, char letter);

 private:
  explicit DriveSpaceSurvey(QObject* parent);
  ~DriveSpaceSurvey() override;
  void Deliver(const drives::DriveTable* table, char letter, std::optional<drives::DriveSpace> space);
  void Ask(const std::shared_ptr<const drives::DriveTable>& table);

  // The asking threads hand in their answers through it; answers that come after the survey has
  // gone are dropped.
  sys::ReceiverGuard<DriveSpaceSurvey> guard_;
  // Kept so that no surveyed table's address is reused for another while answers may come.
  std::vector<std::shared_ptr<const drives::DriveTable>> surveyed_;
  std::map<std::pair<const drives::DriveTable*, char>, drives::DriveSpace> known_;
  // Drives asked whose answer has not come: not asked again meanwhile, so asking threads never
  // pile up on a drive that stopped answering.
  std::set<std::pair<const drives::DriveTable*, char>> asking_;
};

}  // namespace toolkit
