// TEMPORARY: being replaced.
#include "platform/disk_free_space.h"

#include "platform/drive_table.h"
#include "platform/file_io.h"

namespace platform {

// Finds the drive by the path's first character only, failing with ERROR_INVALID_DRIVE on a null
// path or an unknown letter. Each output pointer may be null and is then skipped.
// sectorsPerCluster is always 8, and both cluster counts are 0.
BOOL GetDiskFreeSpaceA(const char* rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters) {
  const auto table = CurrentDriveTable();
  const Drive* drive = rootPathName ? table->Find(rootPathName[0]) : nullptr;
  if (!drive) {
    SetLastError(ERROR_INVALID_DRIVE);
    return FALSE;
  }
  if (sectorsPerCluster) *sectorsPerCluster = 8;
  if (bytesPerSector) *bytesPerSector = drive->bytesPerSector;
  if (numberOfFreeClusters) *numberOfFreeClusters = 0;
  if (totalNumberOfClusters) *totalNumberOfClusters = 0;
  return TRUE;
}

}  // namespace platform
