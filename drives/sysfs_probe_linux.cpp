/*
 * Answers the drive table's questions about the host: writability by stat and access, the home
 * directory from $HOME or getpwuid_r, and block-device facts from the sysfs tree. Each
 * block-device query resolves MAJ:MIN through FindDisk to the whole disk's folder and a USB flag,
 * then reads attribute files in that folder with ReadNumber. HostSystemProbe hands out one shared
 * probe rooted at /sys.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "drives/sysfs_probe.h"

namespace drives {
namespace {

namespace fs = std::filesystem;

// FindDisk's answer: the folder where disk-level attributes are read, and whether the resolved
// device path passes through a USB node.
struct DiskFolder {
  fs::path path;  // the whole disk's folder, also for a partition
  bool onUsb = false;
};

std::optional<DiskFolder> FindDisk(const std::string& sysfsRoot, unsigned major, unsigned minor) {
  std::error_code error;
  const fs::path link =
      fs::path(sysfsRoot) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
  const fs::path device = fs::canonical(link, error);
  if (error) return std::nullopt;
  DiskFolder disk;
  // A partition's folder holds a partition file and sits inside its disk's, so .../sda/sda1
  // becomes .../sda; an error from exists counts as not a partition.
  disk.path = fs::exists(device / "partition", error) ? device.parent_path() : device;
  // Judge the bus by the device's place below the sysfs root only, not by where that root is.
  const fs::path root = fs::canonical(sysfsRoot, error);
  std::string place = device.string();
  // Only the part below the canonical root is searched, so a fixture root whose own path contains
  // /usb does not mark every device; if the root cannot be resolved, the whole path is searched.
  if (!error && place.compare(0, root.string().size(), root.string()) == 0) {
    place.erase(0, root.string().size());
  }
  disk.onUsb = place.find("/usb") != std::string::npos;
  return disk;
}

std::optional<unsigned long> ReadNumber(const fs::path& file) {
  std::ifstream in(file);
  unsigned long value = 0;
  // A missing file or non-numeric text fails the extraction and gives nullopt, which compares
  // unequal to 1 and becomes 0 through value_or.
  if (!(in >> value)) return std::nullopt;
  return value;
}

}  // namespace

SysfsProbe::SysfsProbe(std::string sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

bool SysfsProbe::CanCreateFiles(const std::string& directory) const {
  struct stat info {};
  // stat follows symlinks, so a link to a directory counts; creating an entry needs both write and
  // search permission.
  return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(directory.c_str(), W_OK | X_OK) == 0;
}

std::string SysfsProbe::HomeDirectory() const {
  const char* home = std::getenv("HOME");
  // An empty or relative HOME is ignored and the password database is asked instead.
  if (home != nullptr && home[0] == '/') return home;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it reports no limit; 16384 bytes are used then.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // An error, no entry for the uid, or an entry without a home field all give an empty string.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

bool SysfsProbe::IsRemovableDevice(unsigned major, unsigned minor) const {
  const std::optional<DiskFolder> disk = FindDisk(sysfsRoot_, major, minor);
  if (!disk) return false;
  return disk->onUsb || ReadNumber(disk->path / "removable") == 1ul;
}

unsigned SysfsProbe::LogicalBlockSize(unsigned major, unsigned minor) const {
  const std::optional<DiskFolder> disk = FindDisk(sysfsRoot_, major, minor);
  if (!disk) return 0;
  const std::optional<unsigned long> size = ReadNumber(disk->path / "queue" / "logical_block_size");
  return static_cast<unsigned>(size.value_or(0));
}

std::string SysfsProbe::DiskName(unsigned major, unsigned minor,
                                 const std::string& source) const {
  std::optional<DiskFolder> disk = FindDisk(sysfsRoot_, major, minor);
  if (!disk) {
    // Only a path under /dev is looked at, and the caller passes only sources the kernel itself
    // opened as block devices.
    const std::string device = fs::path(source).lexically_normal().string();
    struct stat info {};
    if (device.rfind("/dev/", 0) != 0 || ::stat(device.c_str(), &info) != 0 ||
        !S_ISBLK(info.st_mode)) {
      return {};
    }
    disk = FindDisk(sysfsRoot_, ::major(info.st_rdev), ::minor(info.st_rdev));
    if (!disk) return {};
  }
  // A mapped volume (LVM, an encrypted volume) lives on the disk of the first device below it.
  for (int depth = 0; depth < 8; ++depth) {
    std::error_code error;
    std::vector<fs::path> below;
    // A missing slaves folder sets error, which ends the walk at the current disk.
    for (fs::directory_iterator entry(disk->path / "slaves", error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
      below.push_back(entry->path());
    }
    if (error || below.empty()) break;
    // Sorting makes the choice independent of directory order: slaves {sdb1, sda2} pick sda2,
    // whose disk is sda.
    std::sort(below.begin(), below.end());
    const fs::path device = fs::canonical(below.front(), error);
    if (error) break;
    // Each pass climbs one layer; the depth limit bounds the walk to 8 layers.
    disk->path = fs::exists(device / "partition", error) ? device.parent_path() : device;
  }
  return disk->path.filename().string();
}

const SystemProbe& HostSystemProbe() {
  // Built on the first call; every later caller gets this same probe.
  static const SysfsProbe probe("/sys");
  return probe;
}

}  // namespace drives
