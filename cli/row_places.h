// Where a run's rows measure: each row's place checked before anything is created (a drive's
// letter names its root folder; the folder exists, is a folder, may be written, lies on a drive
// the window would list), within the time a drive has to answer, and the drive table that puts
// each drive's work files in its row's folder.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "drives/drive_table.h"
#include "wording/language.h"

namespace cli {

struct RowPlaces {
  enum class Outcome { Ready, Refused, NotAnswering, Stopped };
  Outcome outcome = Outcome::Ready;
  // When not ready: one line, naming the row (where there are several) and its folder.
  std::string message;
  // When ready: each row's drive letter, in row order, and the table with the rows' folders as
  // their drives' roots.
  std::vector<char> letters;
  std::shared_ptr<const drives::DriveTable> table;
};

// Checks the rows' places against `host` (the machine's drive table), waiting `deadline` at
// most for the file systems to answer, and no longer once `stopAsked` says so. rowNamed: the
// messages name the row ("row 2: ..."), as a run has rows and deep-queue tests have none.
RowPlaces PlaceRows(const std::vector<Place>& places, const drives::DriveTable& host,
                    std::chrono::milliseconds deadline, const std::function<bool()>& stopAsked,
                    wording::Language language, bool rowNamed = true);

}  // namespace cli
