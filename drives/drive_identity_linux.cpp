/*
 * Gathers what identifies a drive's disk and file system on Linux. ProbeDriveIdentity looks up the
 * udev entries for the drive's own device and for its whole disk, turns each into a property map,
 * and hands both to IdentityFrom. IdentityFrom prefers udev's values and reads sysfs files only
 * for fields that are still empty. Each udev context and device is owned by a unique_ptr whose
 * deleter unrefs it, so every return path releases it. Network drives get an empty identity
 * without any udev call.
 */
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "drives/drive_identity.h"

namespace drives {
namespace {

struct UdevUnref {
  void operator()(udev* context) const { udev_unref(context); }
};
struct DeviceUnref {
  void operator()(udev_device* device) const { udev_device_unref(device); }
};

// A null device, as after a failed lookup, yields an empty map, and IdentityFrom then falls back
// to sysfs for the disk's fields.
UdevProperties PropertiesOf(udev_device* device) {
  UdevProperties properties;
  if (device == nullptr) return properties;
  for (udev_list_entry* entry = udev_device_get_properties_list_entry(device); entry != nullptr;
       entry = udev_list_entry_get_next(entry)) {
    const char* name = udev_list_entry_get_name(entry);
    const char* value = udev_list_entry_get_value(entry);
    // Entries with a null name or value are skipped; a repeated name keeps its last value.
    if (name != nullptr && value != nullptr) properties[name] = value;
  }
  return properties;
}

// The first line of a small sysfs file, without trailing blanks; empty when it cannot be read.
std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  // At most 4096 bytes are kept, and the trimming below works on what remains.
  if (line.size() > 4096) line.resize(4096);
  const std::size_t end = line.find_last_not_of(" \t\r\n");
  // An all-blank line finds no non-blank byte and is erased to empty.
  line.erase(end == std::string::npos ? 0 : end + 1);
  const std::size_t begin = line.find_first_not_of(" \t");
  return begin == std::string::npos ? std::string() : line.substr(begin);
}

std::string Property(const UdevProperties& properties, const char* name) {
  const auto it = properties.find(name);
  return it == properties.end() ? std::string() : it->second;
}

// udev's *_ENC values write each byte that is not safe in a property as \xHH: decoded, they keep
// the spaces that the plain values turn into underscores.
std::string DecodeUdevEscapes(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs the two characters after "x" to exist. For "A\x20B", i=1 reads "20", appends
    // a space and moves i to 4; the loop's increment then lands on 'B', giving "A B".
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      const std::string hex = text.substr(i + 2, 2);
      char* end = nullptr;
      const long value = std::strtol(hex.c_str(), &end, 16);
      // The escape is decoded only when strtol consumed both characters; otherwise the backslash
      // is copied as is and the text goes on one character at a time.
      if (hex.size() == 2 && end == hex.c_str() + 2) {
        decoded += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

// Strips spaces only; tabs or other bytes produced by decoding stay in place.
std::string Trimmed(std::string text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  const std::size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : text.substr(begin);
}

}  // namespace

DriveIdentity IdentityFrom(const UdevProperties& device, const UdevProperties& disk,
                           const std::string& sysfsRoot, const std::string& diskName) {
  DriveIdentity identity;
  identity.fsUuid = Property(device, "ID_FS_UUID");
  const std::string encodedModel = Property(disk, "ID_MODEL_ENC");
  // For example, "Disk\x20X\x20\x20" decodes to "Disk X  " and is then trimmed to "Disk X".
  identity.model = !encodedModel.empty() ? Trimmed(DecodeUdevEscapes(encodedModel))
                                         : Property(disk, "ID_MODEL");
  identity.serial = Property(disk, "ID_SERIAL_SHORT");
  identity.firmware = Property(disk, "ID_REVISION");
  // diskName becomes part of a sysfs path, so a name that is empty, holds a slash, or is "." or
  // ".." could leave class/block. In that case only udev's values are returned, and rotational
  // stays unset.
  if (diskName.empty() || diskName.find('/') != std::string::npos || diskName == "." ||
      diskName == "..") {
    return identity;
  }
  const std::string folder = sysfsRoot + "/class/block/" + diskName;
  if (identity.model.empty()) identity.model = ReadAttribute(folder + "/device/model");
  // device/rev is tried first and device/firmware_rev only when it gave nothing; serial likewise
  // falls from device/serial to serial.
  if (identity.firmware.empty()) identity.firmware = ReadAttribute(folder + "/device/rev");
  if (identity.firmware.empty()) identity.firmware = ReadAttribute(folder + "/device/firmware_rev");
  if (identity.serial.empty()) identity.serial = ReadAttribute(folder + "/device/serial");
  if (identity.serial.empty()) identity.serial = ReadAttribute(folder + "/serial");
  const std::string rotational = ReadAttribute(folder + "/queue/rotational");
  // Any other content, such as a missing file, leaves rotational unset instead of guessing.
  if (rotational == "0" || rotational == "1") identity.rotational = rotational == "1";
  return identity;
}

DriveIdentity ProbeDriveIdentity(const Drive& drive) {
  if (drive.type == DriveType::Network) return {};
  UdevProperties device;
  UdevProperties disk;
  // If udev_new fails, both maps stay empty and sysfs alone fills the identity.
  const std::unique_ptr<udev, UdevUnref> context(udev_new());
  if (context) {
    dev_t number = makedev(drive.devMajor, drive.devMinor);
    // btrfs numbers its mounts apart from their device: the device file the kernel mounted then
    // names it. Only a source under /dev is looked at, and never a FUSE server's word.
    if (drive.devMajor == 0 && drive.source.rfind("/dev/", 0) == 0 &&
        !IsFuseFsType(drive.fsType)) {
      struct stat info {};
      if (::stat(drive.source.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) number = info.st_rdev;
    }
    // Major 0 means there is no block device to ask udev about, so the device map stays empty and
    // fsUuid with it.
    if (major(number) != 0) {
      const std::unique_ptr<udev_device, DeviceUnref> node(
          udev_device_new_from_devnum(context.get(), 'b', number));
      device = PropertiesOf(node.get());
    }
    if (!drive.disk.empty()) {
      const std::unique_ptr<udev_device, DeviceUnref> whole(
          udev_device_new_from_subsystem_sysname(context.get(), "block", drive.disk.c_str()));
      disk = PropertiesOf(whole.get());
    }
  }
  // "/sys" is the sysfs root on the host.
  return IdentityFrom(device, disk, "/sys", drive.disk);
}

}  // namespace drives
