/*
 * Finds and reads a disk's temperature from hwmon folders in sysfs, using plain open and read on
 * attribute files. FindDiskTemperatureSensor collects candidate folders in a fixed order: first
 * those directly in the device folder, then those under its hwmon subfolder, then those under each
 * nvme controller. It takes the first folder whose temp1_input this user can read, and reads the
 * thresholds once at that point. ReadCelsius later rereads only the input file. ReadInteger
 * accepts a single integer with optional leading spaces and trailing newline or spaces, and
 * Celsius divides it from millidegrees.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "drives/disk_temperature.h"

namespace drives {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute holding one integer, read with one read(2).
std::optional<long long> ReadInteger(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[64];
  ssize_t n = -1;
  do {
    // Reads at most 63 bytes in one call, retrying only when a signal interrupted the read.
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // An empty file and a read error both count as no value.
  if (n <= 0) return std::nullopt;
  const char* first = text;
  const char* last = text + n;
  while (first < last && *first == ' ') ++first;
  long long value = 0;
  // from_chars accepts a leading minus but no plus sign or base prefix. For example, "-5000\n"
  // parses to -5000, while "+5000" fails.
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end == first) return std::nullopt;
  // Only the number and the line's end: "45000\n".
  for (const char* rest = end; rest < last; ++rest) {
    if (*rest != '\n' && *rest != ' ') return std::nullopt;
  }
  return value;
}

std::optional<double> Celsius(const fs::path& file) {
  const std::optional<long long> milli = ReadInteger(file);
  if (!milli) return std::nullopt;
  // For example, 45000 gives 45.0 degrees and 37500 gives 37.5.
  return static_cast<double>(*milli) / 1000.0;
}

// The hwmon folders (named hwmon<N>) right inside `folder`, in name order.
std::vector<fs::path> HwmonFolders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // The length check requires at least one digit after the prefix, so a folder named plain
    // "hwmon" is skipped here and searched as its own folder instead.
    if (name.size() > 5 && name.compare(0, 5, "hwmon") == 0 &&
        std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      found.push_back(entry->path());
    }
  }
  // Paths sort as strings, so hwmon10 comes before hwmon2. This order decides which readable
  // sensor wins.
  std::sort(found.begin(), found.end());
  return found;
}

// The controllers of an NVMe subsystem's folder: its entries named nvme<N>.
std::vector<fs::path> NvmeControllers(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Only "nvme" followed by digits counts, so a name such as nvme0n1 is left out.
    if (name.size() > 4 && name.compare(0, 4, "nvme") == 0 &&
        std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      found.push_back(entry->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<TemperatureSensor> SensorIn(const fs::path& hwmon) {
  const fs::path input = hwmon / "temp1_input";
  // A sensor whose input this user cannot read is skipped, so the next candidate is tried.
  if (::access(input.c_str(), R_OK) != 0) return std::nullopt;
  TemperatureSensor sensor;
  sensor.input = input.string();
  // Missing thresholds stay empty.
  sensor.warningCelsius = Celsius(hwmon / "temp1_max");
  sensor.criticalCelsius = Celsius(hwmon / "temp1_crit");
  return sensor;
}

}  // namespace

std::string TemperatureDiskOf(const Drive& drive) {
  if (drive.type == DriveType::Network || drive.type == DriveType::Ram ||
      IsFuseFsType(drive.fsType)) {
    return {};
  }
  return drive.disk;
}

std::optional<TemperatureSensor> FindDiskTemperatureSensor(const std::string& sysfsRoot,
                                                           const std::string& disk) {
  // A name from the drive table, never a path.
  if (disk.empty() || disk.find('/') != std::string::npos || disk == "." || disk == "..") {
    return std::nullopt;
  }
  // For example, root "/sys" and disk "nvme0n1" give /sys/block/nvme0n1/device.
  const fs::path device = fs::path(sysfsRoot) / "block" / disk / "device";
  // A folder that does not exist adds nothing, because the iterator's error ends its loop.
  std::vector<fs::path> candidates = HwmonFolders(device);
  for (const fs::path& glued : HwmonFolders(device / "hwmon")) candidates.push_back(glued);
  for (const fs::path& controller : NvmeControllers(device)) {
    for (const fs::path& hwmon : HwmonFolders(controller)) candidates.push_back(hwmon);
  }
  for (const fs::path& hwmon : candidates) {
    // The first readable sensor wins, in the order the candidates were added.
    if (std::optional<TemperatureSensor> sensor = SensorIn(hwmon)) return sensor;
  }
  return std::nullopt;
}

std::optional<double> ReadCelsius(const TemperatureSensor& sensor) {
  // Rereads only the input, so an input file that has gone since the sensor was found gives none.
  return Celsius(sensor.input);
}

}  // namespace drives
