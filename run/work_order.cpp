/*
 * Turns each row's settings into a work order: a work file path from its drive letter and number,
 * a block size and transfer count picked from SizeTable by the row's items, and, for row 1 only,
 * the block size rounded down to whole sectors of its drive.
 */
#include "run/work_order.h"

namespace run {
namespace {

// A negative or too-large item falls back to the first, so a table lookup never leaves its range.
int ItemOrFirst(int item, int items) { return item >= 0 && item < items ? item : 0; }

std::int32_t RoundedToSectors(std::int32_t blockSize, const drives::Drive* drive) {
  if (drive == nullptr) return blockSize;
  const auto sector = static_cast<std::int32_t>(drive->bytesPerSector != 0 ? drive->bytesPerSector
                                                                           : 512);
  // Example: 1000 bytes on 512-byte sectors gives 512; a block smaller than a sector stays as it
  // is.
  if (sector > blockSize) return blockSize;
  return blockSize - blockSize % sector;
}

}  // namespace

std::string WorkFilePath(char drive, int number) {
  // Drive 'C', row 3 gives "C:\bench003.tmp".
  return std::string{drive, ':', '\\'} + "bench00" + std::to_string(number) + ".tmp";
}

WorkOrder PlanRow(const RowSettings& row, const drives::DriveTable& drives) {
  WorkOrder order;
  order.number = row.number;
  order.drive = row.drive;
  order.path = WorkFilePath(row.drive, row.number);
  order.blockSize = SizeTable[8 + ItemOrFirst(row.blockSizeItem, kBlockSizeItems)];
  order.count = SizeTable[ItemOrFirst(row.repeatItem, kRepeatItems)];
  order.random = row.random;
  if (row.number == 1) order.blockSize = RoundedToSectors(order.blockSize, drives.Find(row.drive));
  return order;
}

std::vector<PlannedRow> PlanRows(const std::vector<RowSettings>& rows,
                                 const drives::DriveTable& drives) {
  std::vector<PlannedRow> planned;
  planned.reserve(rows.size());
  for (const RowSettings& row : rows) planned.push_back({row, PlanRow(row, drives)});
  return planned;
}

}  // namespace run
