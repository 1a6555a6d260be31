// What may be asked of a drive's size, and the ZFS module's version, which decides whether a ZFS
// drive's rates can be the disk's.
#include "drives/drive_space.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "drives/zfs_module.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

using namespace drives;
using testing_support::MakeDrive;

// The version is read from module/zfs/version under the given sysfs root. With no such file there
// is none, and the surrounding spaces and the newline are trimmed, so " 2.3.0 \n" gives "2.3.0". A
// file of only whitespace gives none rather than an empty string.
TEST(ZfsModuleVersion, ReadFromTheModulesFolder) {
  const testing_support::TempDir sysfs;
  EXPECT_EQ(ZfsModuleVersion(sysfs.str()), std::nullopt) << "no zfs module loaded";
  std::filesystem::create_directories(sysfs / "module/zfs");
  // An ofstream opened this way truncates, so each check sees only the latest text; binary mode
  // keeps the "\n" exactly as written.
  const auto write = [&sysfs](const std::string& text) {
    std::ofstream(sysfs / "module/zfs/version", std::ios::binary) << text;
  };
  write("2.1.11-1\n");
  EXPECT_EQ(ZfsModuleVersion(sysfs.str()), "2.1.11-1");
  write("  \n");
  EXPECT_EQ(ZfsModuleVersion(sysfs.str()), std::nullopt);
  write(" 2.3.0 \n");
  EXPECT_EQ(ZfsModuleVersion(sysfs.str()), "2.3.0");
}

struct AskCase {
  const char* name;
  DriveType type;
  const char* fsType;
  bool asked;
};

// A Network drive is refused even with a local type such as ext4, and every fuse type and virtiofs
// is refused. Ram, overlay and CD-ROM drives are asked.
TEST(DriveSpace, NeverAskedOfNetworkOrFuse) {
  const std::vector<AskCase> cases = {
      {"ext4", DriveType::Fixed, "ext4", true},
      {"tmpfs", DriveType::Ram, "tmpfs", true},
      {"overlay", DriveType::Fixed, "overlay", true},
      {"iso9660", DriveType::CdRom, "iso9660", true},
      {"fuseblk", DriveType::Removable, "fuseblk", false},
      {"fuse", DriveType::Fixed, "fuse", false},
      {"fuse.exfat", DriveType::Fixed, "fuse.exfat", false},
      {"virtiofs", DriveType::Fixed, "virtiofs", false},
      {"nfs", DriveType::Network, "nfs", false},
      {"9p", DriveType::Network, "9p", false},
      {"a network type by any name", DriveType::Network, "ext4", false},
  };
  const testing_support::TempDir temp;
  for (const AskCase& c : cases) {
    // The mount point is an existing temp folder, so a refusal can only come from the type check,
    // not from a failed call.
    const Drive drive = MakeDrive('d', c.type, temp.str(), "src", c.fsType);
    EXPECT_EQ(MayAskDriveSpace(drive), c.asked) << c.name;
    // A drive that may not be asked is not asked, even where asking would work.
    EXPECT_EQ(AskDriveSpace(drive).has_value(), c.asked) << c.name;
  }
}

TEST(DriveSpace, AskedOfTheRoot) {
  const testing_support::TempDir temp;
  const std::optional<DriveSpace> space =
      AskDriveSpace(MakeDrive('d', DriveType::Fixed, temp.str(), "/dev/sda1", "ext4"));
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->totalBytes, 0U);
  EXPECT_LE(space->freeBytes, space->totalBytes);

  // A mount point that does not exist gives no sizes instead of failing.
  EXPECT_EQ(AskDriveSpace(MakeDrive('d', DriveType::Fixed, (temp / "gone").string(), "", "ext4")),
            std::nullopt);
}

}  // namespace
