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
#include <cstdlib>
#include <exception>
#include <optional>

#include "support/temp_dir.h"

namespace testing_support {

// Exit statuses of the child that are not its body's.
inline constexpr int kNotBecomeUser = 120;  // not root, or the system refused
inline constexpr int kNoFolder = 121;       // no temporary folder could be made for it
inline constexpr int kBodyThrew = 122;      // a failure of the body, as any other

// Runs `body` (returning an exit status, 0-119) in a child process as a user of its own whose
// memory-lock limit is `lockBytes`, with TMPDIR a folder of that user's, made first and removed
// after; the child's exit status, or -1 when it did not exit (killed, or no child was made).
template <typename Body>
int RunAsUserOfItsOwn(rlim_t lockBytes, Body body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Far above any account's id; the pid keeps two such children apart.
    const auto id = static_cast<uid_t>(1'900'000'000u + static_cast<unsigned>(::getpid()));
    if (::geteuid() != 0) ::_exit(kNotBecomeUser);
    int status = kBodyThrew;
    {
      std::optional<TempDir> folder;
      try {
        folder.emplace();
      } catch (const std::exception&) {
        ::_exit(kNoFolder);
      }
      if (::chown(folder->str().c_str(), id, id) != 0 ||
          ::setenv("TMPDIR", folder->str().c_str(), 1) != 0) {
        ::_exit(kNoFolder);
      }
      const rlimit limit{lockBytes, lockBytes};
      if (::setrlimit(RLIMIT_MEMLOCK, &limit) != 0 || ::setgroups(0, nullptr) != 0 ||
          ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) {
        ::_exit(kNotBecomeUser);
      }
      try {
        status = body();
      } catch (const std::exception&) {
      }
    }  // the folder removed by its owner
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
