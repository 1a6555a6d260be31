/*
 * Builds a table of lettered drives from mountinfo text and answers through a SystemProbe, and
 * these tests check which mounts become drives and of what type, how letters and roots are chosen,
 * and how paths map back to drives. FakeProbe answers from fixed sets and records every question,
 * so tests can show that network and FUSE mounts are never touched. MountInfo writes one mountinfo
 * line per mount with IDs counting from 20, so an expected mount ID is 20 plus the mount's place
 * in the list. Each test builds a table with DriveTable::FromMountInfo and then inspects it
 * through Find, DriveOfPath, WithRoot and TranslatePath.
 */
#include "drives/drive_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace drives;

using Device = std::pair<unsigned, unsigned>;

// Answers from fixed sets and records every question, so tests can see what was touched.
class FakeProbe final : public SystemProbe {
 public:
  // Directories for which CanCreateFiles answers yes; every other directory, including one under a
  // listed directory, is answered no.
  std::set<std::string> writable;
  std::string home = "/home/user";
  std::set<Device> removable;
  // Logical block sizes by device; a device not in the map is answered 0, which the table turns
  // into 512 bytes per sector.
  std::map<Device, unsigned> blockSizes;

  bool CanCreateFiles(const std::string& directory) const override {
    // The directory is recorded before answering, so the probing tests can show that nothing under
    // a network or FUSE mount point was ever asked about.
    askedPaths.push_back(directory);
    return writable.count(directory) != 0;
  }
  std::string HomeDirectory() const override { return home; }
  bool IsRemovableDevice(unsigned major, unsigned minor) const override {
    // Both device questions record the pair, so a test can show that a device was asked about by
    // neither of them.
    askedDevices.push_back({major, minor});
    return removable.count({major, minor}) != 0;
  }
  unsigned LogicalBlockSize(unsigned major, unsigned minor) const override {
    askedDevices.push_back({major, minor});
    const auto it = blockSizes.find({major, minor});
    return it != blockSizes.end() ? it->second : 0;
  }

  // The disk by device, else by source, as the sysfs probe finds them.
  std::string DiskName(unsigned major, unsigned minor, const std::string& source) const override {
    // Every call records its source, even when the device numbers decide, so counting a source in
    // askedSources counts every lookup of a drive that carries it.
    askedSources.push_back(source);
    // The "maj:min" key is tried first, so a device match wins over a source match; for example
    // 8:33 with source "/dev/sdc1" finds "sdc" through "8:33".
    if (const auto it = disks.find(std::to_string(major) + ":" + std::to_string(minor));
        it != disks.end()) {
      return it->second;
    }
    // Falling back to the source serves btrfs, whose mount numbers (0:45 below) name no disk; when
    // neither key is found the name is empty, meaning no disk.
    const auto it = disks.find(source);
    return it != disks.end() ? it->second : std::string{};
  }
  // Keys are either "maj:min" device numbers or source paths, mixed in one map.
  std::map<std::string, std::string> disks;

  // Mutable because the recording methods are const overrides.
  mutable std::vector<std::string> askedPaths;
  mutable std::vector<Device> askedDevices;
  mutable std::vector<std::string> askedSources;
};

struct Mount {
  std::string device;      // "maj:min"
  std::string mountPoint;  // as mountinfo writes it, octal escapes and all
  std::string fsType;
  std::string source;
};

// mountinfo text with one line per mount, in the given order.
std::string MountInfo(const std::vector<Mount>& mounts) {
  // Each line follows the mountinfo layout: mount ID, parent ID, device, root within the file
  // system, mount point, options, one optional field, the "-" separator, then fsType, source and
  // super options. IDs start at 20 and rise by one per line, so the third mount given gets ID 22.
  std::string text;
  int id = 20;
  for (const Mount& m : mounts) {
    text += std::to_string(id++) + " 1 " + m.device + " / " + m.mountPoint +
            " rw,relatime shared:1 - " + m.fsType + " " + m.source + " rw\n";
  }
  return text;
}

// The root file system on device 254:1; most tests list it first so that it takes letter c.
const Mount kRoot{"254:1", "/", "ext4", "/dev/vda1"};

// Letters in the order the table holds its drives, so "cd" asserts exactly drives c and d, in that
// order.
std::string LettersOf(const DriveTable& table) {
  std::string letters;
  for (const Drive& drive : table.drives()) letters += drive.letter;
  return letters;
}

// --- Which mounts become drives, and of what type -------------------------------------------

struct TypeCase {
  const char* name;
  Mount mount;
  std::optional<DriveType> expected;  // nullopt: not listed
};

// Lets gtest name a failing case instead of dumping the struct's bytes.
void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

class DriveTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(DriveTypeTest, MountBecomesTheExpectedDriveOrNone) {
  const TypeCase& c = GetParam();
  FakeProbe probe;
  // Only these directories count as writable, so a tmpfs at /run/lock or an overlay at
  // /var/lib/c/merged is answered not writable.
  probe.writable = {"/", "/mnt/x", "/run/user/1000"};
  // Device 8:17 is the only removable device, used by RemovableDisk.
  probe.removable = {{8, 17}};
  // A root mount is the whole mountinfo and must become c; any other mount follows kRoot and, as
  // the only other drive, must become d.
  const bool isRoot = c.mount.mountPoint == "/";
  const DriveTable table =
      DriveTable::FromMountInfo(isRoot ? MountInfo({c.mount}) : MountInfo({kRoot, c.mount}), probe);

  const char letter = isRoot ? 'c' : 'd';
  const Drive* drive = table.Find(letter);
  if (!c.expected) {
    // A dropped mount must leave only c, so the test also fails if the mount was listed under some
    // other letter.
    EXPECT_EQ(drive, nullptr);
    EXPECT_EQ(LettersOf(table), "c");
    return;
  }
  ASSERT_NE(drive, nullptr) << LettersOf(table);
  EXPECT_EQ(drive->type, *c.expected);
  EXPECT_EQ(drive->mountPoint, c.mount.mountPoint);
  EXPECT_EQ(drive->source, c.mount.source);
  EXPECT_EQ(drive->fsType, c.mount.fsType);
}

// A fuseblk mount on a device node counts as a fixed disk, while a FUSE mount naming no device is
// dropped. sshfs counts as network, and an ext2 on /dev/sr1 is a CD-ROM because of its device. A
// tmpfs or overlay is kept here only at a mount point the probe calls writable. An ext4 disk under
// /proc is dropped, although ext4 mounts are listed in the letters tests, where nothing is
// writable.
INSTANTIATE_TEST_SUITE_P(
    PerFileSystem, DriveTypeTest,
    ::testing::Values(
        TypeCase{"Ext4Root", kRoot, DriveType::Fixed},
        TypeCase{"OverlayRoot", {"0:30", "/", "overlay", "overlay"}, DriveType::Fixed},
        TypeCase{"FixedDisk", {"8:2", "/mnt/x", "ext4", "/dev/sda2"}, DriveType::Fixed},
        TypeCase{"FixedXfs", {"8:3", "/mnt/x", "xfs", "/dev/sda3"}, DriveType::Fixed},
        TypeCase{"RemovableDisk", {"8:17", "/mnt/x", "vfat", "/dev/sdb1"}, DriveType::Removable},
        TypeCase{"WritableTmpfs", {"0:40", "/run/user/1000", "tmpfs", "tmpfs"}, DriveType::Ram},
        TypeCase{"WritableRamfs", {"0:41", "/mnt/x", "ramfs", "ramfs"}, DriveType::Ram},
        TypeCase{"ReadOnlyTmpfs", {"0:42", "/run/lock", "tmpfs", "tmpfs"}, std::nullopt},
        TypeCase{"Nfs", {"0:50", "/mnt/x", "nfs", "server:/export"}, DriveType::Network},
        TypeCase{"Nfs4", {"0:51", "/mnt/x", "nfs4", "server:/"}, DriveType::Network},
        TypeCase{"Cifs", {"0:52", "/mnt/x", "cifs", "//server/share"}, DriveType::Network},
        TypeCase{"Smb3", {"0:53", "/mnt/x", "smb3", "//server/share"}, DriveType::Network},
        TypeCase{"NineP", {"0:54", "/mnt/x", "9p", "hostshare"}, DriveType::Network},
        TypeCase{"Ceph", {"0:55", "/mnt/x", "ceph", "10.0.0.1:/"}, DriveType::Network},
        TypeCase{"Sshfs", {"0:56", "/mnt/x", "fuse.sshfs", "me@host:/"}, DriveType::Network},
        TypeCase{"Iso9660", {"7:0", "/mnt/x", "iso9660", "/dev/loop0"}, DriveType::CdRom},
        TypeCase{"Udf", {"11:0", "/mnt/x", "udf", "/dev/sr0"}, DriveType::CdRom},
        TypeCase{"OpticalDevice", {"11:1", "/mnt/x", "ext2", "/dev/sr1"}, DriveType::CdRom},
        TypeCase{"FuseWithDevice", {"0:60", "/mnt/x", "fuseblk", "/dev/sdc1"}, DriveType::Fixed},
        TypeCase{"FuseWithoutDevice", {"0:61", "/mnt/x", "fuse.rclone", "remote:"}, std::nullopt},
        TypeCase{"Proc", {"0:20", "/proc", "proc", "proc"}, std::nullopt},
        TypeCase{"Sysfs", {"0:21", "/sys", "sysfs", "sysfs"}, std::nullopt},
        TypeCase{"Cgroup", {"0:22", "/sys/fs/cgroup", "cgroup2", "cgroup2"}, std::nullopt},
        TypeCase{"Devpts", {"0:23", "/dev/pts", "devpts", "devpts"}, std::nullopt},
        TypeCase{"Devtmpfs", {"0:5", "/dev", "devtmpfs", "udev"}, std::nullopt},
        TypeCase{"Autofs", {"0:24", "/mnt/x", "autofs", "systemd-1"}, std::nullopt},
        TypeCase{"Squashfs", {"7:1", "/mnt/x", "squashfs", "/dev/loop1"}, std::nullopt},
        TypeCase{"WritableOverlay", {"0:31", "/mnt/x", "overlay", "overlay"}, DriveType::Fixed},
        TypeCase{"ContainerOverlay", {"0:32", "/var/lib/c/merged", "overlay", "overlay"},
                 std::nullopt},
        TypeCase{"DiskUnderProc", {"8:4", "/proc/sys/fs/x", "ext4", "/dev/sda4"}, std::nullopt},
        TypeCase{"WritableTmpfsUnderSys", {"0:43", "/sys/x", "tmpfs", "tmpfs"}, std::nullopt}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// --- Parsing -----------------------------------------------------------------------------------

TEST(DriveTableParsing, OctalEscapesInMountPointAndSourceAreDecoded) {
  FakeProbe probe;
  // The writable set holds the decoded path, so the root can be the mount point only if the probe
  // was asked with the escape already turned into a space.
  probe.writable = {"/", "/mnt/my disk"};
  // In C++ "\\040" is a backslash followed by 040, which is how mountinfo writes a space.
  const DriveTable table = DriveTable::FromMountInfo(
      MountInfo({kRoot, {"8:2", "/mnt/my\\040disk", "ext4", "/dev/disk/by-label/a\\040b"}}), probe);
  const Drive* drive = table.Find('d');
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->mountPoint, "/mnt/my disk");
  EXPECT_EQ(drive->root, "/mnt/my disk");
  EXPECT_EQ(drive->source, "/dev/disk/by-label/a b");
  // DriveOfPath matches against the decoded mount point.
  EXPECT_EQ(table.DriveOfPath("/mnt/my disk/file"), 'd');
}

TEST(DriveTableParsing, EmptyTextGivesNoDrivesAndBadLinesCostOnlyThemselves) {
  FakeProbe probe;
  probe.writable = {"/", "/data"};
  // Empty text gives an empty table, without even a c.
  EXPECT_TRUE(DriveTable::FromMountInfo("", probe).drives().empty());

  // A first line that is not mountinfo must not make the rest read as another format.
  const std::string text = "/dev/sda1 / ext4 rw 0 0\n\n" +
                           MountInfo({kRoot, {"8:2", "/data", "ext4", "/dev/sda2"}}) +
                           "42\n7 8 garbage\n";
  // The plain "/dev/sda1 / ext4 rw 0 0" line, the blank line, the lone "42" and the short "7 8
  // garbage" line are each skipped, and the two good lines still give c and d.
  const DriveTable table = DriveTable::FromMountInfo(text, probe);
  EXPECT_EQ(LettersOf(table), "cd");
  // Find accepts an upper-case letter as well as a lower-case one.
  ASSERT_NE(table.Find('D'), nullptr);
  // The device numbers come from the "8:2" field, split at the colon.
  EXPECT_EQ(table.Find('D')->devMajor, 8u);
  EXPECT_EQ(table.Find('D')->devMinor, 2u);
}

// --- One drive per device, the visible mount per point ------------------------------------

TEST(DriveTableDevices, SeveralMountsOfOneDeviceAreListedOnceAtTheShortestPoint) {
  FakeProbe probe;
  probe.writable = {"/", "/srv/data/long", "/media", "/mnt/rootbind"};
  const DriveTable table =
      DriveTable::FromMountInfo(MountInfo({kRoot,
                                           {"8:17", "/srv/data/long", "ext4", "/dev/sdb1"},
                                           {"254:1", "/mnt/rootbind", "ext4", "/dev/vda1"},
                                           {"8:17", "/media", "ext4", "/dev/sdb1"},
                                           {"8:17", "/zz/deeper", "ext4", "/dev/sdb1"}}),
                                probe);
  // Device 8:17 is mounted three times, and only /media, its shortest mount point, is lettered,
  // though it comes second of the three. The bind of the root device at /mnt/rootbind folds into c
  // instead of becoming a drive.
  ASSERT_EQ(LettersOf(table), "cd");
  EXPECT_EQ(table.Find('c')->mountPoint, "/");
  EXPECT_EQ(table.Find('d')->mountPoint, "/media");
  // Every mount of the device still leads to its one drive.
  EXPECT_EQ(table.DriveOfPath("/srv/data/long/file"), 'd');
  EXPECT_EQ(table.DriveOfPath("/zz/deeper"), 'd');
  // A path through the root device's bind mount resolves to c.
  EXPECT_EQ(table.DriveOfPath("/mnt/rootbind/etc"), 'c');
}

TEST(DriveTableDevices, OfSeveralMountsAtOnePointTheLastCounts) {
  FakeProbe probe;
  probe.writable = {"/", "/mnt/x"};
  // Of two mounts at /mnt/x the later hides the earlier, so the tmpfs 0:45 is the drive, and it is
  // of Ram type because /mnt/x is writable in the probe.
  const DriveTable table = DriveTable::FromMountInfo(
      MountInfo(
          {kRoot, {"8:2", "/mnt/x", "ext4", "/dev/sda2"}, {"0:45", "/mnt/x", "tmpfs", "tmpfs"}}),
      probe);
  ASSERT_EQ(LettersOf(table), "cd");
  const Drive& drive = *table.Find('d');
  EXPECT_EQ(drive.type, DriveType::Ram);
  EXPECT_EQ(drive.devMajor, 0u);
  EXPECT_EQ(drive.devMinor, 45u);
  EXPECT_EQ(table.DriveOfPath("/mnt/x/file"), 'd');

  // The other way round the disk is visible, and the hidden tmpfs is not listed.
  const DriveTable reversed = DriveTable::FromMountInfo(
      MountInfo(
          {kRoot, {"0:45", "/mnt/x", "tmpfs", "tmpfs"}, {"8:2", "/mnt/x", "ext4", "/dev/sda2"}}),
      probe);
  // The hidden earlier mount gives no drive of its own, so there are still only c and d.
  ASSERT_EQ(LettersOf(reversed), "cd");
  EXPECT_EQ(reversed.Find('d')->type, DriveType::Fixed);
  EXPECT_EQ(reversed.Find('d')->devMinor, 2u);
}

// --- Letters -------------------------------------------------------------------------------

TEST(DriveTableLetters, RootIsCAndTheOthersFollowInByteOrderOfTheirMountPoints) {
  // No directory is writable here, yet every ext4 mount is listed.
  FakeProbe probe;
  // The root is listed fifth and still gets c; the others are ordered by the bytes of their mount
  // points, not in mountinfo order.
  const DriveTable table = DriveTable::FromMountInfo(
      MountInfo({{"8:1", "/srv", "ext4", "/dev/sda1"},
                 {"8:2", "/mnt/a/b", "ext4", "/dev/sda2"},
                 {"8:3", "/mnt/a-b", "ext4", "/dev/sda3"},
                 {"8:4", "/\303\251t\303\251", "ext4", "/dev/sda4"},  // "/été" in UTF-8
                 kRoot,
                 {"8:5", "/mnt/a", "ext4", "/dev/sda5"},
                 {"8:6", "/Boot", "ext4", "/dev/sda6"},
                 {"8:7", "/boot", "ext4", "/dev/sda7"}}),
      probe);
  // Byte order puts "/Boot" ('B' is 0x42) before "/boot" ('b' is 0x62), and "/mnt/a-b" before
  // "/mnt/a/b" because '-' is 0x2D and '/' is 0x2F. "/été" comes last because its first byte after
  // the slash, 0xC3, is above all of ASCII.
  const std::vector<std::pair<char, std::string>> expected = {
      {'c', "/"},        {'d', "/Boot"},    {'e', "/boot"}, {'f', "/mnt/a"},
      {'g', "/mnt/a-b"}, {'h', "/mnt/a/b"}, {'i', "/srv"},  {'j', "/\303\251t\303\251"}};
  ASSERT_EQ(table.drives().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.drives()[i].letter, expected[i].first) << expected[i].second;
    EXPECT_EQ(table.drives()[i].mountPoint, expected[i].second);
  }
}

TEST(DriveTableLetters, MountsPastZAreNotListedAndTheirPathsBelongToNoDrive) {
  FakeProbe probe;
  std::vector<Mount> mounts = {kRoot};
  // Thirty disks, /m00 to /m29, zero-padded so that byte order matches number order.
  for (int i = 0; i < 30; ++i) {
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    mounts.push_back({"8:" + std::to_string(100 + i), "/m" + number, "ext4", "/dev/x" + number});
  }
  const DriveTable table = DriveTable::FromMountInfo(MountInfo(mounts), probe);
  // c to z is 24 letters, and with c taken by the root only 23 other mounts fit: d for /m00
  // through z for /m22.
  EXPECT_EQ(LettersOf(table), "cdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(table.Find('z')->mountPoint, "/m22");
  // Letters a and b are never given out.
  EXPECT_EQ(table.Find('a'), nullptr);
  EXPECT_EQ(table.Find('b'), nullptr);
  EXPECT_EQ(table.DriveOfPath("/m22/file"), 'z');
  // A path on an unlisted mount gets no drive rather than falling back to the root's c.
  EXPECT_EQ(table.DriveOfPath("/m23/file"), std::nullopt);
}

TEST(DriveTableLetters, WithoutARootFileSystemCStaysUnused) {
  FakeProbe probe;
  const DriveTable table =
      DriveTable::FromMountInfo(MountInfo({{"8:2", "/data", "ext4", "/dev/sda2"}}), probe);
  // Letter c is kept for a root file system, so without one the first other drive is still d.
  EXPECT_EQ(LettersOf(table), "d");
}

// --- Roots -----------------------------------------------------------------------------------

struct RootCase {
  const char* name;
  std::set<std::string> writable;
  std::string home;
  char letter;
  std::string expectedRoot;
  std::uint64_t expectedMountId;  // of the mount that holds the root: the lines count from 20
};

void PrintTo(const RootCase& c, std::ostream* out) { *out << c.name; }

class DriveRootTest : public ::testing::TestWithParam<RootCase> {};

// c "/" (254:1), d "/data" (8:2), e "/data/home" (8:3), "/home" a bind of d's device, and
// f "/net" (nfs). Each drive records the mount its root lies on, which is the bind mount where
// the root is a home reached through it.
TEST_P(DriveRootTest, RootIsTheWritableMountPointElseTheHomeOnTheDriveElseTheMountPoint) {
  const RootCase& c = GetParam();
  FakeProbe probe;
  probe.writable = c.writable;
  probe.home = c.home;
  // Mount IDs by line: "/" 20, "/data" 21, "/data/home" 22, the bind at "/home" 23, "/net" 24. The
  // bind shares device 8:2 with "/data" and folds into d, leaving c, d, e and f.
  const DriveTable table =
      DriveTable::FromMountInfo(MountInfo({kRoot,
                                           {"8:2", "/data", "ext4", "/dev/sda2"},
                                           {"8:3", "/data/home", "ext4", "/dev/sda3"},
                                           {"8:2", "/home", "ext4", "/dev/sda2"},
                                           {"0:50", "/net", "nfs", "server:/export"}}),
                                probe);
  ASSERT_EQ(LettersOf(table), "cdef");
  EXPECT_EQ(table.Find(c.letter)->root, c.expectedRoot);
  EXPECT_EQ(table.Find(c.letter)->mountId, c.expectedMountId);
}

// With "/data" writable, d's root is its mount point (ID 21). With nothing writable and home
// "/home/user", the home lies on the bind of 8:2, so d's root is the home and its mount is 23.
// Home "/data/home/me" lies on e, so it becomes e's root while d keeps "/data". An empty or
// relative home is ignored, and the network drive f keeps its mount point even with the home on
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveRootTest,
    ::testing::Values(
        RootCase{"WritableMountPoint", {"/data"}, "/home/user", 'd', "/data", 21},
        RootCase{"WritableRootMountPoint", {"/"}, "/home/user", 'c', "/", 20},
        RootCase{"HomeThroughABindOfTheDrive", {}, "/home/user", 'd', "/home/user", 23},
        RootCase{"HomeDirectlyOnTheDrive", {}, "/data/users/me", 'd', "/data/users/me", 21},
        RootCase{"HomeOnRoot", {}, "/var/home/me", 'c', "/var/home/me", 20},
        RootCase{"HomeOnANestedDrive", {}, "/data/home/me", 'd', "/data", 21},
        RootCase{"HomeOfTheNestedDrive", {}, "/data/home/me", 'e', "/data/home/me", 22},
        RootCase{"HomeOnAnotherDrive", {}, "/var/home/me", 'd', "/data", 21},
        RootCase{"NoHome", {}, "", 'c', "/", 20},
        RootCase{"RelativeHome", {}, "home/user", 'c', "/", 20},
        RootCase{"NetworkDriveKeepsItsMountPoint", {}, "/net/me", 'f', "/net", 24}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

// A program told to measure in a folder moves its drive's root there: its work files go there,
// and the mount checked before each open is the one that holds the folder (a bind of the drive's
// device, say), not the drive's mount point.
struct MovedRootCase {
  const char* name;
  char letter;
  std::string folder;
  std::optional<std::uint64_t> expectedMountId;
};

void PrintTo(const MovedRootCase& c, std::ostream* out) { *out << c.name; }

class MovedRootTest : public ::testing::TestWithParam<MovedRootCase> {};

TEST_P(MovedRootTest, WorkFilesGoToTheFolderCheckedOnTheMountThatHoldsIt) {
  const MovedRootCase& c = GetParam();
  FakeProbe probe;
  probe.writable = {"/", "/data"};
  const DriveTable host =
      DriveTable::FromMountInfo(MountInfo({kRoot,
                                           {"8:2", "/data", "ext4", "/dev/sda2"},
                                           {"8:3", "/data/home", "ext4", "/dev/sda3"},
                                           {"8:2", "/home", "ext4", "/dev/sda2"}}),
                                probe);
  // WithRoot returns a new table and leaves host as it was, so the checks below can compare the
  // two.
  const DriveTable moved = host.WithRoot(c.letter, c.folder);
  EXPECT_EQ(moved.Find(c.letter)->root, c.folder);
  // The mount ID is that of the mount holding the folder: "/home/projects" lies on the bind at
  // "/home" (23), and "/tmp/run" on the root (20).
  EXPECT_EQ(moved.Find(c.letter)->mountId, c.expectedMountId);
  // A letter path on the moved drive lands in the folder, with the backslash turned into a slash:
  // "d:\bench001.tmp" becomes "/data/work/bench001.tmp".
  EXPECT_EQ(moved.TranslatePath(std::string(1, c.letter) + ":\\bench001.tmp"),
            c.folder + "/bench001.tmp");
  // The other drives, and which drive holds a path, are as they were.
  for (const Drive& drive : host.drives()) {
    if (drive.letter == c.letter) continue;
    EXPECT_EQ(moved.Find(drive.letter)->root, drive.root);
    EXPECT_EQ(moved.Find(drive.letter)->mountId, drive.mountId);
  }
  // Moving a root changes no mapping from paths to drives.
  EXPECT_EQ(moved.DriveOfPath("/data/home/x"), host.DriveOfPath("/data/home/x"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovedRootTest,
    ::testing::Values(MovedRootCase{"AFolderOfTheMountPoint", 'd', "/data/work", 21},
                      MovedRootCase{"AFolderThroughABindOfTheDrive", 'd', "/home/projects", 23},
                      MovedRootCase{"AFolderOfTheRoot", 'c', "/tmp/run", 20}),
    [](const ::testing::TestParamInfo<MovedRootCase>& info) {
      return std::string(info.param.name);
    });

TEST(DriveTableMovedRoot, AnUnlistedLetterChangesNothingAndPlainEntriesCheckNoMount) {
  // A drive built by hand, without mountinfo, carries no mount ID.
  Drive root;
  root.letter = 'c';
  root.mountPoint = root.root = "/";
  const DriveTable plain = DriveTable::FromDrives({root});
  // An unlisted letter gives the table unchanged.
  EXPECT_EQ(plain.WithRoot('q', "/tmp").Find('c')->root, "/");
  // Letters are matched regardless of case, so 'C' moves c.
  const DriveTable moved = plain.WithRoot('C', "/tmp/run");
  EXPECT_EQ(moved.Find('c')->root, "/tmp/run");
  // A table made from plain drives has no mounts, so the moved drive gets no mount ID to check.
  EXPECT_EQ(moved.Find('c')->mountId, std::nullopt);
}

// --- What the table touches --------------------------------------------------------------

TEST(DriveTableProbing, NetworkMountsAreNeverProbed) {
  FakeProbe probe;
  probe.writable = {"/"};
  probe.home = "/mnt/nfs/me";  // even a home on a network drive must not lead to a probe there
  // Seven network kinds, sshfs among them, each of which must be listed without being probed.
  const std::vector<Mount> network = {{"0:50", "/mnt/nfs", "nfs", "server:/export"},
                                      {"0:51", "/mnt/nfs4", "nfs4", "server:/"},
                                      {"0:52", "/mnt/smb", "cifs", "//server/share"},
                                      {"0:53", "/mnt/smb3", "smb3", "//server/share"},
                                      {"0:54", "/mnt/9p", "9p", "hostshare"},
                                      {"0:55", "/mnt/ceph", "ceph", "10.0.0.1:/"},
                                      {"0:56", "/mnt/ssh", "fuse.sshfs", "me@host:/"}};
  std::vector<Mount> mounts = {kRoot, {"8:2", "/mnt/disk", "ext4", "/dev/sda2"}};
  mounts.insert(mounts.end(), network.begin(), network.end());
  const DriveTable table = DriveTable::FromMountInfo(MountInfo(mounts), probe);
  // Every network mount still gets a drive, so listing them needs nothing from the probe.
  ASSERT_EQ(table.drives().size(), 2 + network.size());

  for (const Mount& m : network) {
    const std::optional<char> letter = table.DriveOfPath(m.mountPoint);
    ASSERT_TRUE(letter.has_value()) << m.mountPoint;
    const Drive& drive = *table.Find(*letter);
    EXPECT_EQ(drive.type, DriveType::Network) << m.mountPoint;
    EXPECT_EQ(drive.root, m.mountPoint);
    // No block size was asked for, so bytes per sector is 512.
    EXPECT_EQ(drive.bytesPerSector, 512u);
    for (const std::string& path : probe.askedPaths) {
      // rfind at position 0 tests whether the asked path starts with the mount point; "/mnt/nfs"
      // also matches "/mnt/nfs4", which is itself a network mount.
      EXPECT_NE(path.rfind(m.mountPoint, 0), 0u) << "probed " << path;
    }
    for (const Device& device : probe.askedDevices) {
      // The device numbers of a network mount must not reach either the removable question or the
      // block-size question.
      EXPECT_FALSE(device.first == drive.devMajor && device.second == drive.devMinor)
          << "asked about the device of " << m.mountPoint;
    }
  }
  // The local disk was probed, so the checks above were not vacuous.
  EXPECT_NE(std::find(probe.askedPaths.begin(), probe.askedPaths.end(), "/mnt/disk"),
            probe.askedPaths.end());
}

TEST(DriveTableProbing, MountsInsideANetworkMountAreLeftOutUnprobed) {
  FakeProbe probe;
  // Both nested mounts are writable in the probe, so only their place inside /mnt/nfs can drop
  // them.
  probe.writable = {"/", "/mnt/nfs/scratch", "/mnt/nfs/ram"};
  const DriveTable table = DriveTable::FromMountInfo(
      MountInfo({kRoot,
                 {"0:50", "/mnt/nfs", "nfs", "server:/export"},
                 {"8:3", "/mnt/nfs/scratch", "ext4", "/dev/sdb1"},
                 {"0:60", "/mnt/nfs/ram", "tmpfs", "tmpfs"},
                 {"8:4", "/mnt/nfsother", "ext4", "/dev/sdc1"}}),
      probe);
  // c is the root, d the NFS mount and e "/mnt/nfsother"; the ext4 and the tmpfs inside the NFS
  // mount are dropped.
  EXPECT_EQ(LettersOf(table), "cde");
  EXPECT_EQ(table.Find('d')->mountPoint, "/mnt/nfs");
  EXPECT_EQ(table.Find('e')->mountPoint, "/mnt/nfsother") << "a sibling with a longer name is no child";
  for (const std::string& path : probe.askedPaths) {
    // The prefix ends in a slash so that "/mnt/nfs" itself and "/mnt/nfsother" do not match.
    EXPECT_NE(path.rfind("/mnt/nfs/", 0), 0u) << "probed " << path;
  }
  for (const Device& device : probe.askedDevices) {
    // 8:3 is the ext4 inside the NFS mount.
    EXPECT_FALSE(device.first == 8 && device.second == 3) << "asked about a device inside nfs";
  }
}

// A FUSE server may stop answering whatever its mount names as source; a stat of its mount point
// would then block for ever. Those on a device node stay listed as fixed drives, unprobed.
TEST(DriveTableProbing, FuseMountsAreListedButNeverProbed) {
  FakeProbe probe;
  probe.writable = {"/"};
  probe.home = "/media/ntfs/me";  // even a home on such a drive must not lead to a probe there
  // Three FUSE mounts whose sources are device node paths, one of them an unknown FUSE type, and
  // all must become fixed drives.
  const std::vector<Mount> fuse = {{"0:60", "/media/ntfs", "fuseblk", "/dev/loop3"},
                                   {"0:61", "/media/exfat", "fuse.exfat", "/dev/sdc1"},
                                   {"0:62", "/media/odd", "fuse.anyfs", "/dev/fake"}};
  std::vector<Mount> mounts = {kRoot, {"8:2", "/mnt/disk", "ext4", "/dev/sda2"}};
  mounts.insert(mounts.end(), fuse.begin(), fuse.end());
  const DriveTable table = DriveTable::FromMountInfo(MountInfo(mounts), probe);
  ASSERT_EQ(table.drives().size(), 2 + fuse.size());
  for (const Mount& m : fuse) {
    const std::optional<char> letter = table.DriveOfPath(m.mountPoint);
    ASSERT_TRUE(letter.has_value()) << m.mountPoint;
    const Drive& drive = *table.Find(*letter);
    EXPECT_EQ(drive.type, DriveType::Fixed) << m.mountPoint;
    // The root stays the mount point, even for the drive that holds the home.
    EXPECT_EQ(drive.root, m.mountPoint);
    for (const std::string& path : probe.askedPaths) {
      EXPECT_NE(path.rfind(m.mountPoint, 0), 0u) << "probed " << path;
    }
  }
  // The probe did record the local disk's path, so the prefix checks above were able to fail.
  EXPECT_NE(std::find(probe.askedPaths.begin(), probe.askedPaths.end(), "/mnt/disk"),
            probe.askedPaths.end());
}

TEST(DriveTableProbing, BytesPerSectorIsTheLogicalBlockSizeOr512) {
  FakeProbe probe;
  // Root 254:1 answers 512 and 8:2 answers 4096; the btrfs device 0:45 is not in the map and
  // answers 0.
  probe.blockSizes = {{{8, 2}, 4096}, {{254, 1}, 512}};
  const DriveTable table = DriveTable::FromMountInfo(
      MountInfo(
          {kRoot, {"8:2", "/big", "ext4", "/dev/sda2"}, {"0:45", "/btrfs", "btrfs", "/dev/sda3"}}),
      probe);
  EXPECT_EQ(table.Find('c')->bytesPerSector, 512u);
  EXPECT_EQ(table.Find('d')->bytesPerSector, 4096u);
  // The 0 answered for e becomes 512.
  EXPECT_EQ(table.Find('e')->bytesPerSector, 512u);
}

// Rows on drives of one disk share it. btrfs numbers its mounts apart from their device, so its
// source names the disk; fuseblk mounts have their device's numbers. Any other FUSE server's
// source is only what the server says. Drives without a disk (network, FUSE without a device)
// are told apart by their own numbers.
TEST(DriveTableProbing, EachDriveKnowsItsDiskWithoutAskingFuseOrNetworkSources) {
  FakeProbe probe;
  // Disks are found by device for two partitions of sda and one of sdc, and by source for
  // "/dev/sdb1". Letters follow the mount points: c "/", d "/data", e "/home", f "/mnt/exfat", g
  // "/mnt/nfs", h "/mnt/ntfs".
  probe.disks = {{"8:2", "sda"}, {"8:3", "sda"}, {"/dev/sdb1", "sdb"}, {"8:33", "sdc"}};
  const DriveTable table = DriveTable::FromMountInfo(
      MountInfo({{"8:2", "/", "ext4", "/dev/sda2"},
                 {"8:3", "/data", "ext4", "/dev/sda3"},
                 {"0:45", "/home", "btrfs", "/dev/sdb1"},
                 {"0:46", "/mnt/exfat", "fuse.exfat", "/dev/sdb1"},
                 {"0:47", "/mnt/nfs", "nfs", "server:/export"},
                 {"8:33", "/mnt/ntfs", "fuseblk", "/dev/sdc1"}}),
      probe);
  const struct {
    char letter;
    const char* disk;
    const char* key;
  } cases[] = {
      {'c', "sda", "sda"}, {'d', "sda", "sda"}, {'e', "sdb", "sdb"},
      {'f', "", "0:46"},   {'g', "", "0:47"},   {'h', "sdc", "sdc"},
  };
  // e's btrfs 0:45 is not a key, so its source "/dev/sdb1" gives sdb. f's fuse.exfat has the same
  // source but is not looked up, so it has no disk and its key falls back to "0:46"; g's nfs keys
  // "0:47" the same way. h's fuseblk 8:33 finds sdc by its numbers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    const Drive* drive = table.Find(c.letter);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->disk, c.disk);
    EXPECT_EQ(drive->DeviceKey(), c.key);
  }
  // The btrfs lookup asks with "/dev/sdb1" once, and a second ask would have come from the FUSE
  // drive.
  EXPECT_EQ(std::count(probe.askedSources.begin(), probe.askedSources.end(), "/dev/sdb1"), 1)
      << "the FUSE drive's source was looked up";
}

// --- Paths to drives ---------------------------------------------------------------------

TEST(DriveTableDriveOfPath, TheInnermostMountDecidesAndUnlistedMountsBelongToNoDrive) {
  FakeProbe probe;
  probe.writable = {"/", "/data", "/data/cache"};
  // Only c, d and e are lettered: proc, sysfs, devtmpfs, devpts and squashfs are dropped, and the
  // bind at /mnt/bind folds into d.
  const DriveTable table =
      DriveTable::FromMountInfo(MountInfo({kRoot,
                                           {"0:20", "/proc", "proc", "proc"},
                                           {"0:21", "/sys", "sysfs", "sysfs"},
                                           {"0:5", "/dev", "devtmpfs", "udev"},
                                           {"0:23", "/dev/pts", "devpts", "devpts"},
                                           {"8:2", "/data", "ext4", "/dev/sda2"},
                                           {"8:3", "/data/cache", "xfs", "/dev/sda3"},
                                           {"8:2", "/mnt/bind", "ext4", "/dev/sda2"},
                                           {"7:1", "/snap/core/1", "squashfs", "/dev/loop1"}}),
                                probe);
  ASSERT_EQ(LettersOf(table), "cde");
  // Matches stop at path components, so "/data/cachefile" is on d, not e, and "/mnt/bindx" falls
  // to c. A path on a dropped mount gives no drive rather than the root's c.
  const std::vector<std::pair<std::string, std::optional<char>>> cases = {
      {"/", 'c'},
      {"/etc/passwd", 'c'},
      {"/data", 'd'},
      {"/data/file", 'd'},
      {"/data/cachefile", 'd'},
      {"/data/cache", 'e'},
      {"/data/cache/x/y", 'e'},
      {"/mnt/bind/file", 'd'},
      {"/mnt/bindx", 'c'},
      {"/proc/self/status", std::nullopt},
      {"/sys", std::nullopt},
      {"/dev/pts/0", std::nullopt},
      {"/dev/null", std::nullopt},
      {"/snap/core/1/bin", std::nullopt},
  };
  for (const auto& [path, letter] : cases) EXPECT_EQ(table.DriveOfPath(path), letter) << path;
}

// --- The machine's own table -------------------------------------------------------------

TEST(HostDriveTable, ListsTheRootFileSystemAsC) {
  // Reads the mounts of the machine running the test, so it checks only that c is the root file
  // system and that its root path is absolute.
  const DriveTable table = HostDriveTable();
  const Drive* c = table.Find('c');
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mountPoint, "/");
  ASSERT_FALSE(c->root.empty());
  EXPECT_EQ(c->root.front(), '/');
}

}  // namespace
