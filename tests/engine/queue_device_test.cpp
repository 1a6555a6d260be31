// The deep-queue runner on real devices (root only; each case skips with the reason where it
// cannot run): a loop device throttled by a block-I/O cgroup, where the rate to expect is known;
// a loop device with 4 KiB logical sectors, where transfers aligned to 512 bytes only fail; and
// file systems that refuse unbuffered transfers or lack the room.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "engine/queue_figures.h"
#include "engine/queue_runner.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/throttle_group.h"
#include "system/direct_file.h"
#include "system/io_buffer.h"

namespace {

namespace fs = std::filesystem;
using engine::QueueMix;
using engine::OffsetOrder;
using engine::QueueRunError;
using engine::QueueTest;
using testing_support::RunCommand;

std::string g_sandboxRefusal = "main() did not try to enter a private mount namespace";
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

using testing_support::ReadText;
using testing_support::ThrottleGroup;

std::string DeviceNumbers(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return "";
  return std::to_string(::major(info.st_rdev)) + ":" + std::to_string(::minor(info.st_rdev));
}

class QueueDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_sandboxRefusal.empty()) GTEST_SKIP() << g_sandboxRefusal;
  }
  testing_support::TempDir temp_;
};

// The throttle alone sets the rate: the loops' median must come within a few percent of it.
TEST_F(QueueDeviceTest, MeasuresTheRateAThrottledDeviceIsHeldTo) {
  struct ThrottleCase {
    const char* name;
    QueueTest test;
    const char* limit;
    std::int64_t value;
    double expectedBytesPerSecond;
    std::int64_t fileBytes = 160 * kMiB;  // more than a sequential loop reads in its time
  };
  const ThrottleCase kCases[] = {
      {"SEQ1M Q8T1 read held to 40 MiB/s",
       {OffsetOrder::Sequential, QueueMix::Read, 70, 1 << 20, 8, 1}, "read_bps", 40 * kMiB,
       40.0 * kMiB},
      {"RND4K Q32T1 write held to 2000 IOPS",
       {OffsetOrder::Random, QueueMix::Write, 70, 4 << 10, 32, 1}, "write_iops", 2000, 2000.0 * 4096},
      {"RND4K Q8T2 read held to 3000 IOPS",
       {OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 8, 2}, "read_iops", 3000, 3000.0 * 4096},
      // A loop reads the whole file many times over: it lasts its time all the same, and the
      // rate is the drive's, not that of a burst the throttle lets through at first.
      {"SEQ1M Q8T1 read of a file smaller than a loop reads, held to 40 MiB/s",
       {OffsetOrder::Sequential, QueueMix::Read, 70, 1 << 20, 8, 1}, "read_bps", 40 * kMiB,
       40.0 * kMiB, 8 * kMiB},
  };
  std::string why;
  testing_support::LoopMount::Options options;
  options.sizeBytes = 1024 * kMiB;
  options.mkfs = {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0"};
  options.mountType = "ext4";
  options.directIo = true;
  const auto mount = testing_support::LoopMount::Create(temp_.str(), options, &why);
  if (!mount) GTEST_SKIP() << "no ext4 on a loop device: " << why;
  const std::string device = DeviceNumbers(mount->Device());
  ASSERT_FALSE(device.empty());

  for (const ThrottleCase& c : kCases) {
    auto group = ThrottleGroup::Create(&why);
    if (!group) GTEST_SKIP() << why;
    ASSERT_TRUE(group->Limit(device, c.limit, c.value)) << c.name;
    ASSERT_TRUE(group->HoldThisThread()) << c.name;
    engine::QueueSettings settings;
    settings.folder = mount->MountPoint();
    settings.fileBytes = c.fileBytes;
    settings.loops = 3;
    settings.loopNanoseconds = 2'000'000'000;
    const std::atomic<bool> stop{false};
    const engine::QueueRunOutcome outcome = engine::RunQueueTests(settings, {&c.test, 1}, stop);
    group->Release();
    ASSERT_EQ(outcome.error, QueueRunError::None) << c.name << " errno " << outcome.errnoValue;
    const engine::QueueTestResult& result = outcome.tests.front();
    EXPECT_NEAR(result.spread.median, c.expectedBytesPerSecond, 0.05 * c.expectedBytesPerSecond)
        << c.name;
    std::cout << c.name << ": median " << result.spread.median / kMiB << " MiB/s, spread "
              << result.spread.min / kMiB << "-" << result.spread.max / kMiB << ", depth "
              << engine::FiguresOf(result).meanDepth << " (reached " << result.depthReached
              << ")\n";
    EXPECT_LE(result.depthReached, c.test.depth) << c.name;
    EXPECT_TRUE(fs::is_empty(mount->MountPoint()) ||
                !fs::exists(fs::path(mount->MountPoint()) / engine::kQueueFileName))
        << c.name;
  }
}

// A drive can be unmounted (ejected) as soon as a run ends. The kernel tears a queue's ring down
// a moment after the queue closes, and until then the ring holds the file registered with it:
// nothing of the run may still hold the file system, on the threads that drove queues or not.
TEST_F(QueueDeviceTest, TheDriveCanBeUnmountedAsSoonAsTheRunEnds) {
  std::string why;
  testing_support::LoopMount::Options options;
  options.mkfs = {"mkfs.ext4", "-q", "-F"};
  options.mountType = "ext4";
  const auto mount = testing_support::LoopMount::Create(temp_.str(), options, &why);
  if (!mount) GTEST_SKIP() << "no ext4 on a loop device: " << why;
  engine::QueueSettings settings;
  settings.folder = mount->MountPoint();
  settings.fileBytes = 16 * kMiB;
  settings.loops = 1;
  settings.loopNanoseconds = 100'000'000;
  const QueueTest kTests[] = {
      {OffsetOrder::Random, QueueMix::Mixed, 70, 4 << 10, 8, 2},
      {OffsetOrder::Sequential, QueueMix::Read, 70, 128 << 10, 4, 1},
  };
  const std::atomic<bool> stop{false};
  const engine::QueueRunOutcome outcome = engine::RunQueueTests(settings, kTests, stop);
  ASSERT_EQ(outcome.error, QueueRunError::None) << "errno " << outcome.errnoValue;
  ASSERT_EQ(outcome.tests.front().engine, sys::IoQueueEngine::IoUring);
  EXPECT_TRUE(mount->Unmount()) << "the file system stayed mounted: " << std::strerror(errno);
}

// A loop device with 4 KiB logical sectors, made with losetup's --sector-size, ext4 on it.
class FourKSectorMount {
 public:
  static std::unique_ptr<FourKSectorMount> Create(const fs::path& folder, std::string* why) {
    auto made = std::unique_ptr<FourKSectorMount>(new FourKSectorMount(folder));
    const std::string image = (folder / "4k.img").string();
    if (RunCommand({"truncate", "-s", "256M", image}) != 0) {
      *why = "cannot make the image";
      return nullptr;
    }
    std::string device;
    if (RunCommand({"losetup", "--find", "--show", "--sector-size", "4096", image}, &device) != 0) {
      *why = "losetup --sector-size 4096 refused: " + device;
      return nullptr;
    }
    made->device_ = device.substr(0, device.find('\n'));
    fs::create_directories(made->point_);
    if (RunCommand({"mkfs.ext4", "-q", "-F", "-b", "4096", made->device_}) != 0 ||
        RunCommand({"mount", "-t", "ext4", made->device_, made->point_.string()}) != 0) {
      *why = "cannot make or mount ext4 on " + made->device_;
      return nullptr;
    }
    made->mounted_ = true;
    return made;
  }
  ~FourKSectorMount() {
    if (mounted_) RunCommand({"umount", point_.string()});
    if (!device_.empty()) RunCommand({"losetup", "-d", device_});
  }
  const fs::path& MountPoint() const { return point_; }
  const std::string& Device() const { return device_; }

 private:
  explicit FourKSectorMount(const fs::path& folder) : point_(folder / "mnt") {}
  fs::path point_;
  std::string device_;
  bool mounted_ = false;
};

TEST_F(QueueDeviceTest, AlignsTransfersToA4KiBSectorDevice) {
  std::string why;
  const auto mount = FourKSectorMount::Create(temp_.path(), &why);
  if (!mount) GTEST_SKIP() << why;
  ASSERT_EQ(ReadText("/sys/block/" + fs::path(mount->Device()).filename().string() +
                     "/queue/logical_block_size"),
            "4096\n");

  // What a program aligning to 512 bytes only would meet there.
  {
    sys::DirectFileError error{};
    int errnoValue = 0;
    const sys::DirectFile probe = sys::DirectFile::Create(
        (mount->MountPoint() / "probe.bin").string(), &error, &errnoValue);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe.TransferAlignment(), 4096);
    const sys::IoBuffer buffer = sys::IoBuffer::Allocate(4096);
    EXPECT_EQ(probe.Write(512, buffer.data(), 512), EINVAL) << "the device takes 512-byte transfers";
  }

  engine::QueueSettings settings;
  settings.folder = mount->MountPoint().string();
  settings.fileBytes = 32 * kMiB;
  settings.loops = 1;
  settings.loopNanoseconds = 300'000'000;
  const std::atomic<bool> stop{false};
  const QueueTest kFits[] = {
      {OffsetOrder::Random, QueueMix::Mixed, 70, 4 << 10, 16, 2},
      {OffsetOrder::Sequential, QueueMix::Write, 70, 128 << 10, 8, 1},
  };
  const engine::QueueRunOutcome outcome = engine::RunQueueTests(settings, kFits, stop);
  EXPECT_EQ(outcome.error, QueueRunError::None) << "errno " << outcome.errnoValue;
  EXPECT_EQ(outcome.transferAlignment, 4096);
  EXPECT_EQ(outcome.tests.size(), 2u);

  // A block smaller than the sector is refused by name before anything is measured.
  const QueueTest tooSmall{OffsetOrder::Random, QueueMix::Read, 70, 512, 4, 1};
  EXPECT_EQ(engine::RunQueueTests(settings, {&tooSmall, 1}, stop).error,
            QueueRunError::BlockSizeNotAligned);
  EXPECT_FALSE(fs::exists(mount->MountPoint() / engine::kQueueFileName));
}

TEST_F(QueueDeviceTest, SaysWhyAFileSystemCannotTakeTheTest) {
  struct FsCase {
    const char* name;
    const char* type;
    const char* options;
    QueueRunError error;
  };
  const FsCase kCases[] = {
      {"ramfs has no unbuffered transfers", "ramfs", "", QueueRunError::DirectIoRefused},
      {"an 8 MiB tmpfs has no room for 16 MiB", "tmpfs", "size=8m", QueueRunError::NotEnoughSpace},
  };
  for (const FsCase& c : kCases) {
    std::string why;
    const std::string point = (temp_ / c.type).string();
    const auto mount = testing_support::KernelMount::Create(c.type, point, c.type, c.options, &why);
    if (!mount) GTEST_SKIP() << c.type << ": " << why;
    engine::QueueSettings settings;
    settings.folder = point;
    settings.fileBytes = 16 * kMiB;
    settings.loops = 1;
    settings.loopNanoseconds = 100'000'000;
    const QueueTest test{OffsetOrder::Random, QueueMix::Read, 70, 4 << 10, 4, 1};
    const std::atomic<bool> stop{false};
    const engine::QueueRunOutcome outcome = engine::RunQueueTests(settings, {&test, 1}, stop);
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_TRUE(outcome.tests.empty()) << c.name;
    EXPECT_TRUE(fs::is_empty(point)) << c.name << ": nothing left behind";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: unshare(CLONE_NEWNS) is refused to a process with several threads.
  g_sandboxRefusal = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
