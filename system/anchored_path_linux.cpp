/*
 * Prepares a file name for openat(). The drive table translates the name to a host path. If the
 * name is in drive form and its drive has a recorded mount, the drive's root is opened as an
 * O_PATH descriptor and checked against that mount id. A match leaves the object holding the
 * descriptor and a name relative to the root. A failed open or a mismatch gives DriveGone.
 */
#include "system/anchored_path.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace sys {

AnchoredPath AnchoredPath::Resolve(const drives::DriveTable& table, const char* fileName) {
  AnchoredPath result;
  if (fileName == nullptr) return result;
  const std::optional<std::string> hostPath = table.TranslatePath(fileName);
  // A name the table cannot translate leaves UnknownDrive, with the folder AT_FDCWD.
  if (!hostPath) return result;
  result.hostPath_ = *hostPath;
  result.name_ = *hostPath;
  result.status_ = Status::Ready;
  const std::string_view path(fileName);
  const bool driveForm = path.size() >= 2 && path[1] == ':';
  const drives::Drive* drive = driveForm ? table.Find(path[0]) : nullptr;
  // Not anchored: Ready, with the whole host path as the name.
  if (drive == nullptr || !drive->mountId) return result;

  int folder;
  do {
    folder = ::open(drive->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (folder < 0 && errno == EINTR);
  struct statx info {};
  if (folder < 0 || ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0) {
    if (folder >= 0) ::close(folder);
    result.status_ = Status::DriveGone;
    return result;
  }
  // A kernel that cannot tell the mount (before 5.8) leaves the check out.
  if ((info.stx_mask & STATX_MNT_ID) != 0 && info.stx_mnt_id != *drive->mountId) {
    ::close(folder);
    result.status_ = Status::DriveGone;
    return result;
  }
  result.folder_ = folder;
  // The translated path is the root followed by the components under it.
  std::string_view below(*hostPath);
  // For example, root "/mnt/d" and "/mnt/d/bench001.tmp" leave "bench001.tmp", and the root alone
  // leaves ".".
  below.remove_prefix(std::min(drive->root.size(), below.size()));
  while (!below.empty() && below.front() == '/') below.remove_prefix(1);
  result.name_ = below.empty() ? std::string(".") : std::string(below);
  return result;
}

AnchoredPath::~AnchoredPath() {
  if (folder_ >= 0) ::close(folder_);
}

// Giving `other` AT_FDCWD keeps its destructor from closing the descriptor now owned here.
AnchoredPath::AnchoredPath(AnchoredPath&& other) noexcept
    : status_(other.status_),
      folder_(std::exchange(other.folder_, AT_FDCWD)),
      name_(std::move(other.name_)),
      hostPath_(std::move(other.hostPath_)) {}

}  // namespace sys
