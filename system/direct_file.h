// A file of the program's own making, read and written unbuffered (O_DIRECT), and removed when its
// owner goes. For the deep-queue tests, whose requests go straight to the device: a file system
// that cannot bypass its cache is refused (DirectIoRefused), never quietly buffered.
//
// For its whole life the file holds the exclusive sharing lock that the work files of share mode 0
// hold (see file_io.h), so another process can tell it from a file left by a process that ended
// without removing it (killed, a power cut): DeleteFileA refuses the one and removes the other.
// Where the file system keeps no locks, it goes without, as the work files do. It counts among the
// files this process holds (HoldOwnFile), which the exit sweep removes although they are locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "system/file_io.h"
#include "system/unique_fd.h"

namespace sys {

enum class DirectFileError {
  None,
  Exists,           // something is already under the name: never overwritten
  DirectIoRefused,  // the file system offers no unbuffered transfers (ramfs, some FUSE servers)
  Other,            // see the errno beside it
};

class DirectFile {
 public:
  DirectFile() = default;
  // Makes a new, empty file under `path` (nothing may be there, no symbolic link is followed),
  // locks it and opens it for unbuffered reading and writing. On failure the result is empty,
  // *error says why and *errnoValue carries the system's error number; no file is left behind.
  static DirectFile Create(const std::string& path, DirectFileError* error, int* errnoValue);

  DirectFile(DirectFile&& other) noexcept;
  DirectFile& operator=(DirectFile&& other) noexcept;
  DirectFile(const DirectFile&) = delete;
  DirectFile& operator=(const DirectFile&) = delete;
  // Removes the file, if it is still the one this object made.
  ~DirectFile();

  explicit operator bool() const { return fd_.valid(); }
  const std::string& path() const { return path_; }
  // For the I/O queues of this layer only.
  int descriptor() const { return fd_.get(); }

  // Bytes the user may still fill on the file's file system; -1 when it cannot be told.
  std::int64_t FreeBytes() const;
  // The size of the file's file system in bytes; -1 when it cannot be told.
  std::int64_t TotalBytes() const;
  // The size every unbuffered transfer's offset and length must be a multiple of: the logical
  // block size of the device under the file (4096 on a 4 KiB-sector disk), 512 where no block
  // device can be found.
  std::int32_t TransferAlignment() const;
  // Writes all `size` bytes at `offset` (buffer, offset and size aligned); 0, or the errno.
  int Write(std::int64_t offset, const std::byte* data, std::size_t size) const;
  // Gives the file blocks for `bytes` from `offset` without writing them (fallocate, the file
  // growing to cover them), so that writes there are neither extending nor short of space; 0, or
  // the errno (EOPNOTSUPP where the file system cannot, ENOSPC where the space is not there).
  int Allocate(std::int64_t offset, std::int64_t bytes) const;
  // Removes the file now (the destructor then has nothing left to do).
  void Remove();
  // Removes the file's name now (while it is still this file's) and hands over the descriptor
  // that keeps its blocks in use, to be freed where the caller chooses (see block_freeing.h). A
  // name that cannot be removed is noted (files_left.h).
  UniqueFd RemoveName();

 private:
  DirectFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  void Release();

  UniqueFd fd_;
  std::string path_;
  // Listed among the files this process holds (HoldOwnFile) until its name goes.
  std::optional<FileIdentity> held_;
};

// Whether the file system of the existing file `path` keeps no locks (ENOLCK or EOPNOTSUPP:
// NFSv3 without a lock service, some FUSE servers): a file in use there cannot be told from one
// left behind. False where the file cannot be opened (no file, a symbolic link).
bool LocksRefusedAt(const std::string& path);

}  // namespace sys
