// Work files are opened only on the mount the drive table recorded for the letter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "drives/drive_table.h"
#include "system/file_io.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

using namespace sys;
using namespace drives;

std::uint64_t MountIdOf(const std::string& path) {
  struct statx info {};
  EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info), 0);
  return info.stx_mnt_id;
}

enum class Recorded { Nothing, TheRootsMount, AnotherMount };

struct Case {
  const char* name;
  Recorded recorded;
  bool opens;
};

class RecordedMountTest : public ::testing::TestWithParam<Case> {};

// A drive whose root now lies on another mount than the one recorded is not opened and nothing
// is made there; a drive with no recorded mount (plain test tables) is not checked.
TEST_P(RecordedMountTest, WorkFileOpensOnlyOnTheRecordedMount) {
  const Case& c = GetParam();
  const testing_support::TempDir root;
  Drive drive;
  drive.letter = 'x';
  drive.root = root.str();
  if (c.recorded == Recorded::TheRootsMount) drive.mountId = MountIdOf(root.str());
  if (c.recorded == Recorded::AnotherMount) drive.mountId = MountIdOf(root.str()) + 1000000;
  const testing_support::ScopedDriveTable table(DriveTable::FromDrives({drive}));

  const HANDLE file = CreateFileA("x:\\bench001.tmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_FLAG_NO_BUFFERING, nullptr);
  const DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);

  EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
  EXPECT_EQ(std::filesystem::exists(root / "bench001.tmp"), c.opens);
  if (!c.opens) {
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedMountTest,
    ::testing::Values(Case{"NoMountRecorded", Recorded::Nothing, true},
                      Case{"RootOnTheRecordedMount", Recorded::TheRootsMount, true},
                      Case{"RootOnAnotherMount", Recorded::AnotherMount, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
