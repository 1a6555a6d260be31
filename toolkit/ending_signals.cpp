#include "toolkit/ending_signals.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::atomic<int> g_signalPipe{-1};  // write end, read by the handler
static_assert(std::atomic<int>::is_always_lock_free, "the handler must not take a lock");

extern "C" void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  const int fd = g_signalPipe.load();
  // A full pipe already holds a signal for the loop; a lost repeat changes nothing.
  if (fd >= 0 && ::write(fd, &number, 1) < 0) {
  }
  errno = savedErrno;
}

}  // namespace

EndingSignals::EndingSignals(std::function<void()> end) : end_(std::move(end)) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;  // no pipe: the signals keep their default action and end the process at once
  }
  g_signalPipe.store(pipe_[1]);
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &EndingSignals::ReadSignals);

  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: the workers' transfers are not to fail with EINTR because of it.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    if (::sigaction(signal, &action, nullptr) == 0) caught_.push_back(signal);
  }
}

EndingSignals::~EndingSignals() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (const int signal : caught_) ::sigaction(signal, &byDefault, nullptr);
  notifier_.reset();
  g_signalPipe.store(-1);
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (pipe_[1] >= 0) ::close(pipe_[1]);
}

void EndingSignals::ReadSignals() {
  unsigned char number = 0;
  bool arrived = false;
  while (::read(pipe_[0], &number, 1) == 1) {
    if (received_ == 0) received_ = number;
    arrived = true;
  }
  // Only the first ends the program; later ones find it ending already.
  if (arrived && end_) {
    const std::function<void()> end = std::exchange(end_, nullptr);
    end();
  }
}

void EndingSignals::RaiseIfReceived() const {
  if (received_ == 0) return;
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  std::fflush(nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(received_, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, received_);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(received_);
  std::_Exit(128 + received_);  // not reached: the default action of each ends the process
}

}  // namespace platform
