// What a setting row asks for, and what its worker is then started with: the work file's path,
// the block size and the count. A pure function of the row's settings and the drive table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "drives/drive_table.h"
#include "run/row_choices.h"

namespace run {

// A switched-on row as its controls stand when the run starts.
struct RowSettings {
  int number = 0;          // 1 to kRowCount
  char drive = 0;          // the picker's letter, lower case; 0 when it shows no drive
  int repeatItem = 0;      // position of the chosen item in the repeat list
  int blockSizeItem = 0;   // position of the chosen item in the block-size list
  bool random = false;
  // Text typed into a list that was no item of it, so the chosen item was used instead; empty
  // when there was none.
  std::string typedBlockSize;
  std::string typedRepeat;
};

// What a row's worker is started with.
struct WorkOrder {
  int number = 0;
  char drive = 0;
  std::string path;  // "x:\bench00N.tmp"
  std::int32_t blockSize = 0;
  std::int32_t count = 0;
  bool random = false;
  bool operator==(const WorkOrder&) const = default;
};

// "x:\bench00N.tmp", with the drive letter as the picker gave it.
std::string WorkFilePath(char drive, int number);

// The row's work order. Item positions outside their lists count as the first item. Row 1's block
// size is rounded down to whole sectors of its drive's device, where the drive is listed and its
// sector is no larger than the block; the other rows keep the size chosen.
WorkOrder PlanRow(const RowSettings& row, const drives::DriveTable& drives);

// A row as a start plans it: its settings, and the order its worker would be started with.
struct PlannedRow {
  RowSettings settings;
  WorkOrder order;
};

// Each row's work order (PlanRow), in the order given.
std::vector<PlannedRow> PlanRows(const std::vector<RowSettings>& rows,
                                 const drives::DriveTable& drives);

}  // namespace run
