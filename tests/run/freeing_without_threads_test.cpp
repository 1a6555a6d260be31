// Freeing work files where the system refuses new threads (a process or memory limit): the thread
// that hears a row's report (the GUI thread in the program) never removes or frees the file itself,
// as a drive that does not answer would hold it for good; the work waits for the thread kept from
// start-up, and what still waits at the program's end is removed then.
//
// Its own program: the kept freeing thread lasts for the process, and the end refuses every later
// open of a work file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drives/drive_table.h"
#include "support/file_contents.h"
#include "support/owner_on_loop.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/block_freeing.h"
#include "system/file_io.h"

namespace {

namespace fs = std::filesystem;
using testing_support::OwnerOnLoop;
using testing_support::Row;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;

// Stands in for the close that frees a deleted file's blocks, on a drive that does not answer: it
// waits until released (or, so that a fault fails the test instead of hanging it, a while), and
// notes which threads it ran on.
class StuckClose {
 public:
  void operator()(sys::UniqueFd& file) {
    std::unique_lock lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
    file.reset();
  }
  bool WaitUntilCalled(std::size_t calls) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return threads_.size() >= calls; });
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread::id> threads_;
  bool released_ = false;
};

drives::Drive DriveOnDisk(char letter, const std::string& root, unsigned minor) {
  drives::Drive drive;
  drive.letter = letter;
  drive.root = root;
  drive.fsType = "ext4";
  drive.devMinor = minor;
  return drive;
}

TEST(FreeingWithoutThreads, TheReportsThreadNeverRemovesOrFreesAndNothingIsLeftAtTheEnd) {
  // Drives c and e on disks of their own.
  const TempDir drive;
  const TempDir other;
  const ScopedDriveTable table(drives::DriveTable::FromDrives(
      {DriveOnDisk('c', drive.str(), 1), DriveOnDisk('e', other.str(), 2)}));
  auto stuck = std::make_shared<StuckClose>();
  sys::SetBlockFreeingForTesting([stuck](sys::UniqueFd& file) { (*stuck)(file); });
  sys::RefuseFreeingThreadsForTesting(true);
  const std::thread::id caller = std::this_thread::get_id();
  OwnerOnLoop window;

  // No freeing thread to be had, and none kept: the report returns at once, and the file's
  // removal and freeing wait.
  ASSERT_EQ(window.owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
  ASSERT_TRUE(window.WaitUntilIdle(std::chrono::seconds(60)));
  EXPECT_EQ(window.Count(OwnerOnLoop::Event::Reported), 1);
  EXPECT_TRUE(stuck->Threads().empty()) << "freed on the thread that heard the report";
  EXPECT_TRUE(fs::exists(drive / "bench001.tmp")) << "removed without a freeing thread";
  EXPECT_FALSE(sys::WaitForPendingDeletions("c:\\bench001.tmp", 200))
      << "the waiting removal does not count as pending";

  // The thread kept from start-up takes it: the file goes, and its freeing is stuck there, not
  // here.
  sys::KeepFreeingThread();
  ASSERT_TRUE(stuck->WaitUntilCalled(1));
  EXPECT_NE(stuck->Threads().front(), caller);
  EXPECT_FALSE(fs::exists(drive / "bench001.tmp"));
  EXPECT_TRUE(sys::FreeingUnderWayFor(sys::DiskKeyOfPath("c:\\bench001.tmp")));

  // While the kept thread is stuck there, a report on another disk returns at once too; its file
  // waits, and the program's end removes it.
  ASSERT_EQ(window.owner().Start({Row(2, 'e', 0, 0, false)}).started, 1);
  ASSERT_TRUE(window.WaitUntilIdle(std::chrono::seconds(60)));
  EXPECT_EQ(window.Count(OwnerOnLoop::Event::Reported), 2);
  EXPECT_TRUE(fs::exists(other / "bench002.tmp"));
  window.owner().AbandonWorkFiles();  // as closing the window does
  EXPECT_EQ(testing_support::NamesIn(drive.path()), std::vector<std::string>{});
  EXPECT_EQ(testing_support::NamesIn(other.path()), std::vector<std::string>{});
  for (const std::thread::id thread : stuck->Threads()) EXPECT_NE(thread, caller);

  stuck->Release();
  sys::RefuseFreeingThreadsForTesting(false);
  EXPECT_TRUE(sys::WaitForPendingDeletions("c:\\bench001.tmp", 30000));
  sys::SetBlockFreeingForTesting({});
}

}  // namespace
