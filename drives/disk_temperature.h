// A disk's temperature sensor, where the kernel offers one that a normal user may read: the hwmon
// device of an NVMe controller, or of a SATA disk through the drivetemp driver.
//
// Where it is found, below the sysfs root, for the whole disk <disk> (as the drive table names it):
//   block/<disk>/device/hwmon*/                an NVMe namespace's controller (its hwmon device
//                                              sits right in the controller's folder)
//   block/<disk>/device/hwmon/hwmon*/          a SCSI disk's drivetemp device
//   block/<disk>/device/nvme*/hwmon*/          a multipath NVMe namespace, whose device is the
//                                              subsystem: the hwmon of its first controller
// The sensor is the hwmon device's temp1 (the drive's composite temperature on NVMe): temp1_input,
// with temp1_max (the warning threshold) and temp1_crit (the critical one) where given. Values
// are millidegrees Celsius.
//
// Both finding a sensor and reading it can send the drive a command (drivetemp asks the disk;
// NVMe reads its thresholds with an admin command), so neither may run on the GUI thread: the
// speed sampler's thread does both.
#pragma once

#include <optional>
#include <string>

#include "drives/drive_table.h"

namespace drives {

struct TemperatureSensor {
  std::string input;  // the tempN_input file
  std::optional<double> warningCelsius;
  std::optional<double> criticalCelsius;
  bool operator==(const TemperatureSensor&) const = default;
};

// The disk whose sensor may be asked for the drive: its disk, for a fixed or removable drive on a
// kernel file system; empty for network, RAM and FUSE drives (which might not answer, or have no
// disk of their own) and drives with no disk.
std::string TemperatureDiskOf(const Drive& drive);

// The sensor of the whole disk `disk` ("sda", "nvme0n1") below sysfsRoot ("/sys" on the host); none
// where there is none, or its input cannot be read by this user.
std::optional<TemperatureSensor> FindDiskTemperatureSensor(const std::string& sysfsRoot,
                                                           const std::string& disk);

// One reading, in degrees Celsius; none when the read fails or gives no number.
std::optional<double> ReadCelsius(const TemperatureSensor& sensor);

}  // namespace drives
