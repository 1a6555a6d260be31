#include "system/disk_free_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drives/drive_table.h"
#include "system/file_io.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

using namespace sys;
using namespace drives;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;

Drive MakeDrive(char letter, DriveType type, const std::string& root, unsigned bytesPerSector) {
  Drive drive;
  drive.letter = letter;
  drive.type = type;
  drive.mountPoint = root;
  drive.root = root;
  drive.bytesPerSector = bytesPerSector;
  return drive;
}

// c: a local drive with 4096-byte sectors, e: one with 512-byte sectors, both on the temporary
// folder; n: a network drive whose root is a real folder too, so an answer with clusters would
// show that it was asked; f: a FUSE drive on a device, likewise on a real folder; g: a local
// drive whose root has gone.
class DiskFreeSpaceTest : public ::testing::Test {
 protected:
  TempDir root_;
  ScopedDriveTable drives_{DriveTable::FromDrives({
      MakeDrive('c', DriveType::Fixed, root_.str(), 4096),
      MakeDrive('e', DriveType::Removable, root_.str(), 512),
      MakeDrive('n', DriveType::Network, root_.str(), 512),
      MakeDrive('g', DriveType::Fixed, (root_ / "gone").string(), 512),
      FuseDrive('f', root_.str()),
  })};

  static Drive FuseDrive(char letter, const std::string& root) {
    Drive drive = MakeDrive(letter, DriveType::Fixed, root, 512);
    drive.fsType = "fuseblk";
    drive.source = "/dev/sdz1";
    return drive;
  }
};

TEST_F(DiskFreeSpaceTest, LocalDriveGivesItsSectorSizeAndTheFileSystemsClusters) {
  struct statvfs info {};
  ASSERT_EQ(::statvfs(root_.str().c_str(), &info), 0);
  const std::uint64_t fsBytes = std::uint64_t{info.f_blocks} * info.f_frsize;

  struct Case {
    const char* path;
    DWORD sectorBytes;
  };
  for (const Case& c : {Case{"c:\\", 4096}, Case{"C:\\", 4096}, Case{"c:", 4096}, Case{"C:/", 4096},
                        Case{"E:\\", 512}}) {
    SCOPED_TRACE(c.path);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(c.path, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                  &totalClusters));
    EXPECT_EQ(bytesPerSector, c.sectorBytes);
    ASSERT_GE(sectorsPerCluster, 1u);
    EXPECT_LE(freeClusters, totalClusters);
    // The clusters cover the file system to within one cluster (or the 32-bit ceiling).
    const std::uint64_t clusterBytes = std::uint64_t{sectorsPerCluster} * bytesPerSector;
    if (totalClusters != 0xFFFFFFFFu) {
      EXPECT_LE(std::uint64_t{totalClusters} * clusterBytes, fsBytes);
      EXPECT_GT((std::uint64_t{totalClusters} + 1) * clusterBytes, fsBytes);
    }
    if (info.f_frsize >= c.sectorBytes) {
      EXPECT_EQ(sectorsPerCluster, info.f_frsize / c.sectorBytes);
    }
  }
}

// A network or FUSE server that has stopped answering would block the caller for good.
TEST_F(DiskFreeSpaceTest, NetworkAndFuseDrivesAndGoneRootAnswerWithoutClusters) {
  for (const char* path : {"n:\\", "f:\\", "g:\\"}) {
    SCOPED_TRACE(path);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 7, totalClusters = 7;
    ASSERT_TRUE(GetDiskFreeSpaceA(path, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                  &totalClusters));
    EXPECT_EQ(bytesPerSector, 512u);
    EXPECT_EQ(sectorsPerCluster, 1u);
    EXPECT_EQ(freeClusters, 0u);
    EXPECT_EQ(totalClusters, 0u);
  }
}

TEST_F(DiskFreeSpaceTest, AnyOutPointerMayBeNull) {
  EXPECT_TRUE(GetDiskFreeSpaceA("c:\\", nullptr, nullptr, nullptr, nullptr));
  DWORD bytesPerSector = 0;
  EXPECT_TRUE(GetDiskFreeSpaceA("C:\\", nullptr, &bytesPerSector, nullptr, nullptr));
  EXPECT_EQ(bytesPerSector, 4096u);
  DWORD totalClusters = 0;
  EXPECT_TRUE(GetDiskFreeSpaceA("c:\\", nullptr, nullptr, nullptr, &totalClusters));
  EXPECT_GT(totalClusters, 0u);
}

TEST_F(DiskFreeSpaceTest, PathsThatNameNoListedDriveFailWithInvalidDrive) {
  const std::vector<const char*> paths = {nullptr, "",       "q:\\",  "Q:",   "c",
                                          "c:\\x", "c:\\\\", "cc:\\", "1:\\", "\\\\srv\\share\\",
                                          ":\\",   "c;\\"};
  for (const char* path : paths) {
    SCOPED_TRACE(path != nullptr ? path : "(null)");
    SetLastError(ERROR_SUCCESS);
    DWORD bytesPerSector = 1234;
    EXPECT_FALSE(GetDiskFreeSpaceA(path, nullptr, &bytesPerSector, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DRIVE);
    EXPECT_EQ(bytesPerSector, 1234u);
  }
}

}  // namespace
