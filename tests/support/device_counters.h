// What a block device has counted of the I/O it served, from its statistics in sysfs: the
// kernel's own account, whatever the file system or the program above it claims.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace testing_support {

// Bytes the device finished reading, writing and discarding since it appeared. The counters are
// the sector fields (3, 7 and 14) of its stat file, in 512-byte units whatever the device's own
// sector size; a request is counted as it completes.
struct DeviceCounters {
  std::uint64_t readBytes = 0;
  std::uint64_t writtenBytes = 0;
  std::uint64_t discardedBytes = 0;
};

// The counters of a block device node (e.g. "/dev/loop3"); nullopt when it is no block device or
// its kernel keeps no discard fields (before Linux 4.18).
inline std::optional<DeviceCounters> ReadDeviceCounters(const std::string& device) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) return std::nullopt;
  std::ifstream in("/sys/dev/block/" + std::to_string(major(node.st_rdev)) + ":" +
                   std::to_string(minor(node.st_rdev)) + "/stat");
  std::uint64_t field[14] = {};
  for (std::uint64_t& value : field) {
    if (!(in >> value)) return std::nullopt;
  }
  constexpr std::uint64_t kSector = 512;
  return DeviceCounters{field[2] * kSector, field[6] * kSector, field[13] * kSector};
}

// The device's discard counter once it has stopped moving for `quiet`, waiting at most `limit`;
// nullopt when it could not be read or did not settle in time.
inline std::optional<std::uint64_t> SettledDiscardedBytes(const std::string& device,
                                                          std::chrono::milliseconds quiet,
                                                          std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<DeviceCounters> last = ReadDeviceCounters(device);
  auto lastChange = std::chrono::steady_clock::now();
  while (last) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::optional<DeviceCounters> now = ReadDeviceCounters(device);
    if (!now) return std::nullopt;
    const auto at = std::chrono::steady_clock::now();
    if (now->discardedBytes != last->discardedBytes) {
      lastChange = at;
      last = now;
    } else if (at - lastChange >= quiet) {
      return last->discardedBytes;
    }
    if (at > deadline) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace testing_support
