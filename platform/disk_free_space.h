// Volume geometry of a drive root ("C:\"). Only bytes per sector is meaningful everywhere: the
// logical block size of the drive's block device, 512 where there is none. The cluster counts
// come from statvfs() on local drives and are 0 on network drives, which are never asked.
#pragma once

#include "platform/win_types.h"

namespace platform {

// Fails (FALSE, ERROR_INVALID_DRIVE) for a path that names no listed drive.
BOOL GetDiskFreeSpaceA(const char* rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters);

}  // namespace platform
