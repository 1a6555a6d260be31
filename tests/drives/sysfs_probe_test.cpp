#include "drives/sysfs_probe.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using drives::SysfsProbe;
using testing_support::TempDir;

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A small sysfs: a SATA disk with a partition, a USB stick with a partition, a card reader disk
// flagged removable with 4096-byte sectors, and a device-mapper volume. The tree sits below a
// folder named "usb" so that only the part below the sysfs root may count as the bus.
class SysfsProbeTest : public ::testing::Test {
 protected:
  SysfsProbeTest() {
    AddDisk("devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", "8:0", "0",
            "512");
    AddPartition("devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1",
                 "8:1");
    AddDisk("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
            "8:16", "0", "512");
    AddPartition(
        "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1",
        "8:17");
    AddDisk("devices/platform/mmc0/block/sdc", "8:32", "1", "4096");
    AddPartition("devices/platform/mmc0/block/sdc/sdc2", "8:34");
    AddDisk("devices/virtual/block/dm-0", "253:0", "0", "4096");
    // An encrypted volume on a logical volume on the SATA disk's partition.
    AddDisk("devices/virtual/block/dm-1", "253:1", "0", "512");
    AddDisk("devices/virtual/block/dm-2", "253:2", "0", "512");
    Below("devices/virtual/block/dm-1",
          "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
    Below("devices/virtual/block/dm-2", "devices/virtual/block/dm-1");
  }

  // The kernel lists the devices a mapped volume lies on as links in its "slaves" folder.
  void Below(const std::string& volume, const std::string& device) {
    fs::create_directories(sysfs_ / volume / "slaves");
    fs::create_symlink(sysfs_ / device,
                       sysfs_ / volume / "slaves" / fs::path(device).filename());
  }

  void AddDisk(const std::string& folder, const std::string& device, const std::string& removable,
               const std::string& blockSize) {
    WriteFile(sysfs_ / folder / "removable", removable + "\n");
    WriteFile(sysfs_ / folder / "queue" / "logical_block_size", blockSize + "\n");
    Link(folder, device);
  }

  // Like the kernel's, a partition's folder has no removable flag or queue of its own.
  void AddPartition(const std::string& folder, const std::string& device) {
    WriteFile(sysfs_ / folder / "partition", "1\n");
    Link(folder, device);
  }

  void Link(const std::string& folder, const std::string& device) {
    fs::create_directories(sysfs_ / "dev" / "block");
    fs::create_symlink(fs::path("../..") / folder, sysfs_ / "dev" / "block" / device);
  }

  TempDir temp_;
  fs::path sysfs_ = temp_ / "usb" / "sys";
};

TEST_F(SysfsProbeTest, ReadsRemovabilityAndBlockSizeFromTheDiskOfAPartition) {
  struct Case {
    unsigned major, minor;
    bool removable;
    unsigned blockSize;
    const char* disk;
  };
  const Case cases[] = {
      {8, 0, false, 512, "sda"},       // SATA disk
      {8, 1, false, 512, "sda"},       // its partition
      {8, 16, true, 512, "sdb"},       // USB disk, removable flag 0
      {8, 17, true, 512, "sdb"},       // partition on the USB disk
      {8, 32, true, 4096, "sdc"},      // disk flagged removable
      {8, 34, true, 4096, "sdc"},      // partition of that disk: flag and size come from the disk
      {253, 0, false, 4096, "dm-0"},   // device-mapper volume
      {253, 2, false, 512, "sda"},     // volume on a volume on a partition: the disk below
      {0, 45, false, 0, ""},           // no block device (tmpfs, btrfs subvolume)
      {8, 48, false, 0, ""},           // not present
  };
  const SysfsProbe probe(sysfs_.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
    EXPECT_EQ(probe.IsRemovableDevice(c.major, c.minor), c.removable);
    EXPECT_EQ(probe.LogicalBlockSize(c.major, c.minor), c.blockSize);
    EXPECT_EQ(probe.DiskName(c.major, c.minor, "tmpfs"), c.disk);
  }
}

TEST_F(SysfsProbeTest, AMissingSysfsRootKnowsNoDevices) {
  const SysfsProbe probe((temp_ / "nowhere").string());
  EXPECT_FALSE(probe.IsRemovableDevice(8, 0));
  EXPECT_EQ(probe.LogicalBlockSize(8, 0), 0u);
}

// Root ignores permission bits, so unwritable cases use a file and a missing path.
TEST(SysfsProbe, CanCreateFilesOnlyInAnExistingDirectory) {
  TempDir temp;
  WriteFile(temp / "file", "x");
  const SysfsProbe probe("/sys");
  EXPECT_TRUE(probe.CanCreateFiles(temp.str()));
  EXPECT_FALSE(probe.CanCreateFiles((temp / "file").string()));
  EXPECT_FALSE(probe.CanCreateFiles((temp / "missing").string()));
  EXPECT_FALSE(probe.CanCreateFiles((temp / "file" / "below").string()));
}

// Sets or clears $HOME for the object's lifetime.
class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value != nullptr) {
      ::setenv("HOME", value, 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(SysfsProbe, HomeIsAnAbsoluteHomeVariableElseThePasswordEntry) {
  const SysfsProbe probe("/sys");
  {
    const ScopedHome home("/srv/users/tanaka");
    EXPECT_EQ(probe.HomeDirectory(), "/srv/users/tanaka");
  }
  const struct passwd* entry = ::getpwuid(::getuid());
  const std::string expected = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
  for (const char* unusable : {"relative/home", "", static_cast<const char*>(nullptr)}) {
    const ScopedHome home(unusable);
    EXPECT_EQ(probe.HomeDirectory(), expected) << (unusable ? unusable : "(unset)");
  }
}

}  // namespace
