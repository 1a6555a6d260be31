// A file of text lines that several processes append to, one whole line at a time, and now and
// then rewrite whole: the run history. Append and rewrite take one exclusive flock(2) on the file,
// so two processes never interleave their lines and a rewrite never loses a line another process
// appends meanwhile.
//
// - The file is opened with O_APPEND and never through a symbolic link (ELOOP); anything but a
//   regular file is refused (EINVAL). A missing file is created with mode 0600, a missing folder
//   (and its missing parents) with mode 0700.
// - Each line goes out in one write(2), then fdatasync(2). A line that could not be written
//   whole, or not flushed to the medium, is cut off again, so the file keeps exactly what it held.
// - A crash or SIGKILL in the middle of a write can leave a torn last line (one without its
//   newline). The next append starts with a newline, so the torn line never swallows a whole one.
// - A rewrite writes a new file beside the old one and renames it into place while the old one
//   is locked. A process waiting for the lock on the old file notices, once it has it, that the
//   name now leads elsewhere and opens the name again.
// Every call can block as long as the file system does (a home folder on NFS): call it off the
// GUI thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/unique_fd.h"

namespace sys {

class LineLog {
 public:
  // Opens (creating where missing) and locks the log. nullopt with *error (an errno value) set
  // when it cannot be opened or locked. Blocks while another process holds the lock.
  static std::optional<LineLog> OpenLocked(const std::string& path, int* error);

  // The file's size in bytes now.
  std::int64_t Size() const;
  // Up to `length` bytes from `offset`; fewer at the end of the file. False with *error set when
  // reading failed.
  bool ReadAt(std::int64_t offset, std::size_t length, std::string* bytes, int* error) const;
  // Which file this is, to tell whether the name still leads to it later.
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }

  // Appends `line` (which holds no newline) and a newline. False with *error set when the line
  // is not in the file afterwards.
  bool Append(std::string_view line, int* error);
  // Makes `contents` the file's contents in one step: a new file in the same folder with the
  // same mode, flushed, then renamed over the name. False with *error set, and the file as it
  // was, when any step failed. The log is closed afterwards either way.
  bool Replace(std::string_view contents, int* error);

 private:
  LineLog(std::string path, UniqueFd fd, dev_t device, ino_t inode)
      : path_(std::move(path)), fd_(std::move(fd)), device_(device), inode_(inode) {}

  std::string path_;
  UniqueFd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Opens a regular file for reading, for a reader that never trusts it: a FIFO or device is
// refused (EINVAL) without waiting for a writer, and with followLinks false a symbolic link is
// refused (ELOOP). An invalid descriptor with *error set on failure.
UniqueFd OpenRegularFileForReading(const std::string& path, bool followLinks, int* error);

// An unnamed file in `folder` for a reader's scratch (O_TMPFILE): it has no name, so it is gone
// however the program ends. An invalid descriptor with *error set where the file system makes
// none.
UniqueFd OpenScratchFile(const std::string& folder, int* error);
// Writes all of `bytes` at the file's end position; false with *error set where it could not.
bool WriteAllBytes(int fd, std::string_view bytes, int* error);

// The size of the open file `fd`; nullopt when it cannot be told.
std::optional<std::int64_t> OpenFileSize(int fd);

// Reads up to `size` bytes; 0 at the end; -1 with *error set on failure. Retries on EINTR.
std::ptrdiff_t ReadSome(int fd, char* buffer, std::size_t size, int* error);
// The same from `offset`, leaving the file's position as it is.
std::ptrdiff_t ReadSomeAt(int fd, char* buffer, std::size_t size, std::int64_t offset, int* error);

}  // namespace sys
