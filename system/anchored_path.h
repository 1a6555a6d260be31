// A path made ready for opening: a drive-form path ("x:\name") is anchored at its drive's root
// folder, which is opened and checked to lie on the mount the drive table recorded for the
// letter. Opening relative to that folder leaves no gap between the check and the open, so a
// drive that vanished (unmounted, its mount point now an empty folder of the file system below)
// is never written in its place. Drives without a recorded mount, and paths not in drive form,
// are used as they are.
#pragma once

#include <fcntl.h>

#include <string>

#include "drives/drive_table.h"

namespace sys {

class AnchoredPath {
 public:
  enum class Status { Ready, UnknownDrive, DriveGone };

  static AnchoredPath Resolve(const drives::DriveTable& table, const char* fileName);

  ~AnchoredPath();
  AnchoredPath(AnchoredPath&& other) noexcept;
  AnchoredPath& operator=(AnchoredPath&&) = delete;
  AnchoredPath(const AnchoredPath&) = delete;
  AnchoredPath& operator=(const AnchoredPath&) = delete;

  Status status() const { return status_; }
  // For openat(): the folder descriptor (AT_FDCWD when not anchored) and the name relative to it.
  int folder() const { return folder_; }
  const std::string& name() const { return name_; }
  // The whole host path, for messages and for calls that take a path.
  const std::string& hostPath() const { return hostPath_; }

 private:
  AnchoredPath() = default;

  Status status_ = Status::UnknownDrive;
  int folder_ = AT_FDCWD;
  std::string name_;
  std::string hostPath_;
};

}  // namespace sys
