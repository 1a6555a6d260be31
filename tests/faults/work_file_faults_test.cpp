// The worker under faults of its work file: a drive that vanishes before or during a run, a
// drive that fills up, a drive still discarding a file deleted just before the run, and a second
// instance holding the same file. Each report must hold only what this worker measured on the
// drive it was given.
//
// The drive cases are root cases: file systems on loop devices, in a private mount namespace
// entered at the start of main(); they skip with a message where they cannot run. The second
// instance case needs no privilege.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/RunDisk.h"
#include "engine/bench_messages.h"
#include "engine/bench_random.h"
#include "faults/clock_with_action.h"
#include "faults/second_instance.h"
#include "drives/drive_table.h"
#include "system/file_io.h"
#include "system/ticks.h"
#include "support/rate_arithmetic.h"
#include "support/device_counters.h"
#include "support/file_contents.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "support/worker_receiver.h"

namespace {

using testing_support::Transfers;

namespace fs = std::filesystem;
using engine::TBenchResult;
using engine::TRunDisk;
using testing_support::LoopMount;
using testing_support::NamesIn;
using testing_support::ReadAll;
using testing_support::ScopedDriveTable;
using testing_support::ClockWithAction;
using testing_support::SecondInstance;
using testing_support::TempDir;

std::string g_sandboxProblem;  // why the root cases cannot run; empty when they can

// Runs one worker as row 1, as the window does, and keeps its record when it reports.
std::optional<TBenchResult> RunWorker(const std::string& path, std::int32_t blockSize,
                                      std::int32_t count, bool random) {
  testing_support::WorkerReceiver receiver;
  const TRunDisk& worker = receiver.Start(path, blockSize, count, 1, path[0], random);
  if (!receiver.WaitForReports(1)) return std::nullopt;
  // The worker ends once its send has returned; it reads nothing of the test's after that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!worker.Finished()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const testing_support::WorkerReceiver::Report& report = receiver.reports().front();
  if (report.message != engine::WM_BENCHEND) return std::nullopt;
  return report.result;
}

// An ext4 file system of the given size on a loop device, with a drive table that lists it.
class LoopDriveTest : public ::testing::Test {
 protected:
  void Mount(std::int64_t sizeBytes, const std::string& mountOptions = "") {
    if (!g_sandboxProblem.empty()) GTEST_SKIP() << "root case skipped: " << g_sandboxProblem;
    LoopMount::Options options;
    options.sizeBytes = sizeBytes;
    options.mkfs = {"mkfs.ext4", "-q", "-F"};
    options.mountType = "ext4";
    options.mountOptions = mountOptions;
    std::string why;
    mount_ = LoopMount::Create(folder_.str(), options, &why);
    if (!mount_) GTEST_SKIP() << "root case skipped: no ext4 on a loop device here: " << why;
    const std::optional<char> letter = testing_support::InstallTableListing(mount_->MountPoint(), &table_);
    ASSERT_TRUE(letter) << "the drive table does not list " << mount_->MountPoint();
    letter_ = *letter;
    path_ = std::string{*letter, ':', '\\'} + "bench001.tmp";
  }

  TempDir folder_;
  std::unique_ptr<LoopMount> mount_;
  std::unique_ptr<ScopedDriveTable> table_;
  char letter_ = 0;
  std::string path_;  // the work file, in drive form
};

TEST_F(LoopDriveTest, DriveUnmountedBeforeTheRunIsNotMeasuredInItsEmptyMountPoint) {
  Mount(std::int64_t{64} << 20);
  if (HasFailure() || IsSkipped()) return;
  ASSERT_TRUE(mount_->LazyUnmount());

  const std::optional<TBenchResult> result = RunWorker(path_, 8192, 128, true);

  ASSERT_TRUE(result);
  EXPECT_EQ(result->WriteRate, 0.0f);
  EXPECT_EQ(result->ReadRate, 0.0f);
  EXPECT_EQ(result->RandWriteRate, 0.0f);
  EXPECT_EQ(result->RandReadRate, 0.0f);
  // The folder the mount left behind lies on the file system below: nothing was made there.
  EXPECT_TRUE(NamesIn(mount_->MountPoint()).empty());
}

TEST_F(LoopDriveTest, DriveUnmountedBetweenWriteAndReadIsNotReadElsewhere) {
  Mount(std::int64_t{64} << 20);
  if (HasFailure() || IsSkipped()) return;
  const ClockWithAction clock(ClockWithAction::kEndOfSequentialWrite,
                              [this] { mount_->LazyUnmount(); });

  const std::optional<TBenchResult> result = RunWorker(path_, 8192, 128, true);

  ASSERT_TRUE(result);
  ASSERT_TRUE(clock.acted());
  EXPECT_EQ(Transfers(result->WriteRate, result->WriteTime, 8192), 128);
  EXPECT_EQ(result->ReadRate, 0.0f);
  EXPECT_EQ(result->RandReadRate, 0.0f);
  EXPECT_TRUE(NamesIn(mount_->MountPoint()).empty())
      << "the reopen made a file in the folder the drive left behind";
}

// 64 MiB cannot hold 512 blocks of 1 MiB. Blocks past the end of the file read nothing and must
// not count, or the read rates show blocks that were never written.
TEST_F(LoopDriveTest, FullDriveCountsOnlyBlocksReadWhole) {
  constexpr std::int32_t kBlock = 1 << 20;
  constexpr std::int32_t kCount = 512;
  Mount(std::int64_t{64} << 20);
  if (HasFailure() || IsSkipped()) return;
  const testing_support::FakeClock clock(1000, 1, ClockWithAction::kCalendarSeconds);

  const std::optional<TBenchResult> result = RunWorker(path_, kBlock, kCount, true);
  ASSERT_TRUE(result);
  struct stat file {};
  ASSERT_EQ(::stat((mount_->MountPoint() + "/bench001.tmp").c_str(), &file), 0);

  const long writes = Transfers(result->WriteRate, result->WriteTime, kBlock);
  const long randomWrites = Transfers(result->RandWriteRate, result->RandWriteTime, kBlock);
  const long reads = Transfers(result->ReadRate, result->ReadTime, kBlock);
  const long randomReads = Transfers(result->RandReadRate, result->RandReadTime, kBlock);
  const long wholeBlocks = static_cast<long>(file.st_size / kBlock);
  ASSERT_GT(writes, 0);
  ASSERT_LT(wholeBlocks, kCount) << "the file system did not fill up";
  EXPECT_EQ(reads, wholeBlocks);

  // The random reads draw after the random writes, from the same generator; only those that
  // land on a whole block of the file count.
  engine::BenchRandom random;
  random.Seed(static_cast<std::uint32_t>(ClockWithAction::kCalendarSeconds));
  for (long i = 0; i < writes; ++i) random.Below(kCount);
  long inside = 0;
  for (long i = 0; i < reads; ++i) inside += random.Below(kCount) < wholeBlocks ? 1 : 0;
  EXPECT_EQ(randomReads, inside);
  EXPECT_LE(randomWrites, writes);
}

// Freeing a large file goes on after the delete returns (see DeleteFileA), and on a file system
// mounted with discard it ends in the device discarding every freed block, which slows whatever
// else the device is doing. A worker started right after such a delete must wait for it: its
// first tick comes only once the device has discarded the deleted file. The file's data is
// really written, so the device takes its time over the discards (a quarter of a second and
// more here), against about a millisecond from a worker's start to its first tick.
TEST_F(LoopDriveTest, WorkerStartedRightAfterALargeDeleteTicksOnlyOnceItsDiscardsAreDone) {
  constexpr std::int64_t kDeleted = std::int64_t{512} << 20;
  Mount(std::int64_t{1} << 30, "discard");
  if (HasFailure() || IsSkipped()) return;
  const std::string device = mount_->Device();
  if (!testing_support::ReadDeviceCounters(device)) {
    GTEST_SKIP() << "root case skipped: this kernel counts no discards for " << device;
  }
  {
    const std::string earlier = mount_->MountPoint() + "/bench002.tmp";
    const int fd = ::open(earlier.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(1 << 20, 'k');
    for (std::int64_t done = 0; done < kDeleted; done += std::ssize(chunk)) {
      ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), std::ssize(chunk));
    }
    ASSERT_EQ(::syncfs(fd), 0);
    ::close(fd);
  }
  const std::optional<std::uint64_t> before =
      testing_support::SettledDiscardedBytes(device, std::chrono::milliseconds(300),
                                             std::chrono::seconds(30));
  ASSERT_TRUE(before) << "the discard counter of " << device << " did not settle";

  std::optional<std::uint64_t> atFirstTick;
  const ClockWithAction clock(
      testing_support::TickReadingAt(engine::WorkerPhase::Write,
                                     testing_support::Tick::PhaseStart, false),
      [&] {
        if (const auto counters = testing_support::ReadDeviceCounters(device)) {
          atFirstTick = counters->discardedBytes;
        }
      });
  // As the window deletes a reported worker's file.
  ASSERT_TRUE(sys::DeleteFileA((std::string{letter_, ':', '\\'} + "bench002.tmp").c_str()));
  const std::optional<TBenchResult> result = RunWorker(path_, 1 << 20, 16, false);
  ASSERT_TRUE(result);
  ASSERT_TRUE(clock.acted());
  ASSERT_TRUE(atFirstTick);

  const std::optional<std::uint64_t> settled =
      testing_support::SettledDiscardedBytes(device, std::chrono::milliseconds(500),
                                             std::chrono::seconds(60));
  ASSERT_TRUE(settled) << "the discards of " << device << " did not settle";
  if (*settled - *before < static_cast<std::uint64_t>(kDeleted)) {
    GTEST_SKIP() << "root case skipped: " << device << " discarded only "
                 << ((*settled - *before) >> 20) << " MiB of the deleted file's "
                 << (kDeleted >> 20) << " MiB; the device or the file system below it does not "
                 << "discard";
  }
  EXPECT_EQ(*atFirstTick, *settled)
      << "the worker's first tick came while the device was discarding the deleted file: "
      << ((*atFirstTick - *before) >> 20) << " of " << ((*settled - *before) >> 20)
      << " MiB discarded by then";
}

TEST(SecondInstanceTest, WorkerWhoseOpenFailedNeverReadsTheOtherInstancesFile) {
  const TempDir drive;
  const ScopedDriveTable table({{'c', drive.str()}});
  const std::string file = drive.str() + "/bench001.tmp";
  SecondInstance other(file);
  ASSERT_TRUE(other.holding());
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  bool letGo = false;
  const ClockWithAction clock(ClockWithAction::kEndOfSequentialWrite,
                              [&] { letGo = other.LetGo(); });

  const std::optional<TBenchResult> result = RunWorker("c:\\bench001.tmp", 8192, 128, true);

  ASSERT_TRUE(result);
  ASSERT_TRUE(letGo);
  EXPECT_EQ(result->WriteRate, 0.0f);
  EXPECT_EQ(result->ReadRate, 0.0f) << "read the other instance's file";
  EXPECT_EQ(result->RandWriteRate, 0.0f);
  EXPECT_EQ(result->RandReadRate, 0.0f);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts.
  g_sandboxProblem = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
