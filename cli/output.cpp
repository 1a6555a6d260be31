#include "cli/output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cli {

Output::Output() : fd_(STDOUT_FILENO) {}

std::unique_ptr<Output> Output::ToFile(const std::string& path, int* error) {
  bool made = true;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  auto output = std::unique_ptr<Output>(new Output(fd, path, made));
  // A device or a pipe named (/dev/stderr, a FIFO) holds nothing to replace.
  struct stat info {};
  output->emptied_ = ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
  return output;
}

Output::~Output() { Finish(true); }

bool Output::Write(std::string_view text) {
  if (error_ != 0) return false;
  // The first result replaces what a file held before.
  if (!path_.empty() && !emptied_) {
    if (::ftruncate(fd_, 0) != 0) {
      error_ = errno;
      return false;
    }
    emptied_ = true;
  }
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    written_ = true;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Output::ReaderGone() {
  if (error_ == EPIPE) return true;
  if (error_ != 0) return false;
  // Only a pipe or a socket can lose its reader; a terminal's end is a hang-up, said by SIGHUP.
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    return false;
  }
  pollfd look{fd_, 0, 0};
  if (::poll(&look, 1, 0) != 1) return false;
  if ((look.revents & (POLLERR | POLLHUP)) == 0) return false;
  error_ = EPIPE;
  return true;
}

bool Output::Finish(bool done) {
  if (path_.empty() || finished_) return error_ == 0;
  finished_ = true;
  // Done with nothing to say: the file says so, empty.
  if (done && !emptied_ && ::ftruncate(fd_, 0) != 0 && error_ == 0) error_ = errno;
  if (::close(fd_) != 0 && errno != EINTR && error_ == 0) error_ = errno;
  if (!done && !written_ && made_) ::unlink(path_.c_str());
  return error_ == 0;
}

}  // namespace cli
