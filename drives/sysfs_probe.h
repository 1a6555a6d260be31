// The machine probe behind the drive table: access(2) for writability, $HOME or the password
// database for the home directory, and sysfs for block-device facts.
//
// Block devices are looked up as <sysfs>/dev/block/MAJ:MIN, which links to the device's folder. A
// partition's folder holds a "partition" file and sits inside its disk's folder; removability and
// the logical block size are properties of the disk.
#pragma once

#include <string>

#include "drives/drive_table.h"

namespace drives {

class SysfsProbe final : public SystemProbe {
 public:
  // sysfsRoot is "/sys" on the host; tests pass a fixture tree.
  explicit SysfsProbe(std::string sysfsRoot);

  // A directory the user may write and search.
  bool CanCreateFiles(const std::string& directory) const override;
  // $HOME when it is an absolute path, else the password database's entry; empty if neither.
  std::string HomeDirectory() const override;
  // The disk's "removable" flag is 1, or the disk hangs off a USB bus.
  bool IsRemovableDevice(unsigned major, unsigned minor) const override;
  // The disk's queue/logical_block_size; 0 when maj:min is no block device.
  unsigned LogicalBlockSize(unsigned major, unsigned minor) const override;
  // The disk's folder name; a source under /dev is looked up by its device number.
  std::string DiskName(unsigned major, unsigned minor, const std::string& source) const override;

 private:
  std::string sysfsRoot_;
};

}  // namespace drives
