#include "system/disk_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sys {
namespace {

// A folder only this user may enter, made where missing; false where it is anything else.
bool OwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Where the claims' files lie; empty where no folder of the user's own can be had.
std::string ClaimFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string base = runtime != nullptr && runtime[0] == '/'
                               ? std::string(runtime) + "/korvalo"
                               : "/tmp/korvalo-" + std::to_string(::geteuid());
  return OwnFolder(base) ? base : std::string();
}

// The disk's key as a file name: letters, digits, '.', '-' and '_' as they are, the rest as %XX.
std::string FileNameOf(const std::string& disk) {
  std::string name = "disk-";
  for (const char c : disk) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.') {
      name += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      name += escaped;
    }
  }
  return name + ".lock";
}

// 0, or the errno of a refused lock.
int Lock(int fd, int kind) {
  int locked;
  do {
    locked = ::flock(fd, kind | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

}  // namespace

DiskClaim DiskClaim::Take(const std::string& disk, DiskClaimKind kind, DiskClaimHolder* holder) {
  *holder = DiskClaimHolder::None;
  const std::string folder = ClaimFolder();
  if (folder.empty()) return DiskClaim(UniqueFd(), true);
  const std::string path = folder + "/" + FileNameOf(disk);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return DiskClaim(UniqueFd(), true);
  const int refused = Lock(fd.get(), kind == DiskClaimKind::Sole ? LOCK_EX : LOCK_SH);
  if (refused == 0) return DiskClaim(std::move(fd), true);
  if (refused != EWOULDBLOCK) return DiskClaim(UniqueFd(), true);
  // Refused: a shared claim only by a sole one; a sole one by either, told apart by whether a
  // shared lock can be had beside the holders.
  if (kind == DiskClaimKind::Shared) {
    *holder = DiskClaimHolder::Session;
  } else {
    const UniqueFd probe(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    *holder = probe.valid() && Lock(probe.get(), LOCK_SH) == 0 ? DiskClaimHolder::Rows
                                                               : DiskClaimHolder::Session;
  }
  return {};
}

}  // namespace sys
