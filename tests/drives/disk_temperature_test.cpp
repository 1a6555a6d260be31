// Finding and reading a disk's temperature sensor in fixture sysfs trees laid out as the kernel's
// NVMe and drivetemp hwmon devices are.
#include "drives/disk_temperature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/hwmon_fixture.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

using drives::DriveType;
using drives::TemperatureSensor;
using testing_support::HwmonFixture;

struct SensorCase {
  std::string name;
  std::string disk;
  std::optional<double> celsius;  // none: no sensor found
  std::optional<double> warning;
  std::optional<double> critical;
};

class DiskTemperatureTest : public ::testing::TestWithParam<SensorCase> {
 protected:
  testing_support::TempDir temp_;
  HwmonFixture sysfs_{temp_ / "sys"};
};

TEST_P(DiskTemperatureTest, FindsTheSensorAndItsThresholds) {
  const SensorCase& sensorCase = GetParam();
  const std::optional<TemperatureSensor> sensor =
      drives::FindDiskTemperatureSensor(sysfs_.Root().string(), sensorCase.disk);
  if (!sensorCase.celsius) {
    EXPECT_FALSE(sensor);
    return;
  }
  ASSERT_TRUE(sensor);
  EXPECT_EQ(std::filesystem::canonical(sensor->input),
            std::filesystem::canonical(sysfs_.Input(sensorCase.disk)));
  EXPECT_EQ(sensor->warningCelsius, sensorCase.warning);
  EXPECT_EQ(sensor->criticalCelsius, sensorCase.critical);
  EXPECT_EQ(drives::ReadCelsius(*sensor), sensorCase.celsius);
  // A new value is read as it is now, not as it was found.
  sysfs_.Set(sensorCase.disk, 52000);
  EXPECT_EQ(drives::ReadCelsius(*sensor), 52.0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DiskTemperatureTest,
    ::testing::Values(SensorCase{"Nvme", HwmonFixture::kNvme, 41.85, 84.85, 86.85},
                      SensorCase{"MultipathNvme", HwmonFixture::kMultipathNvme, 38.85, std::nullopt,
                                 89.85},
                      SensorCase{"Drivetemp", HwmonFixture::kDrivetemp, 35, 70, 80},
                      SensorCase{"NoSensor", HwmonFixture::kNoSensor, std::nullopt, std::nullopt, std::nullopt},
                      SensorCase{"NoSuchDisk", "sdz", std::nullopt, std::nullopt, std::nullopt},
                      // Names from the drive table only: never a path out of the tree.
                      SensorCase{"APath", "../block/sda", std::nullopt, std::nullopt, std::nullopt},
                      SensorCase{"Empty", "", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A read that fails or gives no number gives no reading.
TEST(ReadCelsiusTest, AFailedOrGarbledReadGivesNone) {
  testing_support::TempDir temp;
  struct Input {
    const char* name;
    const char* text;  // nullptr: a folder in its place
    std::optional<double> celsius;
  };
  const Input inputs[] = {{"number", "45000\n", 45.0},
                          {"negative", "-5000\n", -5.0},
                          {"folder", nullptr, std::nullopt},
                          {"empty", "", std::nullopt},
                          {"text", "N/A\n", std::nullopt},
                          {"trailing", "45000 C\n", std::nullopt}};
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    const std::filesystem::path file = temp / input.name;
    if (input.text == nullptr) {
      std::filesystem::create_directory(file);
    } else {
      std::ofstream(file) << input.text;
    }
    EXPECT_EQ(drives::ReadCelsius(TemperatureSensor{file.string(), {}, {}}), input.celsius);
  }
  EXPECT_EQ(drives::ReadCelsius(TemperatureSensor{(temp / "missing").string(), {}, {}}),
            std::nullopt);
}

// Only drives on a kernel file system of a disk of their own are asked: a network or FUSE server
// might not answer, and a RAM drive has no disk.
TEST(TemperatureDiskOfTest, AsksOnlyDrivesOnTheirOwnDisk) {
  struct Case {
    DriveType type;
    const char* fsType;
    const char* disk;
    const char* asked;
  };
  const Case cases[] = {{DriveType::Fixed, "ext4", "sda", "sda"},
                        {DriveType::Removable, "vfat", "sdc", "sdc"},
                        {DriveType::Fixed, "fuseblk", "sdd", ""},
                        {DriveType::Fixed, "fuse.sshfs", "", ""},
                        {DriveType::Network, "nfs4", "", ""},
                        {DriveType::Ram, "tmpfs", "", ""},
                        {DriveType::Fixed, "ext4", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fsType);
    drives::Drive drive = testing_support::MakeDrive('d', c.type, "/mnt/d", "/dev/x", c.fsType);
    drive.disk = c.disk;
    EXPECT_EQ(drives::TemperatureDiskOf(drive), c.asked);
  }
}

}  // namespace
