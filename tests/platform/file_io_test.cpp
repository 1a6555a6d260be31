/*
 * Tests a Windows-style file API (CreateFileA, ReadFile, WriteFile, SetFilePointer, DeleteFileA)
 * on POSIX, where a drive table maps drive letters to folders. Each FileIoTest maps drive c to a
 * fresh temporary folder and holds an 8 KiB IoBuffer for unbuffered transfers. Checks that must
 * hold across processes fork a child that opens the file and reports through its exit status.
 * Abandoning work files is tested in a forked child because it cannot be undone in the process
 * that does it.
 */
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/io_buffer.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;

// Share mode 0 asks for exclusive access, and OPEN_ALWAYS creates a missing file but keeps an
// existing one's contents. FILE_FLAG_NO_BUFFERING is why the tests write from an IoBuffer.
HANDLE OpenWork(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs CreateFileA in a child process and reports whether it succeeded there.
bool OpensInAnotherProcess(const std::string& path) {
  // The child leaves through _exit with 0 or 1, so it never runs the parent's gtest code. The
  // parent counts success only for a normal exit with status 0.
  const pid_t child = ::fork();
  if (child == 0) {
    HANDLE file = OpenWork(path);
    ::_exit(file != INVALID_HANDLE_VALUE ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FileIoTest : public ::testing::Test {
 protected:
  TempDir root_;
  // Declared after root_, so root_ exists when drive c is mapped to it, and the table goes before
  // the folder is removed.
  ScopedDriveTable drives_{{{'c', root_.str()}}};
  IoBuffer buffer_ = IoBuffer::Allocate(8192);
};

TEST_F(FileIoTest, DriveFormPathsLandUnderTheDriveRootInEitherCase) {
  // Lower case, upper case and forward slashes must all resolve to the same file under the drive
  // root.
  for (const char* path : {"c:\\bench001.tmp", "C:\\bench001.tmp", "c:/bench001.tmp"}) {
    HANDLE file = OpenWork(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(fs::exists(root_ / "bench001.tmp")) << path;
    EXPECT_TRUE(DeleteFileA(path));
    EXPECT_FALSE(fs::exists(root_ / "bench001.tmp"));
  }
}

TEST_F(FileIoTest, UnknownDriveAndEscapingPathsAreRefused) {
  // Drive q is not in the table, and ".." would climb above the drive root. Both fail with
  // ERROR_PATH_NOT_FOUND.
  for (const char* path : {"q:\\bench001.tmp", "c:\\..\\bench001.tmp"}) {
    EXPECT_EQ(OpenWork(path), INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << path;
    EXPECT_FALSE(DeleteFileA(path));
  }
}

TEST_F(FileIoTest, OpenAlwaysKeepsExistingContents) {
  { std::ofstream(root_ / "keep.tmp", std::ios::binary) << std::string(3 * 8192, 'k'); }
  HANDLE file = OpenWork((root_ / "keep.tmp").string());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::fill_n(buffer_.data(), 8192, std::byte{'w'});
  EXPECT_TRUE(WriteFile(file, buffer_.data(), 8192, nullptr, nullptr));
  CloseHandle(file);
  // The file held 24576 'k'. Writing 8192 'w' at offset 0 leaves 8192 'w' then 16384 'k', so the
  // open did not truncate.
  EXPECT_EQ(ReadAll(root_ / "keep.tmp"), std::string(8192, 'w') + std::string(2 * 8192, 'k'));
}

TEST_F(FileIoTest, ExclusiveOpenShutsOutOtherOpenersAndDeletionUntilClosed) {
  const std::string path = "c:\\bench001.tmp";
  HANDLE first = OpenWork(path);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);

  EXPECT_EQ(OpenWork(path), INVALID_HANDLE_VALUE) << "second open in this process";
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A forked child is refused too, so the exclusion holds beyond this process.
  EXPECT_FALSE(OpensInAnotherProcess(path));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(fs::exists(root_ / "bench001.tmp")) << "a refused delete leaves the file";

  ASSERT_TRUE(CloseHandle(first));
  EXPECT_TRUE(OpensInAnotherProcess(path));
  HANDLE again = OpenWork(path);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(fs::exists(root_ / "bench001.tmp"));
  // Deleting a name that is already gone fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileIoTest, NeverFollowsASymbolicLinkToAnotherFile) {
  { std::ofstream(root_ / "precious.txt") << "keep me"; }
  fs::create_symlink(root_ / "precious.txt", root_ / "bench001.tmp");
  // The open fails rather than reaching precious.txt through the link.
  EXPECT_EQ(OpenWork("c:\\bench001.tmp"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(root_ / "precious.txt"), "keep me");
  // Deleting removes the link, never its target.
  EXPECT_TRUE(DeleteFileA("c:\\bench001.tmp"));
  EXPECT_FALSE(fs::is_symlink(root_ / "bench001.tmp"));
  EXPECT_EQ(ReadAll(root_ / "precious.txt"), "keep me");
}

TEST_F(FileIoTest, APlantedFifoOrDirectoryIsRefusedWithoutHanging) {
  ASSERT_EQ(::mkfifo((root_ / "bench001.tmp").c_str(), 0666), 0);
  fs::create_directory(root_ / "bench002.tmp");
  // A FIFO with no writer could block an open. Refusing it keeps the test from hanging.
  EXPECT_EQ(OpenWork("c:\\bench001.tmp"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenWork("c:\\bench002.tmp"), INVALID_HANDLE_VALUE);
}

TEST_F(FileIoTest, SixtyFourBitPositionsReachPastFourGibibytes) {
  HANDLE file = OpenWork("c:\\sparse.tmp");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 5 GiB + 8192 = 0x140002000, so the low half is 0x40002000 and the high half is 1. After the
  // write, the size is offset + 8192.
  const std::int64_t offset = (std::int64_t{5} << 30) + 8192;  // 5 GiB + one block
  LONG high = static_cast<LONG>(offset >> 32);
  EXPECT_EQ(SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN),
            static_cast<DWORD>(offset & 0xFFFFFFFF));
  EXPECT_EQ(high, 1);
  EXPECT_TRUE(WriteFile(file, buffer_.data(), 8192, nullptr, nullptr));
  CloseHandle(file);
  EXPECT_EQ(fs::file_size(root_ / "sparse.tmp"), static_cast<std::uintmax_t>(offset + 8192));
}

TEST_F(FileIoTest, ReadsPastTheEndSucceedWithFewerBytesAndBadHandlesFail) {
  { std::ofstream(root_ / "short.tmp", std::ios::binary) << std::string(8192, 's'); }
  HANDLE file = OpenWork("c:\\short.tmp");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Set to 99 so the check proves ReadFile stored the count.
  DWORD got = 99;
  EXPECT_TRUE(ReadFile(file, buffer_.data(), 8192, &got, nullptr));
  EXPECT_EQ(got, 8192u);
  // At end of file, a read still succeeds and reports 0 bytes.
  EXPECT_TRUE(ReadFile(file, buffer_.data(), 8192, &got, nullptr));
  EXPECT_EQ(got, 0u);
  // High -1 and low -1 make the 64-bit offset -1, a negative seek.
  LONG high = -1;
  EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseHandle(file);
  EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, buffer_.data(), 8192, &got, nullptr));
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer_.data(), 8192, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(IoBuffer, IsAlignedForUnbufferedTransfersAndRefusesNegativeSizes) {
  // Size 0 must still give a truthy, aligned buffer. 4194304 is 4 MiB.
  for (std::int64_t size : {0, 8192, 4194304}) {
    IoBuffer buffer = IoBuffer::Allocate(size);
    ASSERT_TRUE(buffer) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % kIoAlignment, 0u);
    EXPECT_EQ(buffer.size(), static_cast<std::size_t>(size));
  }
  EXPECT_FALSE(IoBuffer::Allocate(-8192));
}

}  // namespace

namespace {

// Abandoning is for the end of the process and cannot be undone, so it runs in a child.
TEST(AbandonFilesForExit, RemovesOpenWorkFilesAndRefusesEveryLaterOpen) {
  TempDir root;
  ScopedDriveTable drives{{{'c', root.str()}}};
  // Exit codes 10 to 15 tell the parent which step failed.
  const pid_t child = ::fork();
  if (child == 0) {
    HANDLE held = OpenWork("c:\\bench001.tmp");
    if (held == INVALID_HANDLE_VALUE) ::_exit(10);
    const char* const files[] = {"c:\\bench001.tmp", "c:\\bench002.tmp"};
    // Only bench001.tmp exists and is held open. With both names given, the call must return 1.
    if (AbandonFilesForExit(files, 2) != 1) ::_exit(11);
    if (fs::exists(root / "bench001.tmp")) ::_exit(12);
    if (OpenWork("c:\\bench002.tmp") != INVALID_HANDLE_VALUE) ::_exit(13);
    if (fs::exists(root / "bench002.tmp")) ::_exit(14);
    // The held handle still works until the process ends.
    IoBuffer buffer = IoBuffer::Allocate(8192);
    if (!WriteFile(held, buffer.data(), 8192, nullptr, nullptr)) ::_exit(15);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The folder must be empty even though the held handle wrote 8192 bytes after the removal.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

}  // namespace
