/*
 * Keeps a line log that several processes share under one exclusive flock. OpenLocked makes the
 * folders, opens and locks the file, and retries if a rewrite moved the name meanwhile. Append and
 * Replace then work only while that lock is held. Append writes one newline-ended line and cuts
 * the file back on failure. Replace writes and syncs a sibling file, then renames it over the name
 * before the old descriptor, and with it the lock, is closed. The free helpers give readers
 * EINTR-retrying open, read and write.
 */
#include "system/line_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace sys {
namespace {

// Creates the folder and its missing parents, each with mode 0700, as the XDG base directory
// rules ask of a data folder. An existing one is left as it is.
int MakeFolders(const std::string& folder) {
  if (folder.empty()) return 0;
  struct stat info {};
  // An existing path that is not a folder is refused with ENOTDIR rather than built over.
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::size_t slash = folder.find_last_of('/');
  // Parents are made first, by recursion. For "/a/b" it handles "/a" first, and a slash at index 0
  // stops it from trying the empty root.
  if (slash != std::string::npos && slash > 0) {
    if (const int error = MakeFolders(folder.substr(0, slash)); error != 0) return error;
  }
  // EEXIST is accepted because another process may have made the same folder since the stat.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// "log" gives ".", "/log" gives "/", and "a/b/log" gives "a/b".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int LockRetrying(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Writes all of `bytes`, in one write(2) where the file system takes it whole.
bool WriteAll(int fd, std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      *error = n < 0 ? errno : EIO;
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<LineLog> LineLog::OpenLocked(const std::string& path, int* error) {
  if (const int made = MakeFolders(FolderOf(path)); made != 0) {
    *error = made;
    return std::nullopt;
  }
  // A process waiting for the lock may find the file renamed away by a rewrite: then again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO sits at the name. The type
    // check then refuses it, and the flag is cleared again before the lock.
    UniqueFd fd(OpenRetrying(path.c_str(),
                             O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                             0600));
    if (!fd.valid()) {
      *error = errno;
      return std::nullopt;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
      *error = errno;
      return std::nullopt;
    }
    if (!S_ISREG(opened.st_mode)) {
      *error = EINVAL;
      return std::nullopt;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    if (LockRetrying(fd.get()) != 0) {
      *error = errno;
      return std::nullopt;
    }
    struct stat named {};
    // After the lock is held, the name must still lead to the opened file. If a rewrite renamed a
    // new file in, this descriptor is dropped at the end of the loop, which also releases its
    // lock, and the name is opened again. After 100 such races the call gives EAGAIN.
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      return LineLog(path, std::move(fd), opened.st_dev, opened.st_ino);
    }
  }
  *error = EAGAIN;
  return std::nullopt;
}

std::int64_t LineLog::Size() const { return OpenFileSize(fd_.get()).value_or(0); }

bool LineLog::ReadAt(std::int64_t offset, std::size_t length, std::string* bytes,
                     int* error) const {
  // Reading stops early at the end of the file (pread returns 0), and the string is shrunk to what
  // was actually read.
  bytes->resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_.get(), bytes->data() + done, length - done,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  bytes->resize(done);
  return true;
}

bool LineLog::Append(std::string_view line, int* error) {
  // The size is taken under the lock, so no other appender can move the end before the write.
  const std::int64_t before = Size();
  std::string whole;
  whole.reserve(line.size() + 2);
  // A torn last line (a writer killed mid-line) is ended first, so this line stands whole.
  if (before > 0) {
    std::string last;
    if (!ReadAt(before - 1, 1, &last, error)) return false;
    // For example, a torn file "a\nb" with line "c" writes "\nc\n", leaving "a\nb\nc\n".
    if (last != "\n") whole += '\n';
  }
  whole.append(line);
  whole += '\n';
  const bool written = WriteAll(fd_.get(), whole, error);
  // On a write error *error is already set by WriteAll. Only a failed fdatasync leaves errno to
  // record here.
  if (written && ::fdatasync(fd_.get()) == 0) return true;
  if (written) *error = errno;
  // Nothing of the line may stay: a part of it would be a torn line of our own making.
  while (::ftruncate(fd_.get(), static_cast<off_t>(before)) != 0 && errno == EINTR) {
  }
  return false;
}

bool LineLog::Replace(std::string_view contents, int* error) {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) {
    *error = errno;
    return false;
  }
  const std::string folder = FolderOf(path_);
  unsigned char random[8];
  std::string temporary;
  int tmp = -1;
  // The name is ".history-" followed by 16 hex digits. Creation uses O_EXCL, so a name already in
  // use is retried up to 16 times, while any other error stops at once. The mode copies the old
  // file's permission bits.
  for (int attempt = 0; attempt < 16 && tmp < 0; ++attempt) {
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      *error = errno;
      return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, ".history-%02x%02x%02x%02x%02x%02x%02x%02x", random[0],
                  random[1], random[2], random[3], random[4], random[5], random[6], random[7]);
    temporary = folder + "/" + name;
    tmp = OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       info.st_mode & 07777);
    if (tmp < 0 && errno != EEXIST) break;
  }
  if (tmp < 0) {
    *error = errno;
    return false;
  }
  UniqueFd out(tmp);
  // The data is fsynced before the rename, so the name never points at contents not yet on the
  // medium. Each failing step records errno through the comma expression.
  const bool done = WriteAll(out.get(), contents, error) &&
                    (::fsync(out.get()) == 0 || (*error = errno, false)) &&
                    (::rename(temporary.c_str(), path_.c_str()) == 0 || (*error = errno, false));
  if (!done) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself lasts once the folder is on the medium.
  if (const UniqueFd dir(OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
      dir.valid()) {
    ::fsync(dir.get());
  }
  // Closing the old file's descriptor releases the lock only now, after the rename. A waiting
  // process then sees that the name leads elsewhere and reopens it.
  fd_.reset();
  return true;
}

UniqueFd OpenRegularFileForReading(const std::string& path, bool followLinks, int* error) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
  UniqueFd fd(OpenRetrying(path.c_str(), flags, 0));
  if (!fd.valid()) {
    *error = errno;
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    *error = errno;
    return UniqueFd();
  }
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<std::int64_t> OpenFileSize(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return info.st_size;
}

std::ptrdiff_t ReadSome(int fd, char* buffer, std::size_t size, int* error) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

UniqueFd OpenScratchFile(const std::string& folder, int* error) {
  // O_TMPFILE takes the folder and makes a file that has no name in it.
  const int fd = OpenRetrying(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) *error = errno;
  return UniqueFd(fd);
}

bool WriteAllBytes(int fd, std::string_view bytes, int* error) { return WriteAll(fd, bytes, error); }

std::ptrdiff_t ReadSomeAt(int fd, char* buffer, std::size_t size, std::int64_t offset,
                          int* error) {
  for (;;) {
    // pread reads at the given offset without moving the file's position, and an interrupted call
    // is simply retried.
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

}  // namespace sys
