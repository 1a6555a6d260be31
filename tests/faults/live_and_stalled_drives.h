// The drive table of the fault tests that run beside a drive that stops answering: drive c a live
// folder, drive d a stall_fs mount, on a disk of its own (key "0:1").
#pragma once

#include <filesystem>

#include "drives/drive_table.h"

namespace faults {

inline platform::DriveTable LiveAndStalledDrives(const std::filesystem::path& live,
                                                 const std::filesystem::path& stalled) {
  platform::Drive c;
  c.letter = 'c';
  c.root = live.string();
  c.fsType = "ext4";
  platform::Drive d;
  d.letter = 'd';
  d.root = stalled.string();
  d.source = "stall_fs";
  d.fsType = "fuse.stallfs";
  d.devMinor = 1;
  return platform::DriveTable::FromDrives({c, d});
}

}  // namespace faults
