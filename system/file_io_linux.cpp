#include "system/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "system/anchored_path.h"
#include "drives/drive_table.h"
#include "system/block_freeing.h"
#include "system/files_left.h"
#include "system/unique_fd.h"

namespace sys {

struct FileObject {
  int fd = -1;
  std::int64_t position = 0;  // kept here so every transfer is one positioned system call
  bool dropCache = false;     // O_DIRECT was refused: write-through and drop each range
  bool held = false;          // share mode 0: listed among the files this process holds
  bool unbuffered = false;    // FILE_FLAG_NO_BUFFERING: nothing of it is to stay in the cache
  FileIdentity identity;
};

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;
std::atomic<bool> g_refuseOpens{false};  // set once, when the process is about to end
std::atomic<FileLocking> g_locking{FileLocking::Native};
std::atomic<bool> g_refuseDirectIo{false};  // tests only: as a file system that refuses O_DIRECT

FileIdentity IdOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// What this process knows of its own files, shared by every thread: the files it holds open
// with share mode 0, and those it made although the file system shows another owner for them (an
// NFS server mapping root to an anonymous user, a mount showing one owner for every file).
class OwnFiles {
 public:
  // Lists a file as held, unless the exit sweep has begun: checked under the same lock the sweep
  // reads the list under, so either the sweep sees the file as held or the opener sees the sweep.
  bool HoldUnlessEnding(FileIdentity id) {
    std::lock_guard lock(mutex_);
    if (g_refuseOpens.load()) return false;
    held_.insert(id);
    return true;
  }
  void Release(FileIdentity id) {
    std::lock_guard lock(mutex_);
    if (const auto it = held_.find(id); it != held_.end()) held_.erase(it);
  }
  bool Holds(FileIdentity id) const {
    std::lock_guard lock(mutex_);
    return held_.count(id) != 0;
  }

  void AddMadeElsewhereOwned(FileIdentity id) {
    std::lock_guard lock(mutex_);
    madeElsewhereOwned_.insert(id);
  }
  bool MadeElsewhereOwned(FileIdentity id) const {
    std::lock_guard lock(mutex_);
    return madeElsewhereOwned_.count(id) != 0;
  }
  void Removed(FileIdentity id) {
    std::lock_guard lock(mutex_);
    madeElsewhereOwned_.erase(id);
  }

 private:
  mutable std::mutex mutex_;
  std::multiset<FileIdentity> held_;  // no lock service: the same file may be held twice
  std::set<FileIdentity> madeElsewhereOwned_;
};

OwnFiles& Own() {
  // Never destroyed: a disk's freeing thread may still remove a file while the process ends.
  static OwnFiles& files = *new OwnFiles;
  return files;
}

// The folder a host path names its file in.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Zero when the file is this process's own to overwrite or remove, else why not. Another user's
// file is refused even to root, and so is a file with a second name: a hard link planted under a
// work file's name in a shared writable root would point the transfers at another file.
int RefusalOf(const struct stat& info) {
  if (info.st_uid != ::geteuid() && !Own().MadeElsewhereOwned(IdOf(info))) return EACCES;
  if (S_ISREG(info.st_mode) && info.st_nlink != 1) return EACCES;
  return 0;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EEXIST: return ERROR_FILE_EXISTS;
    default: return ERROR_GEN_FAILURE;
  }
}

BOOL FailWithErrno(int error) {
  t_lastError = ErrorFromErrno(error);
  return FALSE;
}

std::optional<std::string> HostPath(const char* fileName) {
  if (fileName == nullptr) return std::nullopt;
  return drives::CurrentDriveTable()->TranslatePath(fileName);
}

int OpenFlags(DWORD access) {
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // O_NONBLOCK: a planted FIFO must not hang us
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  return flags;
}

int OpenRetryingAt(int folder, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(folder, path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenRetrying(const char* path, int flags) { return OpenRetryingAt(AT_FDCWD, path, flags); }

// Opens the file unbuffered where asked: O_DIRECT, or where the file system refuses that,
// write-through (O_DSYNC) with every transfer dropped from the cache. With O_CREAT | O_EXCL the
// file is made; a file system that refuses O_DIRECT has made it before refusing, so the
// write-through open takes what the refused one made.
int OpenFile(int folder, const char* path, int flags, bool unbuffered, bool& dropCache) {
  dropCache = false;
  if (!unbuffered) return OpenRetryingAt(folder, path, flags);
  int fd = -1;
  if (g_refuseDirectIo.load()) {
    errno = EINVAL;
  } else {
    fd = OpenRetryingAt(folder, path, flags | O_DIRECT);
  }
  if (fd >= 0 || errno != EINVAL) return fd;
  dropCache = true;
  if ((flags & O_EXCL) != 0) {
    fd = OpenRetryingAt(folder, path, (flags & ~(O_CREAT | O_EXCL)) | O_DSYNC);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return OpenRetryingAt(folder, path, flags | O_DSYNC);
}

// flock(), answered as the file system under test would: NFS emulates it with byte-range locks,
// which need a descriptor open for writing for an exclusive lock and one open for reading for a
// shared lock (EBADF otherwise). Returns 0 or the error.
int TryLock(int fd, int kind) {
  const FileLocking locking = g_locking.load();
  if (locking == FileLocking::Unavailable) return ENOLCK;
  if (locking == FileLocking::ByteRange) {
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    if ((kind == LOCK_EX && access == O_RDONLY) || (kind == LOCK_SH && access == O_WRONLY)) {
      return EBADF;
    }
  }
  int locked;
  do {
    locked = ::flock(fd, kind | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

// The file system keeps no locks at all (NFSv3 without a lock service, some FUSE servers).
bool CannotLock(int error) { return error == ENOLCK || error == EOPNOTSUPP; }

// A descriptor for removing a file, open for writing where that is allowed: NFS grants the
// exclusive lock only to such a descriptor. writeError keeps why writing was refused.
struct RemovalOpen {
  int fd = -1;
  int writeError = 0;
};

RemovalOpen OpenForRemoval(const char* path) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  RemovalOpen opened{OpenRetrying(path, O_RDWR | kFlags), 0};
  if (opened.fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EISDIR)) {
    opened.writeError = errno;
    opened.fd = OpenRetrying(path, O_RDONLY | kFlags);
  }
  return opened;
}

// Removes the name while it still leads to the given file. Returns 0 or the error.
int UnlinkIfStill(const char* path, FileIdentity id) {
  struct stat named {};
  if (::lstat(path, &named) != 0) return errno;
  if (IdOf(named) != id) return EWOULDBLOCK;  // another file was put in its place
  if (::unlink(path) != 0) return errno;
  Own().Removed(id);
  return 0;
}

// Removes a file opened for removal unless it is in use through this layer, not this process's
// own, or (when expected is given) another file than that one. The descriptor of a removed file
// is kept in *removed, with its folder, for the disk's freeing; any other is closed. Returns 0 or
// the error.
int RemoveUnlessInUse(const RemovalOpen& opened, const char* path, const FileIdentity* expected,
                      RemovedFile* removed) {
  const int fd = opened.fd;
  struct stat info {};
  int error = ::fstat(fd, &info) == 0 ? RefusalOf(info) : errno;
  if (error == 0 && expected != nullptr && IdOf(info) != *expected) error = EACCES;
  if (error == 0) {
    // Holding the exclusive lock across unlink() keeps anyone from opening the file through this
    // layer between the check and the removal.
    error = TryLock(fd, LOCK_EX);
    // Only a read-only descriptor could be had and the file system wants a writable one for the
    // lock (NFS): whether the file is in use cannot be told, so it stays.
    if (error == EBADF && opened.writeError != 0) error = opened.writeError;
    if (CannotLock(error)) error = 0;
  }
  if (error == 0) error = UnlinkIfStill(path, IdOf(info));
  if (error != 0) {
    ::close(fd);
  } else {
    removed->file = UniqueFd(fd);
    removed->folder = FolderOf(path);
  }
  return error;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace {

// A descriptor CreateFileA opened, and what the open found.
struct OpenedFile {
  int fd = -1;  // -1 with errno saying why
  bool created = false;
  bool dropCache = false;  // O_DIRECT was refused: write-through and drop each range
};

// An existing file is opened as it is; a missing one is made with O_EXCL, so that the open knows
// the file is its own making (a race with another maker starts over).
OpenedFile OpenOrMake(const AnchoredPath& anchored, int flags, bool unbuffered,
                      DWORD creationDisposition) {
  const bool creates = creationDisposition == CREATE_NEW || creationDisposition == CREATE_ALWAYS ||
                       creationDisposition == OPEN_ALWAYS;
  OpenedFile opened;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (creationDisposition != CREATE_NEW) {
      opened.fd =
          OpenFile(anchored.folder(), anchored.name().c_str(), flags, unbuffered, opened.dropCache);
      if (opened.fd >= 0 || errno != ENOENT || !creates) break;
    }
    opened.fd = OpenFile(anchored.folder(), anchored.name().c_str(), flags | O_CREAT | O_EXCL,
                         unbuffered, opened.dropCache);
    opened.created = opened.fd >= 0;
    if (opened.created || errno != EEXIST || creationDisposition == CREATE_NEW) break;
  }
  return opened;
}

// Whether the opened file is a regular file of this process's own; 0 when it is, else why not.
// A file it made stays its own where the file system shows another owner for it. `info` is what
// fstat() said.
int CheckOwnFile(const OpenedFile& opened, struct stat* info) {
  if (::fstat(opened.fd, info) != 0) return errno;
  if (!S_ISREG(info->st_mode)) return EACCES;
  if (opened.created && info->st_uid != ::geteuid()) Own().AddMadeElsewhereOwned(IdOf(*info));
  return RefusalOf(*info);
}

// Takes the sharing lock of `shareMode` on the descriptor: 0 when the open may go ahead, else why
// not. `exclusive` tells whether the file is now shared with no one, which it is also where the
// file system cannot lock.
int LockForSharing(int fd, DWORD shareMode, bool* exclusive) {
  int lockKind = shareMode == 0 ? LOCK_EX : LOCK_SH;
  int lockError = TryLock(fd, lockKind);
  if (lockError == EBADF) {
    // Byte-range emulation (NFS) ties the kind of lock to the access; take the kind this
    // descriptor allows: shared on a read-only one, exclusive on a write-only one.
    lockKind = lockKind == LOCK_EX ? LOCK_SH : LOCK_EX;
    lockError = TryLock(fd, lockKind);
  }
  // Where the file system cannot lock, exclusivity cannot be had: go ahead without it.
  if (lockError != 0 && !CannotLock(lockError)) return lockError;
  *exclusive = lockError != 0 || lockKind == LOCK_EX;
  return 0;
}

// Lists an opened file among those this process holds where its share mode is 0; false, once
// the exit sweep has begun, for any open. The sweep may then have passed this file by before it
// was listed as held: where it is ours alone (`removable`), it is removed here, as the sweep would
// have.
bool ListAsHeldUnlessEnding(FileIdentity id, DWORD shareMode, bool removable,
                            const std::string& path) {
  const bool ending = shareMode == 0 ? !Own().HoldUnlessEnding(id) : g_refuseOpens.load();
  if (ending && removable) UnlinkIfStill(path.c_str(), id);
  return !ending;
}

}  // namespace

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                   const void* /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
    FailWithErrno(EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  if (g_refuseOpens.load()) {
    t_lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  // Opened from the drive's root folder, once that is known to be the drive the table recorded:
  // a drive that has vanished is not measured in the folder it left behind.
  const AnchoredPath anchored = AnchoredPath::Resolve(*drives::CurrentDriveTable(), fileName);
  if (anchored.status() != AnchoredPath::Status::Ready) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  const bool unbuffered = (flagsAndAttributes & FILE_FLAG_NO_BUFFERING) != 0;
  const OpenedFile opened =
      OpenOrMake(anchored, OpenFlags(desiredAccess), unbuffered, creationDisposition);
  const int fd = opened.fd;
  if (fd < 0) {
    FailWithErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  // Through the cache, reads must not pull neighbouring blocks in: no readahead on this file.
  if (opened.dropCache) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  auto fail = [&](int error) {
    ::close(fd);
    FailWithErrno(error);
    return INVALID_HANDLE_VALUE;
  };
  struct stat info{};
  if (const int refusal = CheckOwnFile(opened, &info); refusal != 0) return fail(refusal);
  // Blocking transfers from here on.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return fail(errno);
  bool exclusive = false;
  if (const int refusal = LockForSharing(fd, shareMode, &exclusive); refusal != 0) {
    return fail(refusal);
  }
  // Truncation waits until the lock is ours, so a refused open never harms a file in use.
  if ((creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) &&
      ::ftruncate(fd, 0) != 0) {
    return fail(errno);
  }
  const FileIdentity id = IdOf(info);
  if (!ListAsHeldUnlessEnding(id, shareMode, exclusive || opened.created, anchored.hostPath())) {
    return fail(EACCES);
  }
  t_lastError = ERROR_SUCCESS;
  auto* handle =
      new (std::nothrow) FileObject{fd, 0, opened.dropCache, shareMode == 0, unbuffered, id};
  if (handle == nullptr) {
    if (shareMode == 0) Own().Release(id);
    return fail(ENOMEM);
  }
  return handle;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* /*overlapped*/) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (file == INVALID_HANDLE_VALUE) return FailWithErrno(EBADF);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const std::int64_t start = file->position;
  DWORD done = 0;
  while (done < bytesToWrite) {
    const ssize_t n = ::pwrite(file->fd, bytes + done, bytesToWrite - done, file->position);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (bytesWritten != nullptr) *bytesWritten = done;
      return FailWithErrno(error);
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
    file->position += n;
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  if (file->dropCache && done > 0) {
    (void)::posix_fadvise(file->fd, start, done, POSIX_FADV_DONTNEED);
  }
  if (done < bytesToWrite) {
    t_lastError = ERROR_DISK_FULL;
    return FALSE;
  }
  return TRUE;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
              void* /*overlapped*/) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (file == INVALID_HANDLE_VALUE) return FailWithErrno(EBADF);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  const std::int64_t start = file->position;
  if (file->dropCache) {
    // What an earlier write or read left in the cache must not answer this read.
    (void)::posix_fadvise(file->fd, start, bytesToRead, POSIX_FADV_DONTNEED);
  }
  DWORD done = 0;
  while (done < bytesToRead) {
    const ssize_t n = ::pread(file->fd, bytes + done, bytesToRead - done, file->position);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (bytesRead != nullptr) *bytesRead = done;
      return FailWithErrno(error);
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(n);
    file->position += n;
  }
  if (bytesRead != nullptr) *bytesRead = done;
  if (file->dropCache && done > 0) {
    (void)::posix_fadvise(file->fd, start, done, POSIX_FADV_DONTNEED);
  }
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
  if (file == INVALID_HANDLE_VALUE) {
    FailWithErrno(EBADF);
    return INVALID_SET_FILE_POINTER;
  }
  const std::int64_t distance =
      distanceHigh != nullptr
          ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh))
                                       << 32) |
                                      static_cast<DWORD>(distanceLow))
          : static_cast<std::int64_t>(distanceLow);
  if (moveMethod != FILE_BEGIN) {
    FailWithErrno(EINVAL);
    return INVALID_SET_FILE_POINTER;
  }
  const std::int64_t target = distance;
  if (target < 0) {
    t_lastError = ERROR_NEGATIVE_SEEK;
    return INVALID_SET_FILE_POINTER;
  }
  file->position = target;
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(target >> 32);
  t_lastError = ERROR_SUCCESS;
  return static_cast<DWORD>(target & 0xFFFFFFFF);
}

bool HoldOwnFile(const FileIdentity& identity) { return Own().HoldUnlessEnding(identity); }

void ReleaseOwnFile(const FileIdentity& identity) { Own().Release(identity); }

BOOL CloseHandle(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return FailWithErrno(EBADF);
  if (file->held) Own().Release(file->identity);
  // A file system may take O_DIRECT yet pass writes through the cache (a compressing btrfs) and
  // leave some pages there; the next phase and the window's look must not find them.
  if (file->unbuffered) (void)::posix_fadvise(file->fd, 0, 0, POSIX_FADV_DONTNEED);
  const int result = ::close(file->fd);  // also releases the sharing lock
  delete file;
  // close() failing with EINTR has still closed the descriptor on Linux.
  if (result != 0 && errno != EINTR) return FailWithErrno(errno);
  return TRUE;
}

namespace {

// DeleteFileA of a host path, and when expected is given, only while the name leads to that very
// file. What keeps the blocks of a removed file is left in *removed. Returns 0 or the error.
int RemoveChecked(const std::string& path, const FileIdentity* expected, RemovedFile* removed) {
  const RemovalOpen opened = OpenForRemoval(path.c_str());
  if (opened.fd < 0) {
    // A symbolic link (O_NOFOLLOW refuses it) is removed itself, never its target; it and a file
    // the caller may not open at all are removed without the sharing check, if they are the
    // caller's own. Any other failure (a missing file, no descriptors or memory left) leaves the
    // file: whether it is in use cannot be told.
    const int openError = errno;
    if (openError != ELOOP && openError != EACCES && openError != EPERM) return openError;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return errno;
    if (expected != nullptr && IdOf(named) != *expected) return EACCES;
    if (const int refusal = RefusalOf(named); refusal != 0) return refusal;
    if (::unlink(path.c_str()) != 0) return errno;
    Own().Removed(IdOf(named));
    return 0;
  }
  return RemoveUnlessInUse(opened, path.c_str(), expected, removed);
}

// DeleteFileA, and when expected is given, only while the name leads to that very file; the blocks
// held when `hold`.
BOOL DeleteChecked(const char* fileName, const FileIdentity* expected, bool hold) {
  const std::optional<std::string> path = HostPath(fileName);
  if (!path) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return FALSE;
  }
  RemovedFile removed;
  if (const int error = RemoveChecked(*path, expected, &removed); error != 0) {
    return FailWithErrno(error);
  }
  if (removed.file.valid()) {
    const std::string disk = DiskKeyOfPath(fileName);
    if (hold) {
      HoldBlocks(disk, std::move(removed.file), std::move(removed.folder));
    } else {
      FreeBlocks(disk, std::move(removed.file), std::move(removed.folder));
    }
  }
  t_lastError = ERROR_SUCCESS;
  return TRUE;
}

}  // namespace

BOOL DeleteFileA(const char* fileName) { return DeleteChecked(fileName, nullptr, false); }

BOOL DeleteFileIfSame(const char* fileName, const FileIdentity& identity, BlocksFreed freed) {
  return DeleteChecked(fileName, &identity, freed == BlocksFreed::WhenReleased);
}

void DeleteFileIfSameInBackground(const char* fileName, const FileIdentity& identity,
                                  BlocksFreed freed) {
  // The path and the disk come from the drive table, here; the drive is asked only on the
  // disk's freeing thread.
  const std::optional<std::string> path = HostPath(fileName);
  if (!path) return;
  RemoveThenFree(
      DiskKeyOfPath(fileName), *path,
      [name = std::string(fileName), path = *path, identity] {
        RemovedFile removed;
        const int error = RemoveChecked(path, &identity, &removed);
        // Gone already, or another file under the name now: nothing of ours is left. Still this
        // very file: the folder would not let it go, and the one who ran it must hear so.
        struct stat named {};
        if (error != 0 && ::lstat(path.c_str(), &named) == 0 && IdOf(named) == identity) {
          NoteFileLeft({name, path, error});
        }
        return removed;
      },
      freed == BlocksFreed::WhenReleased);
}

bool GetFileIdentity(HANDLE file, FileIdentity* identity) {
  if (file == INVALID_HANDLE_VALUE || identity == nullptr) return false;
  *identity = file->identity;
  return true;
}

bool WaitForPendingDeletions(const char* fileName, int timeoutMs) {
  return WaitForFreedBlocks(DiskKeyOfPath(fileName), std::chrono::milliseconds(timeoutMs));
}

namespace {

// The removal policy at the program's end: only a file this process holds, or one no one holds:
// another instance may be using a file of the same name that this one's worker failed to open.
// True when it was removed. A file that cannot even be looked at, as memory ran out, is left
// behind.
bool RemoveNamedForExit(const std::string& name) {
  try {
    const std::optional<std::string> path = HostPath(name.c_str());
    if (!path) return false;
    struct stat named {};
    if (::lstat(path->c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    if (Own().Holds(IdOf(named))) return UnlinkIfStill(path->c_str(), IdOf(named)) == 0;
    const RemovalOpen opened = OpenForRemoval(path->c_str());
    RemovedFile removed;
    if (opened.fd < 0 || RemoveUnlessInUse(opened, path->c_str(), nullptr, &removed) != 0) {
      return false;
    }
    FreeBlocks(DiskKeyOfPath(name.c_str()), std::move(removed.file), std::move(removed.folder));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A deleted work file's removal that was still waiting for its disk's freeing thread, made now.
// True when it removed the file.
bool RemoveWaitingForExit(const WaitingRemoval& waiting) {
  try {
    RemovedFile removed = waiting.remove();
    if (!removed.file.valid()) return false;
    FreeBlocks(waiting.disk, std::move(removed.file), std::move(removed.folder));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// One file to remove at the program's end, by name, and how.
using ExitSweep = std::pair<std::string, std::function<bool()>>;

// The sweep list: the files named, and the removals of deleted work files still waiting for their
// disk's freeing thread. Where memory runs out, what could be listed.
std::vector<ExitSweep> ListExitSweeps(const char* const* fileNames, int count) {
  std::vector<ExitSweep> sweeps;
  try {
    for (int i = 0; i < count; ++i) {
      sweeps.emplace_back(fileNames[i],
                          [name = std::string(fileNames[i])] { return RemoveNamedForExit(name); });
    }
    for (WaitingRemoval& waiting : TakeWaitingRemovals()) {
      sweeps.emplace_back(waiting.name, [waiting] { return RemoveWaitingForExit(waiting); });
    }
  } catch (const std::bad_alloc&) {
    // What could be listed is swept.
  }
  return sweeps;
}

// The deadline sweep: each file is swept on a thread of its own, and the caller waits for them
// only until `within` has passed since they began: on a drive whose server no longer answers (a
// dead FUSE or network mount) the lookup of the path never returns, and the process must end all
// the same. A file on such a drive is left behind there. A name whose sweep is still stuck from an
// earlier call is not swept again, so a second call does not wait for it once more. Returns how
// many were removed in time.
int SweepWithin(const std::vector<ExitSweep>& sweepsToRun, std::chrono::milliseconds within) {
  struct Sweeps {
    std::mutex mutex;
    std::condition_variable done;
    std::set<std::string> stuck;  // names being swept, across calls
  };
  struct Call {
    int pending = 0;
    int removed = 0;
  };
  static Sweeps* const sweeps = new Sweeps;  // never destroyed: stuck threads may outlive main()

  const auto call = std::make_shared<Call>();
  std::unique_lock lock(sweeps->mutex);
  for (const auto& [listedName, listedSweep] : sweepsToRun) {
    const std::string& name = listedName;
    const std::function<bool()>& sweep = listedSweep;
    if (!sweeps->stuck.insert(name).second) continue;
    ++call->pending;
    const auto finish = [name, call](bool removed) {
      std::lock_guard finished(sweeps->mutex);
      sweeps->stuck.erase(name);
      --call->pending;
      if (removed) ++call->removed;
      sweeps->done.notify_all();
    };
    try {
      std::thread([sweep, finish] { finish(sweep()); }).detach();
    } catch (const std::exception&) {
      // No thread to be had (a process or memory limit): swept here, without the deadline.
      lock.unlock();
      finish(sweep());
      lock.lock();
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + within;
  sweeps->done.wait_until(lock, deadline, [&call] { return call->pending == 0; });
  lock.unlock();
  // A removal a freeing thread has begun is let finish, within the same deadline.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  WaitForRemovalsUnderWay(std::max(left, std::chrono::milliseconds(0)));
  lock.lock();
  return call->removed;
}

}  // namespace

int AbandonFilesForExit(const char* const* fileNames, int count) {
  constexpr auto kDeadline = std::chrono::milliseconds(500);
  g_refuseOpens.store(true);
  const std::vector<ExitSweep> sweeps = ListExitSweeps(fileNames, count);
  return SweepWithin(sweeps, kDeadline);
}

bool UsesCacheDropFallback(HANDLE file) {
  return file != INVALID_HANDLE_VALUE && file->dropCache;
}

void SetFileLockingForTesting(FileLocking locking) { g_locking.store(locking); }

void RefuseDirectIoForTesting(bool refuse) { g_refuseDirectIo.store(refuse); }

}  // namespace sys
