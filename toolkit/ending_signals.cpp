#include "toolkit/ending_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "system/file_io.h"

namespace toolkit {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// After an ending signal the GUI thread has this long to remove the work files itself (an event
// loop that runs does it within milliseconds); once it has, the process has until kLast after the
// signal to end before the signal thread ends it (the GUI thread's own end, the history's last
// records written, fits in that time less kEndingMargin). The signal thread's own removal waits
// about half a second at most (AbandonFilesForExit), so the program ends within a second either
// way.
constexpr auto kMoment = std::chrono::milliseconds(150);
constexpr auto kLast = std::chrono::milliseconds(500);
// What the GUI thread keeps of its time before kLast for ending the process itself.
constexpr auto kEndingMargin = std::chrono::milliseconds(100);

// Room for the files to remove: the rows' workers and any left behind before them.
constexpr int kMaxFiles = 16;
constexpr std::size_t kMaxPath = 4096;

std::atomic<int> g_handlerPipe{-1};  // write end, for the handler
static_assert(std::atomic<int>::is_always_lock_free, "the handler must not take a lock");

// Runs only where some thread has the signal unblocked after all; it hands the signal on.
extern "C" void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  const int fd = g_handlerPipe.load();
  // A full pipe already holds a signal; a lost repeat changes nothing.
  if (fd >= 0 && ::write(fd, &number, 1) < 0) {
  }
  errno = savedErrno;
}

// Ends the process as `signal` ends it by default, without a core file. Only calls that are safe
// whatever the other threads hold.
[[noreturn]] void EndProcessBy(int signal) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action of each ends the process
}

void CloseIfOpen(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

struct EndingSignals::Shared {
  ~Shared() {
    for (const int fd : {signalFd, handlerPipe[0], handlerPipe[1], stop, toGui, guiDone}) {
      CloseIfOpen(fd);
    }
  }

  sigset_t taken{};         // the signals blocked and taken by the signal thread
  sigset_t previousMask{};  // the calling thread's mask before
  int signalFd = -1;
  int handlerPipe[2] = {-1, -1};
  int stop = -1;     // eventfd: the object goes
  int toGui = -1;    // eventfd: read by the event loop
  int guiDone = -1;  // eventfd: the GUI thread has ended its part (the files removed)
  std::atomic<int> received{0};
  // When the first signal came, on the steady clock, in its own ticks; set before `received`.
  std::atomic<std::chrono::steady_clock::rep> receivedAt{0};

  std::mutex lastWordsMutex;  // the GUI thread sets them, either thread says them
  std::function<void()> lastWords;

  std::mutex filesMutex;  // the GUI thread copies in, the signal thread copies out
  int fileCount = 0;
  char files[kMaxFiles][kMaxPath] = {};
  // The signal thread's copy, and the names as AbandonFilesForExit takes them.
  char sweep[kMaxFiles][kMaxPath] = {};
  const char* sweepNames[kMaxFiles] = {};

  // The next ending signal, 0 for none.
  int TakeSignal(const pollfd* ready) const {
    if ((ready[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        return static_cast<int>(info.ssi_signo);
      }
    }
    if ((ready[1].revents & POLLIN) != 0) {
      unsigned char number = 0;
      if (::read(handlerPipe[0], &number, 1) == 1) return number;
    }
    return 0;
  }

  enum class Wait { Stop, Signal, GuiDone, Time };
  Wait WaitUntil(std::chrono::steady_clock::time_point deadline, bool watchGui) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wait::Time;
      pollfd fds[4] = {{signalFd, POLLIN, 0},
                       {handlerPipe[0], POLLIN, 0},
                       {stop, POLLIN, 0},
                       {guiDone, POLLIN, 0}};
      const int ready = ::poll(fds, watchGui ? 4 : 3, static_cast<int>(left.count()) + 1);
      if (ready < 0 && errno != EINTR) return Wait::Time;
      if (ready <= 0) continue;
      if ((fds[2].revents & POLLIN) != 0) return Wait::Stop;
      if (TakeSignal(fds) != 0) return Wait::Signal;
      if (watchGui && (fds[3].revents & POLLIN) != 0) return Wait::GuiDone;
    }
  }

  // Removes the kept files as the program's end would; in about half a second at most.
  void SweepKeptFiles() {
    int count = 0;
    {
      const std::lock_guard lock(filesMutex);
      count = fileCount;
      for (int i = 0; i < count; ++i) {
        std::memcpy(sweep[i], files[i], kMaxPath);
        sweepNames[i] = sweep[i];
      }
    }
    // Also with none: work files of ended workers may still wait for their removal.
    sys::AbandonFilesForExit(sweepNames, count);
  }

  // Says the last words, then ends the process as `signal` does. Should the other thread be
  // saying them already, it is left to: the words are said once, and waiting on it could keep the
  // process from ending.
  [[noreturn]] void End(int signal) {
    std::unique_lock lock(lastWordsMutex, std::try_to_lock);
    if (lock.owns_lock() && lastWords) lastWords();
    EndProcessBy(signal);
  }

  void Run() {
    int signal = 0;
    while (signal == 0) {
      pollfd fds[3] = {{signalFd, POLLIN, 0}, {handlerPipe[0], POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((fds[2].revents & POLLIN) != 0) return;
      signal = TakeSignal(fds);
    }
    const auto start = std::chrono::steady_clock::now();
    receivedAt.store(start.time_since_epoch().count());
    received.store(signal);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(toGui, &one, sizeof one);

    switch (WaitUntil(start + kMoment, true)) {
      case Wait::Stop:
        return;
      case Wait::GuiDone:
        // The GUI thread has removed the files; the process ends there, unless it sticks after.
        if (WaitUntil(start + kLast, false) == Wait::Stop) return;
        End(signal);
      case Wait::Signal:
      case Wait::Time:
        SweepKeptFiles();
        End(signal);
    }
  }
};

EndingSignals::EndingSignals() : shared_(std::make_shared<Shared>()) {
  Shared& shared = *shared_;
  sigemptyset(&shared.taken);
  if (::pipe2(shared.handlerPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    shared.handlerPipe[0] = shared.handlerPipe[1] = -1;
    return;  // the signals keep their default action and end the process at once
  }
  g_handlerPipe.store(shared.handlerPipe[1]);
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a thread's calls are not to fail with EINTR because of it. SA_RESETHAND: a
    // second one ends the process at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    if (::sigaction(signal, &action, nullptr) != 0) continue;
    caught_.push_back(signal);
    sigaddset(&shared.taken, signal);
  }

  shared.toGui = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  shared.guiDone = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  shared.stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  shared.signalFd = ::signalfd(-1, &shared.taken, SFD_CLOEXEC | SFD_NONBLOCK);
  if (shared.toGui < 0 || shared.guiDone < 0 || shared.stop < 0 || shared.signalFd < 0) return;
  ::pthread_sigmask(SIG_BLOCK, &shared.taken, &shared.previousMask);
  try {
    thread_ = std::thread([shared = shared_] { shared->Run(); });
  } catch (const std::exception&) {
    // No thread to be had: the handler's pipe goes to the event loop, as the only way in.
    ::pthread_sigmask(SIG_SETMASK, &shared.previousMask, nullptr);
  }
}

EndingSignals::~EndingSignals() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(shared_->stop, &one, sizeof one);
    thread_.join();
    ::pthread_sigmask(SIG_SETMASK, &shared_->previousMask, nullptr);
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (const int signal : caught_) ::sigaction(signal, &byDefault, nullptr);
  g_handlerPipe.store(-1);
}

void EndingSignals::Watch(std::function<void()> end) {
  end_ = std::move(end);
  const int fd = thread_.joinable() ? shared_->toGui : shared_->handlerPipe[0];
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { ReadSignals(); });
}

void EndingSignals::KeepFilesToRemove(const std::vector<std::string>& files) {
  const std::lock_guard lock(shared_->filesMutex);
  int count = 0;
  for (const std::string& file : files) {
    if (count == kMaxFiles) break;
    if (file.size() >= kMaxPath) continue;
    std::memcpy(shared_->files[count], file.c_str(), file.size() + 1);
    ++count;
  }
  shared_->fileCount = count;
}

void EndingSignals::SetLastWords(std::function<void()> lastWords) {
  const std::lock_guard lock(shared_->lastWordsMutex);
  shared_->lastWords = std::move(lastWords);
}

int EndingSignals::Received() const { return shared_->received.load(); }

std::chrono::milliseconds EndingSignals::TimeLeft() const {
  if (Received() == 0) return std::chrono::milliseconds::max();
  const std::chrono::steady_clock::time_point received{
      std::chrono::steady_clock::duration(shared_->receivedAt.load())};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      received + kLast - kEndingMargin - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

void EndingSignals::ReadSignals() {
  bool arrived = false;
  if (thread_.joinable()) {
    std::uint64_t count = 0;
    arrived = ::read(shared_->toGui, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
  } else {
    unsigned char number = 0;
    while (::read(shared_->handlerPipe[0], &number, 1) == 1) {
      int none = 0;
      if (shared_->received.load() == 0) {
        shared_->receivedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
      }
      shared_->received.compare_exchange_strong(none, number);
      arrived = true;
    }
  }
  // Only the first ends the program; later ones find it ending already.
  if (arrived && end_) {
    const std::function<void()> end = std::exchange(end_, nullptr);
    end();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(shared_->guiDone, &one, sizeof one);
  }
}

void EndingSignals::RaiseIfReceived() const {
  const int signal = Received();
  if (signal == 0) return;
  std::fflush(nullptr);
  shared_->End(signal);
}

}  // namespace toolkit
