// Unbuffered work-file I/O with the semantics the benchmark worker relies on.
//
// Paths in drive form ("c:\bench001.tmp", either case of letter, '\' or '/') are translated
// through the drive table; any other path is used as a host path. CreateFileA opens a drive-form
// path only on the mount the table recorded for the letter, from the drive's root folder (see
// anchored_path.h); a drive that has vanished fails the open with ERROR_PATH_NOT_FOUND.
//
// Sharing: share mode 0 takes an exclusive, non-blocking flock() on the open file description, so
// a second open of the same file fails with ERROR_SHARING_VIOLATION, from this process or any
// other that opens through this layer, and DeleteFileA refuses a file that is open that way. Any
// other share mode takes a shared lock, which keeps out exclusive openers and deletion.
//
// NFS emulates flock() with byte-range locks, which tie the kind of lock to the access: an
// exclusive lock needs a descriptor open for writing, a shared one a descriptor open for reading
// (EBADF otherwise). So DeleteFileA opens the file for reading and writing, and read-only only
// where writing is refused (EACCES, EROFS, ETXTBSY, EISDIR); when the lock is then refused for the
// read-only descriptor, the delete fails with the error of the refused write open, as whether the
// file is in use cannot be told. CreateFileA takes the kind of lock its descriptor allows there:
// share mode 0 on a read-only open holds a shared lock, which still keeps out every writer and
// every delete but not another reader; a shared write-only open holds an exclusive lock, which
// shares the file with no one.
//
// Where the file system cannot lock at all (ENOLCK or EOPNOTSUPP: NFSv3 without a lock service,
// some FUSE servers), exclusivity cannot be had. Opens go ahead without the lock rather than every
// run on such a drive failing, and deletion removes the file as if no one held it, so work files
// do not stay behind there.
//
// FILE_FLAG_NO_BUFFERING means O_DIRECT. A file system that refuses O_DIRECT (ramfs, tmpfs before
// Linux 6.6, overlayfs on some kernels, some network file systems) is opened write-through
// (O_DSYNC) instead, readahead is switched off on the descriptor (POSIX_FADV_RANDOM), and the
// range of every transfer is dropped from the page cache (POSIX_FADV_DONTNEED: a read's range
// before and after it, a write's after it), so reads go to the device as far as the file system
// allows. On a RAM file system there is nothing to drop: memory is the medium. Some file systems
// accept O_DIRECT but still pass transfers through a cache of their own (ZFS before 2.3, the
// version Debian 12 ships); rates there can reflect memory, and nothing at the level of these
// calls can tell. Others take O_DIRECT but pass writes through the page cache themselves and now
// and then leave pages there (btrfs with compression); closing an unbuffered handle drops
// whatever of the file is still cached.
//
// The work file is never reached through a symbolic link (O_NOFOLLOW on the last component);
// DeleteFileA removes a symbolic link under the name itself, never its target.
//
// Only the process's own files are overwritten or removed. CreateFileA and DeleteFileA refuse
// with ERROR_ACCESS_DENIED a file not owned by the effective user (root included: it must not
// overwrite another user's file either) and a regular file with more than one name: O_NOFOLLOW
// stops symbolic links only, and a hard link planted under a work file's name in a shared
// writable root (a RAM drive such as /dev/shm) would point the transfers at the linked file. The
// delete refuses such a file too, although removing one name would leave the other intact: it is
// no file this layer made. A file the process created itself stays its own where the file system
// shows another owner for it (an NFS server mapping root to an anonymous user, a mount showing
// one owner for every file); such a file left by an earlier process is refused.
#pragma once

#include <cstdint>

#include "system/win_types.h"

namespace sys {

struct FileObject;
using HANDLE = FileObject*;
inline const HANDLE INVALID_HANDLE_VALUE = nullptr;

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DRIVE = 15;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// Security attributes, overlapped I/O and template files are not supported: pass nullptr.
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                   const void* securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Transfers all requested bytes unless an error or (reading) the end of the file stops it.
// A read that meets the end of the file succeeds with fewer bytes.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* overlapped);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
// Moves to the 64-bit byte offset distanceLow with *distanceHigh as its upper half (when given),
// counted from the start of the file (FILE_BEGIN, the only method); returns the low half of the
// new position and stores the high half back, or INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod);
BOOL CloseHandle(HANDLE file);
// Removes the name at once; the blocks of a large file are freed in the background, so the
// caller does not wait for the file system to release gigabytes (see block_freeing.h).
BOOL DeleteFileA(const char* fileName);
// A file as the kernel knows it, whatever names it has.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};
// The identity of an open handle's file; false for an invalid handle.
bool GetFileIdentity(HANDLE file, FileIdentity* identity);
// The other files of this process that hold the sharing lock of share mode 0 for their life (the
// deep-queue test file, see direct_file.h): listed as held, so that AbandonFilesForExit removes
// them as this process's own although they are locked. HoldOwnFile refuses once that sweep has
// begun: the file must then not be used. Each hold is released once.
bool HoldOwnFile(const FileIdentity& identity);
void ReleaseOwnFile(const FileIdentity& identity);
// When a deleted file's blocks are freed: at once (in the background), or only when the caller
// releases its disk's held blocks (ReleaseHeldBlocks), so that rows still measuring on that disk
// do not time the freeing.
enum class BlocksFreed { Now, WhenReleased };
// DeleteFileA, but only while the name still leads to this very file: any other file under the
// name (another process's work file, one put there since) is left, and the call fails with
// ERROR_ACCESS_DENIED. The name goes at once either way.
BOOL DeleteFileIfSame(const char* fileName, const FileIdentity& identity,
                      BlocksFreed freed = BlocksFreed::Now);
// DeleteFileIfSame on the freeing thread of the file's disk, after what already waits there: the
// caller learns its path and disk from the drive table and asks nothing of the drive, so a drive
// that stops answering cannot hold it up. The deletion counts as pending from this call on
// (WaitForPendingDeletions); one that has not begun by the program's end is made by
// AbandonFilesForExit. Another file under the name stays, unsaid; this very file, when it cannot
// be removed, stays and is noted (files_left.h).
void DeleteFileIfSameInBackground(const char* fileName, const FileIdentity& identity,
                                  BlocksFreed freed);
// Deleting a large file frees its blocks after the call returns (see DeleteFileA), and a disk
// busy freeing gigabytes serves its other files slower. Waits, at most timeoutMs, until the
// deletions this process made on the disk of fileName (as the drive table knows it: nothing is
// asked of the drive) are freed, held ones included (freed, committed and, where the file system
// discards freed blocks, discarded by the device); true when none is left (or the disk is not
// known), false when the time ran out. Deletions handed to the background that have not run yet
// count as pending too.
bool WaitForPendingDeletions(const char* fileName, int timeoutMs);

// The error of the calling thread's last failed call of this layer.
DWORD GetLastError();
void SetLastError(DWORD error);

// For ending the process while workers still hold their files: from now on every CreateFileA in
// this process fails (a worker between closing and reopening cannot bring its file back). Of the
// given files, each that this process holds open with share mode 0 is unlinked even though it is
// open; its space returns when the process ends. Any other is removed only as DeleteFileA would
// remove it, when no one holds it: another instance of the program may be using a file of that
// name that this one's worker failed to open. The path work runs off the calling thread and is
// waited for about half a second at most: a file on a drive that no longer answers is left
// behind. So are the deletions handed to the background (DeleteFileIfSameInBackground) that are
// still waiting for their disk's freeing thread. Returns how many were removed in that time.
int AbandonFilesForExit(const char* const* fileNames, int count);

// True when the handle fell back to write-through plus cache dropping (O_DIRECT refused).
bool UsesCacheDropFallback(HANDLE file);

// How locks behave on the file systems being opened, for tests of the rules above: as the local
// file system answers (Native), as NFS emulates flock() with byte-range locks (ByteRange), or as
// where no lock service answers (Unavailable: every lock fails with ENOLCK).
enum class FileLocking { Native, ByteRange, Unavailable };
void SetFileLockingForTesting(FileLocking locking);

// For tests of the write-through fallback on a disk: while set, every file system being opened
// refuses O_DIRECT as ramfs does. No disk file system of current kernels refuses it (overlayfs
// did on some), so without this the fallback could be tried only where memory is the medium.
void RefuseDirectIoForTesting(bool refuse);

}  // namespace sys
