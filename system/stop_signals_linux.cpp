/*
 * Implements StopSignals with a thread that polls a signalfd for the taken signals and an eventfd
 * the destructor writes to. The first signal is stored for Received; a second removes the kept
 * files and ends the process. Object and thread share one Shared through a shared_ptr, so its
 * descriptors close only after both let go.
 */
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "system/file_io.h"
#include "system/stop_signals.h"

namespace sys {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

struct StopSignals::Shared {
  ~Shared() {
    if (signalFd >= 0) ::close(signalFd);
    if (stop >= 0) ::close(stop);
  }

  sigset_t taken{};
  sigset_t previousMask{};
  int signalFd = -1;
  int stop = -1;  // eventfd: the object goes
  std::atomic<int> received{0};
  std::mutex filesMutex;
  std::vector<std::string> files;

  // The next signal, 0 when the object goes first.
  int Next() const {
    for (;;) {
      pollfd fds[2] = {{signalFd, POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return 0;
      }
      // The stop eventfd is checked first, so the object's going wins even when a signal is ready
      // too.
      if ((fds[1].revents & POLLIN) != 0) return 0;
      signalfd_siginfo info{};
      // The signalfd is nonblocking; a failed or short read just polls again.
      if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        return static_cast<int>(info.ssi_signo);
      }
    }
  }

  void Run() {
    const int signal = Next();
    if (signal == 0) return;
    received.store(signal);
    // The exit status comes from the first signal: SIGINT then SIGTERM exits with 130.
    if (Next() == 0) return;
    // The second: the files go, whatever the program's own thread is doing, then the process.
    std::vector<const char*> names;
    std::vector<std::string> copy;
    {
      const std::lock_guard lock(filesMutex);
      // The list is copied under the lock so removal runs without holding it, and the c_str
      // pointers stay valid.
      copy = files;
    }
    for (const std::string& file : copy) names.push_back(file.c_str());
    AbandonFilesForExit(names.data(), static_cast<int>(names.size()));
    std::fflush(nullptr);
    ::_exit(StatusAfterSignal(signal));
  }
};

StopSignals::StopSignals() : shared_(std::make_shared<Shared>()) {
  Shared& shared = *shared_;
  sigemptyset(&shared.taken);
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    // An ignored signal stays out of the set, so it is neither blocked nor read and stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    sigaddset(&shared.taken, signal);
  }
  shared.stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  shared.signalFd = ::signalfd(-1, &shared.taken, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without them the signals keep their default action and end the process at once.
  if (shared.stop < 0 || shared.signalFd < 0) return;
  ::pthread_sigmask(SIG_BLOCK, &shared.taken, &shared.previousMask);
  try {
    thread_ = std::thread([shared = shared_] { shared->Run(); });
  } catch (const std::exception&) {
    ::pthread_sigmask(SIG_SETMASK, &shared.previousMask, nullptr);
  }
}

StopSignals::~StopSignals() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  // The eventfd write makes Next return 0 in either of its waits, so the join does not hang.
  [[maybe_unused]] const ssize_t ignored = ::write(shared_->stop, &one, sizeof one);
  thread_.join();
  ::pthread_sigmask(SIG_SETMASK, &shared_->previousMask, nullptr);
}

void StopSignals::KeepFilesToRemove(const std::vector<std::string>& files) {
  const std::lock_guard lock(shared_->filesMutex);
  shared_->files = files;
}

int StopSignals::Received() const { return shared_->received.load(); }

}  // namespace sys
