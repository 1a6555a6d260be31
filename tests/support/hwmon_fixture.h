// A small sysfs tree with the disk temperature sensors as the kernel lays them out: an NVMe
// namespace whose device is its controller, a multipath NVMe namespace whose device is its
// subsystem, a SATA disk with a drivetemp sensor, and a SATA disk without one. Header-only.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace testing_support {

class HwmonFixture {
 public:
  // The disks' names in the tree.
  static constexpr const char* kNvme = "nvme0n1";
  static constexpr const char* kMultipathNvme = "nvme1n1";
  static constexpr const char* kDrivetemp = "sda";
  static constexpr const char* kNoSensor = "sdb";

  explicit HwmonFixture(std::filesystem::path root) : root_(std::move(root)) {
    namespace fs = std::filesystem;
    const fs::path pci = "devices/pci0000:00/0000:00:1d.0";
    // NVMe: the controller's hwmon device sits right in the controller's folder.
    const fs::path nvme0 = pci / "0000:3d:00.0/nvme/nvme0";
    Disk(kNvme, nvme0);
    Sensor(nvme0 / "hwmon3", "nvme", 41850, 84850, 86850);
    // Multipath NVMe: the namespace's device is the subsystem, which links its controllers.
    const fs::path nvme1 = pci / "0000:3e:00.0/nvme/nvme1";
    const fs::path subsystem = "devices/virtual/nvme-subsystem/nvme-subsys1";
    Disk(kMultipathNvme, subsystem);
    fs::create_directories(root_ / nvme1);
    fs::create_symlink(fs::relative(root_ / nvme1, root_ / subsystem), root_ / subsystem / "nvme1");
    Sensor(nvme1 / "hwmon5", "nvme", 38850, std::nullopt, 89850);
    // SATA through drivetemp: the hwmon device in the SCSI device's "hwmon" folder.
    const fs::path scsi0 = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    Disk(kDrivetemp, scsi0);
    Sensor(scsi0 / "hwmon" / "hwmon2", "drivetemp", 35000, 70000, 80000);
    // A SATA disk without drivetemp: no hwmon folder at all.
    Disk(kNoSensor, "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0");
  }

  const std::filesystem::path& Root() const { return root_; }
  // The temp1_input file of the disk's sensor.
  std::filesystem::path Input(const std::string& disk) const {
    if (disk == kNvme) return root_ / "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/hwmon3/temp1_input";
    if (disk == kMultipathNvme) return root_ / "devices/pci0000:00/0000:00:1d.0/0000:3e:00.0/nvme/nvme1/hwmon5/temp1_input";
    return root_ / "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/hwmon/hwmon2/temp1_input";
  }
  // Sets a disk's reading, in millidegrees, as the kernel would show it next.
  void Set(const std::string& disk, long long milliCelsius) const {
    Write(Input(disk), std::to_string(milliCelsius) + "\n");
  }
  // Makes the disk's sensor fail every read from now on: its input becomes a folder.
  void Break(const std::string& disk) const {
    std::filesystem::remove(Input(disk));
    std::filesystem::create_directory(Input(disk));
  }
  // Makes the disk's sensor stop answering, as a drive that hangs does: its input becomes a FIFO,
  // whose open waits until something opens it for writing (Answer).
  bool Silence(const std::string& disk) const {
    std::filesystem::remove(Input(disk));
    return ::mkfifo(Input(disk).c_str(), 0644) == 0;
  }
  // Lets a silenced sensor's waiting reader go on with `milliCelsius`.
  void Answer(const std::string& disk, long long milliCelsius) const {
    std::ofstream(Input(disk)) << milliCelsius << "\n";
  }

 private:
  static void Write(const std::filesystem::path& file, const std::string& text) {
    // Written beside it and renamed over it, so a reader never sees half a number.
    const std::filesystem::path next = file.string() + ".next";
    std::ofstream(next) << text;
    std::filesystem::rename(next, file);
  }

  void Disk(const std::string& name, const std::filesystem::path& device) {
    namespace fs = std::filesystem;
    const fs::path block = "devices/virtual/block/" + name;  // where it hangs does not matter here
    fs::create_directories(root_ / device);
    fs::create_directories(root_ / block);
    fs::create_symlink(fs::relative(root_ / device, root_ / block), root_ / block / "device");
    fs::create_directories(root_ / "block");
    fs::create_symlink(fs::path("..") / block, root_ / "block" / name);
  }

  void Sensor(const std::filesystem::path& folder, const std::string& name, long long input,
              std::optional<long long> max, std::optional<long long> crit) {
    std::filesystem::create_directories(root_ / folder);
    Write(root_ / folder / "name", name + "\n");
    Write(root_ / folder / "temp1_input", std::to_string(input) + "\n");
    if (max) Write(root_ / folder / "temp1_max", std::to_string(*max) + "\n");
    if (crit) Write(root_ / folder / "temp1_crit", std::to_string(*crit) + "\n");
  }

  std::filesystem::path root_;
};

}  // namespace testing_support
