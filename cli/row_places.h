// Where a run's rows measure: each row's folder checked before anything is created (it exists,
// is a folder, may be written, lies on a drive the window would list), within the time a drive
// has to answer, and the drive table that puts each drive's work files in its row's folder.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "drives/drive_table.h"

namespace cli {

struct RowPlaces {
  enum class Outcome { Ready, Refused, NotAnswering, Stopped };
  Outcome outcome = Outcome::Ready;
  std::string message;  // when not ready: one line, naming the row and its folder
  // When ready: each row's drive letter, in row order, and the table with the rows' folders as
  // their drives' roots.
  std::vector<char> letters;
  std::shared_ptr<const drives::DriveTable> table;
};

// Checks the rows' folders against `host` (the machine's drive table), waiting `deadline` at
// most for the file systems to answer, and no longer once `stopAsked` says so.
RowPlaces PlaceRows(const std::vector<RowRequest>& rows, const drives::DriveTable& host,
                    std::chrono::milliseconds deadline, const std::function<bool()>& stopAsked);

}  // namespace cli
