#include "system/save_file.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "system/unique_fd.h"

namespace sys {
namespace {

// How long a write may make no progress (a FIFO's reader not reading, a terminal on hold) before
// the save fails instead of holding up the caller.
constexpr int kStallMilliseconds = 2000;

int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A closed reading end must fail the write, not end the process with SIGPIPE: the signal is held
// back on this thread while writing and a pending one taken away afterwards.
class HeldBrokenPipe {
 public:
  HeldBrokenPipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  ~HeldBrokenPipe() {
    if (!wasPending_) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec now{0, 0};
      while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HeldBrokenPipe(const HeldBrokenPipe&) = delete;
  HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;

 private:
  sigset_t previous_{};
  bool wasPending_ = false;
};

// Writes every byte. A descriptor that would block is waited on, but never longer than
// kStallMilliseconds without progress.
bool WriteAll(int fd, std::string_view bytes) {
  const HeldBrokenPipe held;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      int polled;
      do {
        polled = ::poll(&ready, 1, kStallMilliseconds);
      } while (polled < 0 && errno == EINTR);
      if (polled <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      continue;
    }
    return false;  // an error, or a write that stored nothing
  }
  return true;
}

// Does the file carry extended attributes (access lists, user attributes) that a new file would
// not? Security labels are left aside: a new file gets its label from the folder's policy.
bool HasOwnAttributes(int fd) {
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size <= 0) return false;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::flistxattr(fd, names.data(), names.size());
  if (size < 0) return errno == ERANGE;  // more were added meanwhile
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view name(names.c_str() + at);
    if (name.substr(0, 9) != "security.") return true;
    at += name.size() + 1;
  }
  return false;
}

// The path of an open file as the kernel names it, or "" when it cannot be told.
std::string PathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path[0] != '/') return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

// A hidden name beside `name` that no file has yet; created exclusively by the caller.
std::string TemporaryName(const std::string& name) {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
             static_cast<std::uint64_t>(std::time(nullptr));
  }
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, ".%012llx",
                static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
  return "." + name.substr(0, 200) + suffix;
}

}  // namespace

FileSave::FileSave(const std::string& path) : path_(path) {
  // No O_TRUNC: nothing changes until the contents are there. O_NONBLOCK: a FIFO without a reader
  // fails at once instead of waiting for one.
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  fd_ = OpenRetrying(path.c_str(), kFlags);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = OpenRetrying(path.c_str(), kFlags | O_CREAT | O_EXCL);
    created_ = fd_ >= 0;
    // A dangling symbolic link (followed where the kernel allows it), or a name made meanwhile.
    if (fd_ < 0 && errno == EEXIST) fd_ = OpenRetrying(path.c_str(), kFlags | O_CREAT);
  }
  if (fd_ >= 0 && ::fstat(fd_, &info_) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0 && S_ISREG(info_.st_mode)) {
    (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
}

FileSave::~FileSave() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (!committed_) RemoveIfCreated();
}

void FileSave::RemoveIfCreated() {
  if (!created_) return;
  struct stat named {};
  if (::lstat(path_.c_str(), &named) == 0 && SameFile(named, info_)) ::unlink(path_.c_str());
}

bool FileSave::Commit(std::string_view bytes) {
  if (fd_ < 0 || committed_) return false;
  bool saved = false;
  if (S_ISREG(info_.st_mode)) {
    const Replaced replaced = created_ ? Replaced::NotPossible : ReplaceWhole(bytes);
    saved = replaced == Replaced::Done ||
            (replaced == Replaced::NotPossible && WriteInPlace(bytes));
  } else {
    // Devices, FIFOs and sockets: written as they are, never truncated nor replaced.
    saved = WriteAll(fd_, bytes);
  }
  committed_ = saved;
  return saved;
}

bool FileSave::WriteInPlace(std::string_view bytes) {
  int truncated;
  do {
    truncated = ::ftruncate(fd_, 0);
  } while (truncated != 0 && errno == EINTR);
  return truncated == 0 && WriteAll(fd_, bytes) && ::fsync(fd_) == 0;
}

// Writes the contents to a new file beside the old one and renames it over the old one.
FileSave::Replaced FileSave::ReplaceWhole(std::string_view bytes) {
  // Only a file of the user's own, with this one name and nothing a new file would lack; any
  // other is written in place, so its owner, names and attributes stay.
  if (info_.st_uid != ::geteuid() || info_.st_nlink != 1 || HasOwnAttributes(fd_)) {
    return Replaced::NotPossible;
  }
  // Where the open led, past any symbolic link.
  const std::string path = PathOf(fd_);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return Replaced::NotPossible;
  const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  const UniqueFd folder(OpenRetrying(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const auto stillThere = [&] {
    struct stat named {};
    return ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(named, info_);
  };
  if (folder.get() < 0 || !stillThere()) return Replaced::NotPossible;

  std::string temporary;
  int made = -1;
  for (int attempt = 0; made < 0 && attempt < 16; ++attempt) {
    temporary = TemporaryName(name);
    do {
      made = ::openat(folder.get(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (made < 0 && errno == EINTR);
    if (made < 0 && errno != EEXIST) break;
  }
  if (made < 0) {
    // A folder the user may not write: the file itself may still be writable.
    return errno == EACCES || errno == EPERM ? Replaced::NotPossible : Replaced::Failed;
  }
  const UniqueFd temporaryFile(made);
  const auto discard = [&] { ::unlinkat(folder.get(), temporary.c_str(), 0); };
  // The new file takes the old one's mode and group; where the group cannot be had (or the file
  // system gives new files another owner), replacing would change the file: write in place.
  struct stat madeInfo {};
  if (::fstat(made, &madeInfo) != 0 || madeInfo.st_uid != info_.st_uid ||
      (madeInfo.st_gid != info_.st_gid && ::fchown(made, static_cast<uid_t>(-1), info_.st_gid) != 0) ||
      ::fchmod(made, info_.st_mode & 07777) != 0) {
    discard();
    return Replaced::NotPossible;
  }
  if (!WriteAll(made, bytes) || ::fsync(made) != 0) {
    discard();
    return Replaced::Failed;
  }
  // Someone put another file under the name meanwhile: the file that was opened is the one to
  // write, as a plain open would have.
  if (!stillThere()) {
    discard();
    return Replaced::NotPossible;
  }
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    discard();
    return Replaced::Failed;
  }
  return Replaced::Done;
}

}  // namespace sys
