// Volume geometry of a drive root ("C:\"). Only bytes per sector is meaningful everywhere: the
// logical block size of the drive's block device, 512 where there is none. The cluster counts
// come from statvfs() of the drive's root on local drives (free clusters: those the user may
// fill); on network and FUSE drives, which are never asked (their server may have stopped
// answering), and where the root cannot be asked, they are 0 with one sector per cluster.
#pragma once

#include "system/win_types.h"

namespace sys {

// rootPathName is "x:\", "x:/" or "x:", either case. Fails (FALSE, ERROR_INVALID_DRIVE) for a
// null or otherwise formed path and for a letter that names no listed drive. Any out-pointer may
// be null.
BOOL GetDiskFreeSpaceA(const char* rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters);

}  // namespace sys
