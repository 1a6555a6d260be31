// A drive with a real cliff: ext4 on a loop device, the worker's thread in a block-I/O cgroup of
// its own, and a watcher that reads the loop device's written sectors and, once a set amount has
// been written, lowers the cgroup's write rate on that device, as a drive does when its fast cache
// is full. The sampled write must show the step, and its cliff text name about the right size and
// both rates; the same run without the lower limit must report no cliff. A drive held slower than
// a transfer a look must draw its pace.
//
// Root only, in a private mount namespace; skips with the reason where the kernel offers neither
// cgroup v1's blkio.throttle.write_bps_device nor cgroup v2's io.max. Unbuffered (O_DIRECT)
// writes are throttled as they are submitted, so the limit reaches the worker itself.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/bench_messages.h"
#include "run/speed_cliff.h"
#include "support/root_sandbox.h"
#include "support/sampled_run.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "support/throttle_group.h"
#include "wording/speed_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LoopMount;
using testing_support::ReadText;
using testing_support::ThrottleGroup;

std::string g_sandboxRefusal = "main() did not try to enter a private mount namespace";

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int32_t kBlock = 1 << 20;
// Rates well below what the loop device's backing file takes on a loaded machine, so the limits
// alone set them.
constexpr std::int32_t kCount = 480;             // a 480 MiB write, 4.8 s without the cliff
constexpr std::int64_t kFastBytes = 320 * kMiB;  // written at the fast rate
constexpr std::int64_t kFastRate = 100 * kMiB;   // bytes per second
constexpr std::int64_t kSlowRate = 20 * kMiB;

std::set<pid_t> Threads() {
  std::set<pid_t> threads;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    threads.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return threads;
}

// Sectors the block device has written, from /sys/block/<name>/stat.
std::optional<std::int64_t> SectorsWritten(const std::string& name) {
  std::istringstream fields(ReadText(fs::path("/sys/block") / name / "stat"));
  std::int64_t value = 0;
  for (int field = 0; field < 7; ++field) {
    if (!(fields >> value)) return std::nullopt;
  }
  return value;
}

struct Outcome {
  run::RowSpeed speed;
  float listedWriteRate = 0;
  std::optional<std::int64_t> switchedAtBytes;  // device bytes written when the limit fell
};

class CliffFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_sandboxRefusal.empty()) GTEST_SKIP() << g_sandboxRefusal;
    std::string why;
    LoopMount::Options options;
    options.sizeBytes = 640 * kMiB;
    // Everything initialised now, so no background zeroing writes to the device during the run.
    options.mkfs = {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0"};
    options.mountType = "ext4";
    mount_ = LoopMount::Create(temp_.str(), options, &why);
    if (!mount_) GTEST_SKIP() << "no ext4 on a loop device: " << why;
    group_ = ThrottleGroup::Create(&why);
    if (!group_) GTEST_SKIP() << why;
    struct stat device {};
    ASSERT_EQ(::stat(mount_->Device().c_str(), &device), 0);
    major_ = ::major(device.st_rdev);
    minor_ = ::minor(device.st_rdev);
    deviceName_ = fs::path(mount_->Device()).filename().string();
  }

  // One row writing and reading `count` blocks of `block` bytes at `rate`, lowered to kSlowRate
  // once kFastBytes have reached the device when `cliff`.
  Outcome RunRow(bool cliff, std::int32_t block = kBlock, std::int32_t count = kCount,
                 std::int64_t rate = kFastRate) {
    Outcome outcome;
    testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', mount_->MountPoint()}});
    testing_support::SampledRun run;
    const std::set<pid_t> before = Threads();
    run.Add("c:\\bench001.tmp", block, count, 1, 'c', false);
    // Every thread made for the worker goes into the group: its own, and one a sanitizer's
    // runtime may start on the first thread made; only the worker's writes to the device.
    std::vector<pid_t> made;
    for (const pid_t thread : Threads()) {
      if (!before.contains(thread)) made.push_back(thread);
    }
    EXPECT_FALSE(made.empty()) << "no thread was made for the worker";
    for (const pid_t thread : made) {
      if (!group_->Hold(thread)) {
        ADD_FAILURE() << "cannot put the worker in the cgroup";
        return outcome;
      }
    }
    EXPECT_TRUE(group_->LimitWrites(major_, minor_, rate));

    // The watcher: the device's own count of what it wrote, looked at every 5 ms.
    std::atomic<bool> watching{true};
    std::atomic<std::int64_t> switchedAt{-1};
    const std::int64_t start = SectorsWritten(deviceName_).value_or(0);
    std::thread watcher([&] {
      while (watching && cliff) {
        const std::int64_t written = (SectorsWritten(deviceName_).value_or(start) - start) * 512;
        if (written >= kFastBytes) {
          group_->LimitWrites(major_, minor_, kSlowRate);
          switchedAt = written;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const std::vector<testing_support::SampledRun::Row> rows = run.Run(std::chrono::minutes(5));
    watching = false;
    watcher.join();
    group_->LimitWrites(major_, minor_, 0);
    group_->Release();
    if (rows.size() != 1 || rows[0].message != engine::WM_BENCHEND) {
      ADD_FAILURE() << "the row did not report";
      return outcome;
    }
    outcome.speed = rows[0].speed;
    outcome.listedWriteRate = rows[0].result.WriteRate;
    if (switchedAt >= 0) outcome.switchedAtBytes = switchedAt.load();
    return outcome;
  }

  static void Print(const char* name, const run::PhaseSpeed& write) {
    std::cout << name << ": write " << write.Seconds() << " s, " << write.AverageMBps()
              << " MB/s, " << write.points.size() << " points;";
    for (std::size_t i = 0; i < write.points.size(); i += std::max<std::size_t>(1, write.points.size() / 16)) {
      std::cout << ' ' << std::round(write.points[i].mbPerSecond * 10) / 10;
    }
    std::cout << '\n';
  }

  testing_support::TempDir temp_;
  std::unique_ptr<LoopMount> mount_;
  std::unique_ptr<ThrottleGroup> group_;
  unsigned major_ = 0;
  unsigned minor_ = 0;
  std::string deviceName_;
};

TEST_F(CliffFixtureTest, AWriteThatSlowsDownIsNamedWithItsSizeAndBothRates) {
  const Outcome outcome = RunRow(true);
  const run::PhaseSpeed* write = outcome.speed.Of(engine::WorkerPhase::Write);
  ASSERT_TRUE(write);
  ASSERT_TRUE(outcome.switchedAtBytes) << "the watcher never lowered the limit";
  Print("with the cliff", *write);
  const std::optional<run::SpeedCliff> cliff = run::FindSpeedCliff(*write);
  ASSERT_TRUE(cliff) << "no cliff found";
  std::cout << "cliff: " << wording::CliffText(*cliff) << " (the limit fell after "
            << *outcome.switchedAtBytes / kMiB << " MiB)\n";
  EXPECT_NEAR(cliff->megabytesBefore, static_cast<double>(*outcome.switchedAtBytes) / kMiB,
              0.1 * static_cast<double>(kFastBytes) / kMiB);
  EXPECT_NEAR(cliff->mbPerSecondBefore, kFastRate / kMiB, 0.2 * kFastRate / kMiB);
  EXPECT_NEAR(cliff->mbPerSecondAfter, kSlowRate / kMiB, 0.2 * kSlowRate / kMiB);
  // The series is the row's: its average is the list's write rate.
  EXPECT_NEAR(write->AverageMBps(), outcome.listedWriteRate,
              outcome.listedWriteRate * 2 * 0.1 / write->Seconds());
  // And the note the row's tooltip and record carry.
  const std::vector<std::string> notes = wording::SpeedNotes(outcome.speed);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front(), "書込: " + wording::CliffText(*cliff));
}

TEST_F(CliffFixtureTest, TheSameRunWithoutTheLowerLimitHasNoCliff) {
  const Outcome outcome = RunRow(false);
  const run::PhaseSpeed* write = outcome.speed.Of(engine::WorkerPhase::Write);
  ASSERT_TRUE(write);
  Print("without", *write);
  // Long enough to be judged.
  EXPECT_GT(write->Seconds(), run::CliffThresholds{}.minPhaseSeconds + 0.5);
  EXPECT_NEAR(write->AverageMBps(), kFastRate / kMiB, 0.2 * kFastRate / kMiB);
  const std::optional<run::SpeedCliff> cliff = run::FindSpeedCliff(*write);
  EXPECT_FALSE(cliff) << wording::CliffText(*cliff);
}

// A drive slower than a transfer a look: 1 MiB blocks at 5 MiB/s, one transfer every 0.2 s, so
// one look in two sees one (the series was a saw of 0 and 10 MB/s). Its write draws its pace at
// every point within 5 %, but its first (the time before its first transfer, the file being
// opened) and its last (cut by the phase's end, after the last transfer the looks saw).
TEST_F(CliffFixtureTest, ASlowDriveDrawsItsPaceAtEveryPoint) {
  constexpr std::int64_t kSlowDrive = 5 * kMiB;
  const Outcome outcome = RunRow(false, kBlock, 64, kSlowDrive);
  const run::PhaseSpeed* write = outcome.speed.Of(engine::WorkerPhase::Write);
  ASSERT_TRUE(write);
  Print("a slow drive", *write);
  const double pace = static_cast<double>(kSlowDrive) / kMiB;
  ASSERT_GE(write->points.size(), 3u);
  for (std::size_t i = 1; i + 1 < write->points.size(); ++i) {
    EXPECT_NEAR(write->points[i].mbPerSecond, pace, 0.05 * pace)
        << "point " << i << " of " << write->points.size() << ", at " << write->points[i].seconds
        << " s";
  }
  EXPECT_NEAR(write->AverageMBps(), outcome.listedWriteRate,
              outcome.listedWriteRate * 2 * 0.1 / write->Seconds());
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: unshare(CLONE_NEWNS) is refused to a process with several threads.
  g_sandboxRefusal = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
