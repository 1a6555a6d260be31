// Removing a file only while its name still leads to the very file meant, and waiting for the
// freeing of deleted files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "system/file_io.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;

// Tests that DeleteFileIfSame removes a work file only while its name still leads to the file
// whose identity was taken when it was opened, and that WaitForPendingDeletions ends once deleted
// files are freed. Each table case opens c:\bench001.tmp through the drive table, takes its
// identity, writes into it, then lets `meanwhile` change what the name leads to before the delete.
// A refused delete must leave the name in place and set ERROR_ACCESS_DENIED.
void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The handle is closed before returning, so the identity is compared later with no open handle
// holding the file.
sys::FileIdentity IdentityOfOpened(const char* name) {
  sys::HANDLE file = sys::CreateFileA(
      name, sys::GENERIC_READ | sys::GENERIC_WRITE, 0, nullptr, sys::OPEN_ALWAYS,
      sys::FILE_FLAG_NO_BUFFERING, nullptr);
  sys::FileIdentity identity;
  EXPECT_TRUE(sys::GetFileIdentity(file, &identity));
  sys::CloseHandle(file);
  return identity;
}

struct DeleteCase {
  const char* name;
  // What happens to the name after the file was opened and its identity taken.
  std::function<void(const fs::path& root)> meanwhile;
  bool removed;
  const char* left;  // what the name leads to afterwards, when not removed
};

// Gives gtest the case's name to print instead of the struct's raw bytes.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

const DeleteCase kDeletes[] = {
    {"the_same_file", [](const fs::path&) {}, true, ""},
    {"another_file_in_its_place",
     [](const fs::path& root) {
       // Renaming keeps the original file alive under mine.tmp, so its identity still exists but
       // no longer sits behind the name.
       fs::rename(root / "bench001.tmp", root / "mine.tmp");
       Write(root / "bench001.tmp", "someone else's");
     },
     false, "someone else's"},
    {"a_link_to_it_in_its_place",
     [](const fs::path& root) {
       fs::rename(root / "bench001.tmp", root / "mine.tmp");
       // The link leads to the very file meant, yet the delete still refuses it, because the name
       // itself is now a link.
       fs::create_symlink(root / "mine.tmp", root / "bench001.tmp");
     },
     false, "ours"},
};

class DeleteIfSameTest : public ::testing::TestWithParam<DeleteCase> {
 protected:
  TempDir root_;
  ScopedDriveTable drives_{{{'c', root_.str()}}};
};

TEST_P(DeleteIfSameTest, RemovesOnlyTheFileItWasGiven) {
  const DeleteCase& c = GetParam();
  const sys::FileIdentity identity = IdentityOfOpened("c:\\bench001.tmp");
  // Overwrites the same file in place, so the_same_file still matches the identity taken before.
  Write(root_ / "bench001.tmp", "ours");
  c.meanwhile(root_.path());

  EXPECT_EQ(sys::DeleteFileIfSame("c:\\bench001.tmp", identity) != 0, c.removed);
  // symlink_status counts a planted link by itself, not by its target.
  EXPECT_EQ(fs::exists(fs::symlink_status(root_ / "bench001.tmp")), !c.removed);
  if (!c.removed) {
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_ACCESS_DENIED);
    EXPECT_EQ(testing_support::ReadAll(root_ / "bench001.tmp"), c.left);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DeleteIfSameTest, ::testing::ValuesIn(kDeletes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileIdentityTest, AnInvalidHandleHasNone) {
  sys::FileIdentity identity{1, 2};
  EXPECT_FALSE(sys::GetFileIdentity(sys::INVALID_HANDLE_VALUE, &identity));
}

TEST(PendingDeletionsTest, WaitingEndsOnceTheDeletedFilesAreFreed) {
  TempDir root;
  ScopedDriveTable drives{{{'c', root.str()}}};
  {
    std::ofstream out(root / "bench001.tmp", std::ios::binary);
    // Sixteen 1 MiB blocks give the deletion 16 MiB to free.
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 16; ++i) out << block;
  }
  ASSERT_TRUE(sys::DeleteFileA("c:\\bench001.tmp"));
  EXPECT_TRUE(sys::WaitForPendingDeletions("c:\\bench002.tmp", 60000));
  // Nothing pending, and a drive that cannot be reached: no wait at all.
  EXPECT_TRUE(sys::WaitForPendingDeletions("c:\\bench002.tmp", 0));
  // q: is not in the drive table.
  EXPECT_TRUE(sys::WaitForPendingDeletions("q:\\bench001.tmp", 0));
}

}  // namespace
