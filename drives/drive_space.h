// A drive's size and free space, asked of the file system with statvfs(2).
//
// Asking can block for as long as the file system does not answer, so it is asked only of file
// systems the kernel serves itself from a local device or memory, and never on the GUI thread.
// Network drives and everything a FUSE server answers (fuse, fuseblk, fuse.*, virtiofs) are never
// asked at all: a dead server would hold the asking thread for good.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "drives/drive_table.h"

namespace drives {

struct DriveSpace {
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;  // what the user may still fill (root's reserve left out)
  bool operator==(const DriveSpace&) const = default;
};

// May this drive's space be asked (off the GUI thread)?
bool MayAskDriveSpace(const Drive& drive);

// statvfs of the drive's root; nullopt when the drive may not be asked or the call fails.
// Blocks as long as the file system does.
std::optional<DriveSpace> AskDriveSpace(const Drive& drive);

// Asks every drive that may be asked, each on a thread of its own, and waits for the answers at
// most `deadline` in all: a drive whose file system does not answer by then is left out (its
// thread ends whenever the file system answers). Keyed by drive letter.
std::map<char, DriveSpace> AskDriveSpaces(const std::vector<Drive>& drives,
                                          std::chrono::milliseconds deadline);

}  // namespace drives
