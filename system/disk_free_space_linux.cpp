#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>

#include "system/disk_free_space.h"
#include "drives/drive_table.h"
#include "system/file_io.h"

namespace sys {
namespace {

// "x:", "x:\" or "x:/" in either case; anything else names no drive.
bool IsDriveRoot(const char* path) {
  if (path == nullptr || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') {
    return false;
  }
  return path[2] == '\0' || ((path[2] == '\\' || path[2] == '/') && path[3] == '\0');
}

// A drive whose server may stop answering: the network, or a user-space (FUSE) program.
bool MayStopAnswering(const drives::Drive& drive) {
  return drive.type == drives::DriveType::Network || drives::IsFuseFsType(drive.fsType);
}

DWORD ClampToDword(std::uint64_t value) {
  return static_cast<DWORD>(std::min<std::uint64_t>(value, std::numeric_limits<DWORD>::max()));
}

// blocks of blockSize bytes counted in clusters of clusterBytes, saturating on overflow.
DWORD CountClusters(std::uint64_t blocks, std::uint64_t blockSize, std::uint64_t clusterBytes) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(blocks, blockSize, &bytes)) {
    bytes = std::numeric_limits<std::uint64_t>::max();
  }
  return ClampToDword(bytes / clusterBytes);
}

}  // namespace

BOOL GetDiskFreeSpaceA(const char* rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters) {
  const auto table = drives::CurrentDriveTable();
  const drives::Drive* drive = IsDriveRoot(rootPathName) ? table->Find(rootPathName[0]) : nullptr;
  if (drive == nullptr) {
    SetLastError(ERROR_INVALID_DRIVE);
    return FALSE;
  }
  const DWORD sectorBytes = drive->bytesPerSector != 0 ? drive->bytesPerSector : 512;
  DWORD clusterSectors = 1;
  DWORD freeClusters = 0;
  DWORD totalClusters = 0;
  // A network or FUSE drive is never asked: a dead server would block the caller (the window,
  // as a run starts). A local root that cannot be asked (gone since the table was read) also
  // leaves the counts at 0.
  struct statvfs info {};
  if (!MayStopAnswering(*drive) && ::statvfs(drive->root.c_str(), &info) == 0) {
    const std::uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    clusterSectors = std::max<DWORD>(1, ClampToDword(blockSize / sectorBytes));
    const std::uint64_t clusterBytes = std::uint64_t{clusterSectors} * sectorBytes;
    freeClusters = CountClusters(info.f_bavail, blockSize, clusterBytes);
    totalClusters = CountClusters(info.f_blocks, blockSize, clusterBytes);
  }
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = clusterSectors;
  if (bytesPerSector != nullptr) *bytesPerSector = sectorBytes;
  if (numberOfFreeClusters != nullptr) *numberOfFreeClusters = freeClusters;
  if (totalNumberOfClusters != nullptr) *totalNumberOfClusters = totalClusters;
  return TRUE;
}

}  // namespace sys
