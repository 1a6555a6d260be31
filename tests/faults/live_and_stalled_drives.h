// The drives of the fault tests that run beside a drive that stops answering: drive c a live
// folder, drive d a stall_fs mount, on a disk of its own (key "0:1").
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "drives/drive_table.h"
#include "faults/stalled_mount.h"
#include "support/temp_dir.h"

namespace faults {

// The two drives' folders in a temporary folder, and the mount at the stalled one's.
struct LiveAndStalledFolders {
  testing_support::TempDir folder;
  std::filesystem::path point = folder / "mnt";  // drive d, where stall_fs is mounted
  std::filesystem::path root = folder / "root";  // drive c
  std::unique_ptr<StalledMount> mount;
};

// Makes the folders and mounts stall_fs with `options`; nullopt, or why the case cannot run here.
// whyNoSandbox: why the test program has no private mount namespace ("" when it has one).
inline std::optional<std::string> MountStalledDrive(LiveAndStalledFolders& drives,
                                                   const StalledMount::Options& options,
                                                   const std::string& whyNoSandbox) {
  if (!whyNoSandbox.empty()) return "needs a private mount namespace as root: " + whyNoSandbox;
  std::filesystem::create_directory(drives.point);
  std::filesystem::create_directory(drives.root);
  std::string why;
  drives.mount = StalledMount::Start(drives.point.string(), options, &why);
  if (!drives.mount) return "stall_fs cannot mount here: " + why;
  return std::nullopt;
}

// Mounts the stalled drive for a test, or skips the test with the reason it cannot run here.
#define MOUNT_STALLED_DRIVE_OR_SKIP(drives, options, whyNoSandbox)                      \
  if (const std::optional<std::string> skip =                                          \
          ::faults::MountStalledDrive((drives), (options), (whyNoSandbox))) {           \
    GTEST_SKIP() << *skip;                                                              \
  }

inline drives::DriveTable LiveAndStalledDrives(const std::filesystem::path& live,
                                                 const std::filesystem::path& stalled) {
  drives::Drive c;
  c.letter = 'c';
  c.root = live.string();
  c.fsType = "ext4";
  drives::Drive d;
  d.letter = 'd';
  d.root = stalled.string();
  d.source = "stall_fs";
  d.fsType = "fuse.stallfs";
  d.devMinor = 1;
  return drives::DriveTable::FromDrives({c, d});
}

}  // namespace faults
