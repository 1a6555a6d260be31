#include <sys/statvfs.h>

#include <limits>
#include <string_view>

#include "drives/drive_space.h"

namespace platform {
namespace {

bool IsServedByFuse(std::string_view fsType) {
  return IsFuseFsType(fsType) || fsType == "virtiofs";
}

std::uint64_t Bytes(std::uint64_t blocks, std::uint64_t blockSize) {
  std::uint64_t bytes = 0;
  return __builtin_mul_overflow(blocks, blockSize, &bytes)
             ? std::numeric_limits<std::uint64_t>::max()
             : bytes;
}

}  // namespace

bool MayAskDriveSpace(const Drive& drive) {
  return drive.type != DriveType::Network && !IsServedByFuse(drive.fsType);
}

std::optional<DriveSpace> AskDriveSpace(const Drive& drive) {
  if (!MayAskDriveSpace(drive)) return std::nullopt;
  struct statvfs info {};
  if (::statvfs(drive.root.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return DriveSpace{Bytes(info.f_blocks, blockSize), Bytes(info.f_bavail, blockSize)};
}

}  // namespace platform
