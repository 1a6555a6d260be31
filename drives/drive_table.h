// The drive table: the machine's mounts seen as lettered drives.
//
// Built once from /proc/self/mountinfo. Of several mounts at one point only the last (visible)
// one counts. The root file system is drive c; the other listed mounts follow in mount-point
// order (byte order) from d to z; a and b stay unused, mounts past z are not listed. Several
// mounts of one device (bind mounts, btrfs subvolumes) are listed once, at the shortest mount
// point.
//
// Drive types: RAM (tmpfs, ramfs; listed only where the user can create files in it), network
// (nfs, cifs, smb3, 9p, ceph, sshfs and the like; the source is its network name), CD-ROM
// (iso9660, udf, or a /dev/sr* device), removable (a removable or USB disk) and fixed (any other
// file system; an overlay is listed as fixed only where the user can create files in it, so the
// layers of containers stay out). The root file system is always listed, as fixed even when it is
// an overlay.
// Not listed: pseudo file systems, anything under /proc or /sys, compressed read-only images
// (squashfs, cramfs, erofs) and FUSE mounts without a device node as source, whose server might
// be anywhere.
//
// A drive's root, what "x:\" names, is its mount point when the user may create files there;
// otherwise the home directory when that lies on the drive; otherwise the mount point. Network
// and FUSE mounts (fuseblk included) are never stat-ed nor probed, so a dead server hangs
// nothing; their root is the mount point. Building the table reads /proc and /sys only, besides
// that probe of local mount points.
//
// Each drive records the mount that holds its root (mountinfo's mount ID), so that a drive that
// vanished after the table was built (unmounted, its mount point now an empty folder of the
// file system below) is not taken for the folder left behind.
//
// Tests replace the table with one made from fixture text or from plain entries. A table never
// changes once built, so threads may share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drives {

enum class DriveType { Removable, Fixed, Network, CdRom, Ram };
// Each type's key in records and the terminal's JSON, in the enum's order.
inline constexpr std::string_view kDriveTypeKeys[] = {"removable", "fixed", "network", "cdrom",
                                                      "ram"};
inline constexpr std::string_view DriveTypeKey(DriveType type) {
  return kDriveTypeKeys[static_cast<std::size_t>(type)];
}

struct Drive {
  char letter = 0;  // lower case, 'c' to 'z'
  DriveType type = DriveType::Fixed;
  std::string mountPoint;  // host path of the mount
  std::string root;        // host directory that "x:\" names
  std::string source;      // mount source: the device, or the network name of a network drive
  std::string fsType;
  std::string mountOptions;  // the mount's and the file system's options ("rw,relatime,...")
  unsigned devMajor = 0;
  unsigned devMinor = 0;
  unsigned bytesPerSector = 512;  // logical block size of the device; 512 where there is none
  // The mount ID (as in mountinfo) of the innermost mount that holds the root; none in tables
  // made from plain entries, whose roots are not checked.
  std::optional<std::uint64_t> mountId;
  // The whole disk the file system lives on, as sysfs names it ("sda" for sda2); empty where
  // there is none (memory, network, FUSE servers without one).
  std::string disk;

  // Drives with equal keys share one device: their disk, else their own file system.
  std::string DeviceKey() const {
    return !disk.empty() ? disk : std::to_string(devMajor) + ":" + std::to_string(devMinor);
  }
};

// What the table needs to know about the machine beyond mountinfo; replaced in tests.
class SystemProbe {
 public:
  virtual ~SystemProbe() = default;
  // May the user create files in this (local) directory?
  virtual bool CanCreateFiles(const std::string& directory) const = 0;
  virtual std::string HomeDirectory() const = 0;
  // Is the block device maj:min on a removable or USB disk?
  virtual bool IsRemovableDevice(unsigned major, unsigned minor) const = 0;
  // Logical block size of the block device maj:min, or 0 when it is not a block device.
  virtual unsigned LogicalBlockSize(unsigned major, unsigned minor) const = 0;
  // The whole disk holding block device maj:min (for a mapped volume, the disk below it); when
  // maj:min is none (btrfs numbers its mounts apart from their device), the one holding the
  // device file `source`. Empty when neither is.
  virtual std::string DiskName(unsigned /*major*/, unsigned /*minor*/,
                               const std::string& /*source*/) const {
    return {};
  }
};

// The probe of this machine: access(2), $HOME or the password database, and sysfs.
const SystemProbe& HostSystemProbe();

class DriveTable {
 public:
  DriveTable() = default;
  // Parses mountinfo text.
  static DriveTable FromMountInfo(std::string_view mountInfo, const SystemProbe& probe);
  // A table of given drives (tests): each root is used as given.
  static DriveTable FromDrives(std::vector<Drive> drives);

  const std::vector<Drive>& drives() const { return drives_; }
  // Either case of letter; nullptr when no such drive is listed.
  const Drive* Find(char letter) const;
  // The listed drive whose mount holds the absolute host path; none if there is none.
  std::optional<char> DriveOfPath(std::string_view hostPath) const;
  // "x:\dir\name" (either case, '\' or '/') to a host path under the drive's root. A drive-form
  // path whose letter is not listed yields nullopt; any other path is returned unchanged.
  std::optional<std::string> TranslatePath(std::string_view path) const;
  // The same table with drive `letter`'s root moved to `root`, a folder on that drive that a
  // program was told to measure in; the mount recorded for it becomes the one holding `root`.
  // Unchanged when the letter is not listed.
  DriveTable WithRoot(char letter, std::string root) const;

 private:
  struct Mount {
    std::string mountPoint;
    unsigned devMajor = 0;
    unsigned devMinor = 0;
    std::optional<std::uint64_t> id;
  };
  // The innermost listed-or-not mount that holds the host path.
  const Mount* MountOfPath(std::string_view hostPath) const;

  std::vector<Drive> drives_;
  std::vector<Mount> mounts_;  // every mount, listed or not, for DriveOfPath
};

// Is a mount of this type served by a user-space (FUSE) program, which may stop answering?
bool IsFuseFsType(std::string_view fsType);

// This machine's table: /proc/self/mountinfo read with the host probe.
DriveTable HostDriveTable();

// The process's table, built on first use from /proc/self/mountinfo with the host probe.
std::shared_ptr<const DriveTable> CurrentDriveTable();
// Replaces the process's table (a program that moved its drives' roots, tests); nullptr goes back
// to the host table.
void SetCurrentDriveTable(std::shared_ptr<const DriveTable> table);
inline void SetDriveTableForTesting(std::shared_ptr<const DriveTable> table) {
  SetCurrentDriveTable(std::move(table));
}

}  // namespace drives
