// A forked child that runs as a user no other process has, for tests of io_uring's charge of
// registered buffers against the memory-lock limit: the kernel counts that charge per user, so a
// user of its own sees only its own queues, whatever other tests run beside it, and has no
// CAP_IPC_LOCK to be spared the limit with.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

namespace testing_support {

// Exit statuses of the child that are not its body's.
inline constexpr int kNotBecomeUser = 120;  // not root, or the system refused
inline constexpr int kBodyThrew = 121;      // e.g. no temporary folder could be made

// Runs `body` (returning an exit status, 0-119) in a child process as a user of its own whose
// memory-lock limit is `lockBytes`; its exit status, or -1 when it did not exit.
template <typename Body>
int RunAsUserOfItsOwn(rlim_t lockBytes, Body body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Far above any account's id; the pid keeps two such children apart.
    const auto id = static_cast<uid_t>(1'900'000'000u + static_cast<unsigned>(::getpid()));
    const rlimit limit{lockBytes, lockBytes};
    if (::geteuid() != 0 || ::setrlimit(RLIMIT_MEMLOCK, &limit) != 0 ||
        ::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
        ::setresuid(id, id, id) != 0) {
      ::_exit(kNotBecomeUser);
    }
    int status = kBodyThrew;
    try {
      status = body();
    } catch (const std::exception&) {
    }
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps the io_uring rings of this process open, by a second descriptor of its own, until the
// process ends. The kernel then never tears such a ring down, and a charge its queue did not give
// back as it closed stays: a test sees the fault every time instead of when it wins a race with
// the teardown. Call it once while the rings to hold are open.
class RingsHeldOpen {
 public:
  void HoldAll() {
    namespace fs = std::filesystem;
    std::error_code error;
    std::set<int> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
      if (fs::read_symlink(entry.path(), error) == "anon_inode:[io_uring]") {
        found.insert(std::stoi(entry.path().filename().string()));
      }
    }
    // Its own descriptors stay open and keep their numbers; a ring's own descriptor closed since
    // may have passed its number on to a new ring.
    for (const int fd : found) {
      if (!held_.contains(fd)) {
        if (const int copy = ::dup(fd); copy >= 0) held_.insert(copy);
      }
    }
  }

 private:
  std::set<int> held_;
};

}  // namespace testing_support
