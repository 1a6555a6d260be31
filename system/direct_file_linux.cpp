#include "system/direct_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <utility>

#include "system/files_left.h"

namespace sys {
namespace {

// The logical block size sysfs gives for device major:minor; a partition has no queue folder of
// its own and takes its disk's.
std::int32_t LogicalBlockSize(dev_t device) {
  char base[96];
  std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", ::major(device), ::minor(device));
  for (const char* tail : {"/queue/logical_block_size", "/../queue/logical_block_size"}) {
    std::ifstream in(std::string(base) + tail);
    std::int32_t size = 0;
    if (in >> size && size >= 512 && (size & (size - 1)) == 0) return size;
  }
  return 512;
}

}  // namespace

DirectFile DirectFile::Create(const std::string& path, DirectFileError* error, int* errnoValue) {
  *error = DirectFileError::None;
  *errnoValue = 0;
  // Between the creation and the lock, another process may take the new file for a leftover and
  // remove it; the file is then made again, a few times at most.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    // Made without O_DIRECT first and switched after: a file system without unbuffered transfers
    // refuses the open only after creating the file, which would leave it behind.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      *errnoValue = errno;
      *error = errno == EEXIST ? DirectFileError::Exists : DirectFileError::Other;
      return {};
    }
    int locked;
    do {
      locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    const int lockError = locked == 0 ? 0 : errno;
    struct stat held {}, named {};
    const bool stillNamed = ::fstat(fd.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                            held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    // A file system without locks: no one can tell this file in use, as with the work files.
    const bool lockedOrCannot = lockError == 0 || lockError == ENOLCK || lockError == EOPNOTSUPP;
    if (stillNamed && !lockedOrCannot && lockError != EWOULDBLOCK) {
      // The lock failed for another reason: the new file is removed, never left behind.
      ::unlink(path.c_str());
      *errnoValue = lockError;
      *error = DirectFileError::Other;
      return {};
    }
    if (!stillNamed || !lockedOrCannot) {
      // Removed meanwhile, or being removed by whoever holds its lock: not ours to remove.
      if (attempt < kAttempts) continue;
      *errnoValue = lockError != 0 ? lockError : EEXIST;
      *error = DirectFileError::Exists;
      return {};
    }
    DirectFile file(std::move(fd), path);
    const FileIdentity identity{static_cast<std::uint64_t>(held.st_dev),
                                static_cast<std::uint64_t>(held.st_ino)};
    if (!HoldOwnFile(identity)) {
      // The process is ending: its exit sweep no longer looks for new files.
      *errnoValue = ECANCELED;
      *error = DirectFileError::Other;
      file.Remove();
      return {};
    }
    file.held_ = identity;
    const int flags = ::fcntl(file.fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd_.get(), F_SETFL, flags | O_DIRECT) != 0) {
      *errnoValue = errno;
      *error = errno == EINVAL ? DirectFileError::DirectIoRefused : DirectFileError::Other;
      file.Remove();
      return {};
    }
    return file;
  }
}

bool LocksRefusedAt(const std::string& path) {
  // Read-only and shared: where locks are byte ranges (NFS), a shared one needs no more.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_SH | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP);
}

DirectFile::DirectFile(DirectFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), held_(other.held_) {
  other.held_.reset();
}

DirectFile& DirectFile::operator=(DirectFile&& other) noexcept {
  if (this != &other) {
    Remove();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    held_ = other.held_;
    other.held_.reset();
  }
  return *this;
}

void DirectFile::Release() {
  if (held_) ReleaseOwnFile(*held_);
  held_.reset();
}

DirectFile::~DirectFile() { Remove(); }

void DirectFile::Remove() { RemoveName().reset(); }

UniqueFd DirectFile::RemoveName() {
  // Its name goes now (or is another file's already): nothing is left for the exit sweep.
  Release();
  if (!fd_.valid()) return UniqueFd();
  // Only while the name still leads to this very file: another file put under the name since
  // is not ours to remove.
  struct stat held {}, named {};
  if (::fstat(fd_.get(), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
      ::unlink(path_.c_str()) != 0) {
    NoteFileLeft({path_, path_, errno});
  }
  return std::move(fd_);
}

std::int64_t DirectFile::FreeBytes() const {
  struct statvfs volume {};
  if (::fstatvfs(fd_.get(), &volume) != 0) return -1;
  return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

std::int64_t DirectFile::TotalBytes() const {
  struct statvfs volume {};
  if (::fstatvfs(fd_.get(), &volume) != 0) return -1;
  return static_cast<std::int64_t>(volume.f_blocks) * static_cast<std::int64_t>(volume.f_frsize);
}

std::int32_t DirectFile::TransferAlignment() const {
  struct stat held {};
  if (::fstat(fd_.get(), &held) != 0) return 512;
  return LogicalBlockSize(held.st_dev);
}

int DirectFile::Write(std::int64_t offset, const std::byte* data, std::size_t size) const {
  while (size > 0) {
    const ssize_t done = ::pwrite(fd_.get(), data, size, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;
    data += done;
    offset += done;
    size -= static_cast<std::size_t>(done);
  }
  return 0;
}

int DirectFile::Allocate(std::int64_t offset, std::int64_t bytes) const {
  int done;
  do {
    done = ::fallocate(fd_.get(), 0, offset, bytes);
  } while (done != 0 && errno == EINTR);
  if (done == 0) return 0;
  // ENOSYS: a FUSE server without it, as some kernels pass it on.
  return errno == ENOSYS ? EOPNOTSUPP : errno;
}

}  // namespace sys
