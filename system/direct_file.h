// A file of the program's own making, read and written unbuffered (O_DIRECT), and removed when its
// owner goes. For the deep-queue tests, whose requests go straight to the device: a file system
// that cannot bypass its cache is refused (DirectIoRefused), never quietly buffered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/unique_fd.h"

namespace platform {

enum class DirectFileError {
  None,
  Exists,           // something is already under the name: never overwritten
  DirectIoRefused,  // the file system offers no unbuffered transfers (ramfs, some FUSE servers)
  Other,            // see the errno beside it
};

class DirectFile {
 public:
  DirectFile() = default;
  // Makes a new, empty file under `path` (nothing may be there, no symbolic link is followed) and
  // opens it for unbuffered reading and writing. On failure the result is empty, *error says why
  // and *errnoValue carries the system's error number; no file is left behind.
  static DirectFile Create(const std::string& path, DirectFileError* error, int* errnoValue);

  DirectFile(DirectFile&&) noexcept = default;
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
  // The size every unbuffered transfer's offset and length must be a multiple of: the logical
  // block size of the device under the file (4096 on a 4 KiB-sector disk), 512 where no block
  // device can be found.
  std::int32_t TransferAlignment() const;
  // Writes all `size` bytes at `offset` (buffer, offset and size aligned); 0, or the errno.
  int Write(std::int64_t offset, const std::byte* data, std::size_t size) const;
  // Removes the file now (the destructor then has nothing left to do).
  void Remove();
  // Removes the file's name now (while it is still this file's) and hands over the descriptor
  // that keeps its blocks in use, to be freed where the caller chooses (see block_freeing.h).
  UniqueFd RemoveName();

 private:
  DirectFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::string path_;
};

}  // namespace platform
