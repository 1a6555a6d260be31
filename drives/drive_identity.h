// Which disk and which file system a drive is, beyond its letter and mount point: what lets a
// run be compared with an earlier run of the same disk after letters and mount points moved.
//
// The disk's model, firmware revision and serial number come from the udev database (through
// libudev), which has them for SATA, USB and NVMe disks alike, and where it lacks them from sysfs
// (the disk's device/model, device/rev or device/firmware_rev, device/serial or serial). The file
// system's UUID comes from the udev database's entry for the drive's device. Everything read is
// what a normal user may read: /sys and /run/udev, never the device itself, never the mount. So
// nothing here waits on a drive, whatever state it is in.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "drives/drive_table.h"

namespace drives {

struct DriveIdentity {
  std::string model;
  std::string firmware;
  std::string serial;
  std::string fsUuid;
  std::optional<bool> rotational;  // the disk's queue/rotational; none where there is no disk
  bool operator==(const DriveIdentity&) const = default;
};

// What the udev database holds for a device: its properties (ID_MODEL, ID_SERIAL_SHORT, ...).
using UdevProperties = std::map<std::string, std::string>;

// The identity from what udev says about the drive's device and its disk, with sysfs (under
// sysfsRoot, "/sys" on the host) filling what udev lacks. Tests pass fixtures.
DriveIdentity IdentityFrom(const UdevProperties& device, const UdevProperties& disk,
                           const std::string& sysfsRoot, const std::string& diskName);

// The identity of a listed drive on this machine. Network drives and drives without a device
// (memory, FUSE servers without one) have none but what sysfs says of their disk, if any.
DriveIdentity ProbeDriveIdentity(const Drive& drive);

}  // namespace drives
