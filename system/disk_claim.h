// A claim on a disk that every Korvalo process of the user sees, the window's and the terminal's
// alike: rows measuring there share it, a deep-queue session holds it alone, so the two never time
// each other's transfers whichever program runs each. The claim is a lock (flock) on a small file
// named after the disk in the user's runtime folder ($XDG_RUNTIME_DIR/korvalo, else a folder of
// the user's own under /tmp), never on the measured drive: taking one never waits on a drive, and
// a process that ends lets its claims go. Where no such folder can be had (another user's runtime
// folder, a full /tmp), a claim is granted without a lock: each program still keeps its own rows
// and sessions apart.
#pragma once

#include <string>

#include "system/unique_fd.h"

namespace sys {

enum class DiskClaimKind {
  Shared,  // rows: any number, from any program
  Sole,    // a deep-queue session: alone on the disk
};

// Who holds the disk when a claim is refused.
enum class DiskClaimHolder {
  None,
  Rows,     // shared claims: rows measure there
  Session,  // a sole claim: a deep-queue session measures there
};

class DiskClaim {
 public:
  DiskClaim() = default;
  // Takes a claim on `disk` (Drive::DeviceKey()) at once, or none: the result is then empty and
  // *holder says who has the disk.
  static DiskClaim Take(const std::string& disk, DiskClaimKind kind, DiskClaimHolder* holder);

  // Whether the claim was granted (with a lock, or where none can be had).
  explicit operator bool() const { return granted_; }

 private:
  DiskClaim(UniqueFd lock, bool granted) : lock_(std::move(lock)), granted_(granted) {}

  UniqueFd lock_;
  bool granted_ = false;
};

}  // namespace sys
