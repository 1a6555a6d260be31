// Saving a file so that it changes exactly what opening the chosen name for writing and
// truncating it would change, and nothing else.
//
// The name is opened as a plain open would open it, so the kernel alone decides whether a
// symbolic link is followed (the protected-symlinks rule of sticky, world-writable folders
// included) and whether the user may write the file. What is then found decides how it is written:
// - a regular file the user owns, with one name, no extended attributes but security labels, in a
//   folder the user may write: a new file is written beside it and put in its place in one step, with the old
//   file's mode and group, so a failed save leaves the old contents as they were;
// - any other regular file (another user's, one with several names, one in a folder the user may
//   not write): written in place, keeping its owner, mode and names;
// - a device, FIFO or socket: written directly, never replaced or truncated. A write that makes
//   no progress for a while (a FIFO whose reader stopped reading) fails rather than hanging.
// A file that the open itself created is removed again when the save fails.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace sys {

class FileSave {
 public:
  // Opens the name for writing; nothing in the file changes yet.
  explicit FileSave(const std::string& path);
  // A save never committed changes nothing, except that a file the open created is removed.
  ~FileSave();
  FileSave(const FileSave&) = delete;
  FileSave& operator=(const FileSave&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Makes `bytes` the file's contents (on a device or FIFO: writes them). False when any write,
  // the flush to the medium or the replacement failed. Call at most once.
  bool Commit(std::string_view bytes);

 private:
  enum class Replaced { Done, Failed, NotPossible };
  Replaced ReplaceWhole(std::string_view bytes);
  bool WriteInPlace(std::string_view bytes);
  void RemoveIfCreated();

  std::string path_;
  int fd_ = -1;
  bool created_ = false;   // the open made the file
  bool committed_ = false;
  struct stat info_ {};
};

}  // namespace sys
