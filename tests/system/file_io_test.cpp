#include "system/file_io.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "system/direct_file.h"
#include "system/io_buffer.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

namespace fs = std::filesystem;
using namespace sys;
using testing_support::ScopedDriveTable;
using testing_support::ReadAll;
using testing_support::TempDir;

HANDLE OpenWork(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The probe program (file_io_probe.cpp) makes one call of this layer in a process of its own.
// Unlike a fork it shares nothing with this process but the file system, so only what the layer
// leaves there can shut it out.
enum ProbeResult { kProbeDone = 0, kProbeSharingViolation = 1, kProbeOtherError = 2 };

int RunProbe(const char* mode, const fs::path& path) {
  const std::string file = path.string();
  char* const argv[] = {const_cast<char*>(FILE_IO_PROBE), const_cast<char*>(mode),
                        const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, FILE_IO_PROBE, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A probe process holding a file open with share mode 0, as another instance of the program
// would, until Release() or the object goes.
class ProbeHolding {
 public:
  explicit ProbeHolding(const fs::path& path) {
    int toProbe[2];
    int fromProbe[2];
    if (::pipe2(toProbe, O_CLOEXEC) != 0) return;
    if (::pipe2(fromProbe, O_CLOEXEC) != 0) {
      ::close(toProbe[0]);
      ::close(toProbe[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toProbe[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromProbe[1], STDOUT_FILENO);
    const std::string file = path.string();
    char* const argv[] = {const_cast<char*>(FILE_IO_PROBE), const_cast<char*>("hold"),
                          const_cast<char*>(file.c_str()), nullptr};
    if (::posix_spawn(&pid_, FILE_IO_PROBE, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toProbe[0]);
    ::close(fromProbe[1]);
    toProbe_ = toProbe[1];
    std::string line;
    char c = 0;
    while (pid_ > 0 && ::read(fromProbe[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fromProbe[0]);
    held_ = line == "held";
  }
  ~ProbeHolding() { Release(); }
  ProbeHolding(const ProbeHolding&) = delete;
  ProbeHolding& operator=(const ProbeHolding&) = delete;

  bool held() const { return held_; }
  // Closes the probe's input, on which it closes the file and ends; returns its exit status.
  int Release() {
    if (toProbe_ >= 0) ::close(toProbe_);
    toProbe_ = -1;
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int toProbe_ = -1;
  bool held_ = false;
};

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Locks answered as another file system would answer them, for one test.
class ScopedFileLocking {
 public:
  explicit ScopedFileLocking(FileLocking locking) { SetFileLockingForTesting(locking); }
  ~ScopedFileLocking() { SetFileLockingForTesting(FileLocking::Native); }
  ScopedFileLocking(const ScopedFileLocking&) = delete;
  ScopedFileLocking& operator=(const ScopedFileLocking&) = delete;
};

// Root opens any file whatever its permissions, so cases about refused opens run as a user
// without that power: nobody when the tests run as root, else the current user.
constexpr uid_t kNobody = 65534;
constexpr int kCannotRunUnprivileged = 77;

uid_t UnprivilegedUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// Runs body in a child process as UnprivilegedUser() and returns its result (the child's exit
// status), or kCannotRunUnprivileged when the child cannot use the folder.
int RunUnprivileged(const fs::path& folder, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(kCannotRunUnprivileged);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) ::_exit(kCannotRunUnprivileged);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileIoTest : public ::testing::Test {
 protected:
  TempDir root_;
  ScopedDriveTable drives_{{{'c', root_.str()}}};
  IoBuffer buffer_ = IoBuffer::Allocate(8192);
};

TEST_F(FileIoTest, DriveFormPathsLandUnderTheDriveRootInEitherCase) {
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
  EXPECT_EQ(ReadAll(root_ / "keep.tmp"), std::string(8192, 'w') + std::string(2 * 8192, 'k'));
}

TEST_F(FileIoTest, EachDispositionMakesKeepsOrEmptiesTheFileAsItSays) {
  const struct {
    DWORD disposition;
    bool existsBefore;
    DWORD error;             // ERROR_SUCCESS: opened
    const char* bytesAfter;  // nullptr: no file
  } cases[] = {
      {CREATE_NEW, false, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, 80, "old"},  // the file exists
      {CREATE_ALWAYS, false, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, false, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, ERROR_SUCCESS, "old"},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
  };
  const fs::path file = root_ / "bench001.tmp";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "disposition " << c.disposition << ", existing " << c.existsBefore);
    if (c.existsBefore) WriteAll(file, "old");
    for (const DWORD flags : {DWORD{0}, FILE_FLAG_NO_BUFFERING}) {
      HANDLE handle = CreateFileA("c:\\bench001.tmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  c.disposition, flags, nullptr);
      EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.error == ERROR_SUCCESS) << flags;
      if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
      } else {
        EXPECT_EQ(GetLastError(), c.error) << flags;
      }
      if (c.bytesAfter == nullptr) {
        EXPECT_FALSE(fs::exists(file)) << flags;
      } else {
        EXPECT_EQ(ReadAll(file), c.bytesAfter) << flags;
      }
      std::error_code ignored;
      fs::remove(file, ignored);
      if (c.existsBefore) WriteAll(file, "old");
    }
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// What a work file's name must not lead to: the open and the delete refuse it, and the bytes and
// names of the file behind it stay as they were, whatever the disposition would have done.
void ExpectRefusedAndUntouched(const fs::path& work, const fs::path& other,
                               const std::string& bytes) {
  for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_EXISTING}) {
    HANDLE file = CreateFileA(work.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                              FILE_FLAG_NO_BUFFERING, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE) << "disposition " << disposition;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "disposition " << disposition;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    EXPECT_EQ(ReadAll(other), bytes) << "disposition " << disposition;
  }
  EXPECT_FALSE(DeleteFileA(work.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::exists(work));
  EXPECT_EQ(ReadAll(other), bytes);
}

// O_NOFOLLOW stops symbolic links only: a hard link planted under the work file's name in a
// shared writable root (a RAM drive such as /dev/shm) would have the benchmark overwrite the
// linked file.
TEST_F(FileIoTest, AHardLinkUnderTheWorkFilesNameIsRefused) {
  WriteAll(root_ / "precious.dat", "keep me");
  fs::create_hard_link(root_ / "precious.dat", root_ / "bench001.tmp");
  ExpectRefusedAndUntouched(root_ / "bench001.tmp", root_ / "precious.dat", "keep me");
  EXPECT_TRUE(fs::exists(root_ / "precious.dat"));
}

TEST_F(FileIoTest, AnotherUsersFileIsRefusedEvenToRoot) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user; this case needs the tests to run "
                    "as root";
  }
  const fs::path work = root_ / "bench001.tmp";
  WriteAll(work, "theirs");
  ASSERT_EQ(::chown(work.c_str(), 4242, 4242), 0);
  ExpectRefusedAndUntouched(work, work, "theirs");

  // Nor does a user who may not even read it remove it.
  ASSERT_EQ(::chmod(root_.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(work.c_str(), 0000), 0);
  const int result = RunUnprivileged(root_.path(), [] {
    return DeleteFileA("c:\\bench001.tmp") ? 0 : static_cast<int>(GetLastError());
  });
  ASSERT_NE(result, kCannotRunUnprivileged) << "nobody cannot use " << root_.str();
  EXPECT_EQ(result, static_cast<int>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::exists(work));

  // Nor another user's symbolic link under a work file's name: the link is theirs too.
  const fs::path link = root_ / "bench002.tmp";
  fs::create_symlink(root_ / "elsewhere", link);
  ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
  EXPECT_FALSE(DeleteFileA("c:\\bench002.tmp"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(FileIoTest, ExclusiveOpenShutsOutOtherOpenersAndDeletionUntilClosed) {
  const std::string path = "c:\\bench001.tmp";
  const fs::path hostPath = root_ / "bench001.tmp";
  HANDLE first = OpenWork(path);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);

  EXPECT_EQ(OpenWork(path), INVALID_HANDLE_VALUE) << "second open in this process";
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(RunProbe("open", hostPath), kProbeSharingViolation) << "open in another process";
  EXPECT_EQ(RunProbe("delete", hostPath), kProbeSharingViolation) << "delete in another process";
  EXPECT_TRUE(fs::exists(hostPath)) << "a refused delete leaves the file";

  ASSERT_TRUE(CloseHandle(first));
  EXPECT_EQ(RunProbe("open", hostPath), kProbeDone);
  HANDLE again = OpenWork(path);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  EXPECT_EQ(RunProbe("delete", hostPath), kProbeDone);
  EXPECT_FALSE(fs::exists(hostPath));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The deep-queue test file holds the work files' lock for its life: another process cannot take
// it for a file left behind, while this process's own exit sweep still removes it.
TEST(DirectFileSharing, ShutsOutOtherProcessesDeletionAndIsSweptAtTheProcesssEnd) {
  const TempDir dir;
  const fs::path path = dir / "korvalo-queue.tmp";
  {
    DirectFileError error = DirectFileError::None;
    int errnoValue = 0;
    const DirectFile file = DirectFile::Create(path.string(), &error, &errnoValue);
    if (error == DirectFileError::DirectIoRefused) GTEST_SKIP() << "no O_DIRECT in " << dir.str();
    ASSERT_TRUE(file) << errnoValue;
    EXPECT_EQ(RunProbe("delete", path), kProbeSharingViolation);
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));

  // Once its owner is gone without removing it, the file is anyone's to remove.
  EXPECT_EQ(RunProbe("abandon-test-file", path), kProbeDone);
  EXPECT_FALSE(fs::exists(path));
  std::ofstream(path) << "left by a process killed mid-test";
  EXPECT_EQ(RunProbe("delete", path), kProbeDone);
  EXPECT_FALSE(fs::exists(path));
}

// NFS emulates flock() with byte-range locks: an exclusive lock only on a descriptor open for
// writing, a shared one only on a descriptor open for reading.
TEST_F(FileIoTest, OnNfsTheDeleteOfAClosedFileIsGrantedItsLockAndAnOpenFileStays) {
  ScopedFileLocking nfs(FileLocking::ByteRange);
  HANDLE file = OpenWork("c:\\bench001.tmp");
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_FALSE(DeleteFileA("c:\\bench001.tmp"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(fs::exists(root_ / "bench001.tmp"));
  CloseHandle(file);
  EXPECT_TRUE(DeleteFileA("c:\\bench001.tmp")) << GetLastError();
  EXPECT_FALSE(fs::exists(root_ / "bench001.tmp"));
}

TEST_F(FileIoTest, OnNfsEachOpenTakesTheLockItsAccessAllows) {
  struct Open {
    DWORD access;
    DWORD share;
  };
  const Open readOnlyExclusive{GENERIC_READ, 0};
  const Open readWriteExclusive{GENERIC_READ | GENERIC_WRITE, 0};
  const Open writeOnlyShared{GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
  const struct {
    const char* name;
    Open first;
    Open second;
    bool secondOpens;
  } cases[] = {
      // A read-only exclusive open holds a shared lock: writers stay out, readers do not.
      {"read-only exclusive, then read-write", readOnlyExclusive, readWriteExclusive, false},
      {"read-only exclusive, then read-only", readOnlyExclusive, readOnlyExclusive, true},
      {"read-write exclusive, then read-only", readWriteExclusive, readOnlyExclusive, false},
      // A shared write-only open holds an exclusive lock: it shares the file with no one.
      {"write-only shared, then write-only shared", writeOnlyShared, writeOnlyShared, false},
  };
  ScopedFileLocking nfs(FileLocking::ByteRange);
  const char* const path = "c:\\bench001.tmp";
  WriteAll(root_ / "bench001.tmp", "work");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE first =
        CreateFileA(path, c.first.access, c.first.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE second =
        CreateFileA(path, c.second.access, c.second.share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second != INVALID_HANDLE_VALUE) {
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_FALSE(DeleteFileA(path)) << "every open keeps the delete out";
    EXPECT_EQ(ReadAll(root_ / "bench001.tmp"), "work");
    CloseHandle(first);
  }
}

TEST_F(FileIoTest, WhereNothingCanBeLockedOpensGoAheadAndTheDeleteRemoves) {
  ScopedFileLocking none(FileLocking::Unavailable);
  HANDLE first = OpenWork("c:\\bench001.tmp");
  ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
  HANDLE second = OpenWork("c:\\bench001.tmp");
  EXPECT_NE(second, INVALID_HANDLE_VALUE) << "no exclusivity to be had";
  EXPECT_TRUE(WriteFile(first, buffer_.data(), 8192, nullptr, nullptr));
  CloseHandle(first);
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  EXPECT_TRUE(DeleteFileA("c:\\bench001.tmp")) << GetLastError();
  EXPECT_FALSE(fs::exists(root_ / "bench001.tmp"));
}

// A file the deleter may not write: the delete falls back to a read-only descriptor, which still
// shows whether the file is in use where flock() is native; on NFS it cannot be locked, so the
// file stays. A file the deleter may not even read is removed without the check.
TEST_F(FileIoTest, DeletingAFileTheDeleterMayNotWriteStillRespectsItsUsers) {
  const struct {
    const char* name;
    mode_t mode;
    FileLocking locking;
    bool heldOpen;
    DWORD error;  // ERROR_SUCCESS: removed
  } cases[] = {
      {"read-only, closed", 0444, FileLocking::Native, false, ERROR_SUCCESS},
      {"read-only, held open", 0444, FileLocking::Native, true, ERROR_SHARING_VIOLATION},
      {"read-only on nfs, closed", 0444, FileLocking::ByteRange, false, ERROR_ACCESS_DENIED},
      {"unreadable", 0000, FileLocking::Native, false, ERROR_SUCCESS},
  };
  ASSERT_EQ(::chmod(root_.path().c_str(), 0777), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root_ / "bench001.tmp";
    WriteAll(file, "work");
    ASSERT_EQ(::chown(file.c_str(), UnprivilegedUser(), UnprivilegedUser()), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    ScopedFileLocking locking(c.locking);
    const int result = RunUnprivileged(root_.path(), [&] {
      HANDLE held = INVALID_HANDLE_VALUE;
      if (c.heldOpen) {
        held = CreateFileA("c:\\bench001.tmp", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE) return 100;
      }
      return DeleteFileA("c:\\bench001.tmp") ? 0 : static_cast<int>(GetLastError());
    });
    if (result == kCannotRunUnprivileged) {
      GTEST_SKIP() << "no unprivileged user can use " << root_.str();
    }
    EXPECT_EQ(result, static_cast<int>(c.error));
    EXPECT_EQ(fs::exists(file), c.error != ERROR_SUCCESS);
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// Out of descriptors, the delete cannot tell whether the file is in use, so it stays.
TEST_F(FileIoTest, ADeleteThatCannotOpenTheFileForLackOfDescriptorsLeavesIt) {
  HANDLE held = OpenWork("c:\\bench001.tmp");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(10);
    limit.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(11);
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    if (errno != EMFILE) ::_exit(12);
    if (DeleteFileA("c:\\bench001.tmp")) ::_exit(13);
    ::_exit(GetLastError() == ERROR_TOO_MANY_OPEN_FILES ? 0 : 14);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(root_ / "bench001.tmp"));
  CloseHandle(held);
}

TEST_F(FileIoTest, NeverFollowsASymbolicLinkToAnotherFile) {
  { std::ofstream(root_ / "precious.txt") << "keep me"; }
  fs::create_symlink(root_ / "precious.txt", root_ / "bench001.tmp");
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
  EXPECT_EQ(OpenWork("c:\\bench001.tmp"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenWork("c:\\bench002.tmp"), INVALID_HANDLE_VALUE);
}

TEST_F(FileIoTest, SixtyFourBitPositionsReachPastFourGibibytes) {
  HANDLE file = OpenWork("c:\\sparse.tmp");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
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
  DWORD got = 99;
  EXPECT_TRUE(ReadFile(file, buffer_.data(), 8192, &got, nullptr));
  EXPECT_EQ(got, 8192u);
  EXPECT_TRUE(ReadFile(file, buffer_.data(), 8192, &got, nullptr));
  EXPECT_EQ(got, 0u);
  LONG high = -1;
  EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseHandle(file);
  EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, buffer_.data(), 8192, &got, nullptr));
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer_.data(), 8192, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(IoBuffer, IsAlignedForUnbufferedTransfersAndRefusesNegativeSizes) {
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
TEST(AbandonFilesForExit, RemovesWhatThisProcessOrNoOneHoldsAndRefusesEveryLaterOpen) {
  TempDir root;
  ScopedDriveTable drives{{{'c', root.str()}}};
  // bench001.tmp is held by another process (another instance, in which the file opened while
  // this instance's worker failed to open it), bench002.tmp by this process, bench003.tmp by no
  // one; bench004.tmp does not exist.
  for (const char* name : {"bench001.tmp", "bench002.tmp", "bench003.tmp"}) {
    WriteAll(root / name, "work");
  }
  ProbeHolding other(root / "bench001.tmp");
  ASSERT_TRUE(other.held());
  const pid_t child = ::fork();
  if (child == 0) {
    HANDLE held = OpenWork("c:\\bench002.tmp");
    if (held == INVALID_HANDLE_VALUE) ::_exit(10);
    const char* const files[] = {"c:\\bench001.tmp", "c:\\bench002.tmp", "c:\\bench003.tmp",
                                 "c:\\bench004.tmp"};
    if (AbandonFilesForExit(files, 4) != 2) ::_exit(11);
    if (!fs::exists(root / "bench001.tmp")) ::_exit(12);
    if (fs::exists(root / "bench002.tmp") || fs::exists(root / "bench003.tmp")) ::_exit(13);
    if (OpenWork("c:\\bench004.tmp") != INVALID_HANDLE_VALUE) ::_exit(14);
    if (fs::exists(root / "bench004.tmp")) ::_exit(15);
    // The held handle still works until the process ends.
    IoBuffer buffer = IoBuffer::Allocate(8192);
    if (!WriteFile(held, buffer.data(), 8192, nullptr, nullptr)) ::_exit(16);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(other.Release(), kProbeDone);
  EXPECT_EQ(ReadAll(root / "bench001.tmp"), "work") << "the other process's file stays";
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}

}  // namespace
