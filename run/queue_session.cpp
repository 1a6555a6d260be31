#include "run/queue_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "run/steady_clock.h"
#include "run/wall_clock.h"
#include "system/drive_answer.h"
#include "system/file_io.h"
#include "system/files_left.h"

namespace run {
namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// How long the destructor waits for a stopped session before leaving it to the process's end: a
// stop on a drive that answers takes a fraction of this.
constexpr std::chrono::milliseconds kDestructorWait{1000};

bool OrderValid(const QueueOrder& order) {
  const engine::QueueSettings& settings = order.settings;
  return !order.tests.empty() && engine::kQueueLoops.Holds(settings.loops) &&
         settings.loopNanoseconds > 0 && settings.pauseNanoseconds >= 0 &&
         std::all_of(order.tests.begin(), order.tests.end(), engine::IsValidQueueTest);
}

}  // namespace

struct QueueSession::Shared {
  // Set before the thread starts; read-only afterwards.
  QueueOrder order;
  engine::QueueFactory openQueue;
  sys::DiskClaim claim;  // held until the thread is done and the session let go
  std::string disk;
  std::string filePath;
  QueueSession::SteadyClock steadyMs;
  std::int64_t startedMs = 0;
  std::int64_t startedUnixMs = 0;
  // How many files left (system/files_left.h) the process had noted when the session started.
  std::size_t filesLeftBefore = 0;

  std::atomic<bool> stop{false};
  // Set by the thread as its last touch of what follows, read by the owner with acquire.
  std::atomic<bool> done{false};
  engine::QueueRunOutcome outcome;
  std::string failure;

  // The runner's latest progress and when it came (for the time spent in the current loop), and
  // the tests that have ended, for a session given up on before its outcome comes.
  mutable std::mutex mutex;
  engine::QueueProgress progress;
  std::int64_t progressMs = 0;
  std::vector<engine::QueueTestResult> testsDone;
  // The tests found the drive not answering: the thread may now wait on it for good, removing
  // the file.
  bool notAnswering = false;

  void Run() noexcept {
    try {
      outcome = engine::RunQueueTests(
          order.settings, order.tests, stop,
          [this](const engine::QueueProgress& now) {
            const std::int64_t ms = steadyMs();
            const std::lock_guard lock(mutex);
            if (now.phase == engine::QueueProgress::Phase::NotAnswering) {
              notAnswering = true;
              return;
            }
            progress = now;
            progressMs = ms;
          },
          [this](const engine::QueueTestResult& result) {
            const std::lock_guard lock(mutex);
            testsDone.push_back(result);
          },
          openQueue);
    } catch (const std::exception& error) {
      outcome = {};
      failure = error.what();
    } catch (...) {
      outcome = {};
      failure = "unknown";
    }
    done.store(true, std::memory_order_release);
  }

  bool Done() const { return done.load(std::memory_order_acquire); }
};

QueueSession::QueueSession(SteadyClock steadyMs, QueueSessionBounds bounds,
                           sys::Ticker* ticker)
    : steadyMs_(steadyMs ? std::move(steadyMs) : SteadyClockMs), bounds_(bounds), ticker_(ticker) {}

QueueSession::~QueueSession() {
  if (ticker_ != nullptr) ticker_->Stop();
  if (!current_) return;
  current_->stop.store(true);
  const auto until = std::chrono::steady_clock::now() + kDestructorWait;
  while (!current_->Done() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (current_->Done()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void QueueSession::AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

void QueueSession::AddProgressListener(ProgressListener listener) {
  progressListeners_.push_back(std::move(listener));
}

void QueueSession::AddStartListener(StartListener listener) {
  startListeners_.push_back(std::move(listener));
}

void QueueSession::AddTestListener(TestListener listener) {
  testListeners_.push_back(std::move(listener));
}

QueueStart QueueSession::Start(const QueueOrder& order, const std::vector<std::string>& busyDisks) {
  Look();
  if (current_) return QueueStart::AlreadyRunning;
  if (!OrderValid(order)) return QueueStart::BadOrder;
  const std::string disk = order.drive ? order.drive->DeviceKey() : std::string();
  sys::DiskClaim claim;
  if (!disk.empty()) {
    if (std::find(busyDisks.begin(), busyDisks.end(), disk) != busyDisks.end()) {
      return QueueStart::RowsOnDisk;
    }
    if (LeftBehindOn(disk)) return QueueStart::LeftBehindOnDisk;
    sys::DiskClaimHolder holder = sys::DiskClaimHolder::None;
    claim = sys::DiskClaim::Take(disk, sys::DiskClaimKind::Sole, &holder);
    if (!claim) {
      return holder == sys::DiskClaimHolder::Rows ? QueueStart::RowsOnDisk
                                                       : QueueStart::SessionOnDisk;
    }
  }
  auto shared = std::make_shared<Shared>();
  shared->order = order;
  shared->openQueue = openQueue_;
  shared->claim = std::move(claim);
  // Its file's blocks are freed on its disk's freeing thread, so rows started there after it wait
  // for them rather than timing them.
  shared->order.settings.freeingDisk = disk;
  shared->disk = disk;
  shared->filePath =
      (std::filesystem::path(order.settings.folder) / engine::kQueueFileName).string();
  shared->steadyMs = steadyMs_;
  shared->startedMs = steadyMs_();
  shared->startedUnixMs = WallClockMs();
  shared->filesLeftBefore = sys::FilesLeft().size();
  shared->progressMs = shared->startedMs;
  try {
    thread_ = std::thread([shared] { shared->Run(); });
  } catch (const std::system_error&) {
    return QueueStart::NoThread;
  }
  current_ = std::move(shared);
  stopAskedMs_.reset();
  testsTold_ = 0;
  if (ticker_ != nullptr) ticker_->Start(kTickPeriod, [this] { Tick(); });
  for (const StartListener& listener : startListeners_) listener();
  return QueueStart::Started;
}

void QueueSession::Stop() {
  if (!current_ || stopAskedMs_) return;
  current_->stop.store(true);
  stopAskedMs_ = steadyMs_();
}

bool QueueSession::Look() {
  std::erase_if(leftBehind_, [](const std::shared_ptr<Shared>& left) { return left->Done(); });
  if (!current_) return false;
  const bool done = current_->Done();
  TellTestsDone(*current_);
  const std::int64_t giveUpMs =
      bounds_.giveUpAfterStopMs > 0 ? bounds_.giveUpAfterStopMs : sys::DriveAnswerMs();
  const bool stopNotTaken = stopAskedMs_ && steadyMs_() - *stopAskedMs_ >= giveUpMs;
  bool notAnswering = false;
  {
    const std::lock_guard lock(current_->mutex);
    // The file is made and filled with plain writes, each of which waits on the drive: one that
    // takes the drive-answer limit means the drive does not answer.
    const bool fillWaits = current_->progress.phase == engine::QueueProgress::Phase::Filling &&
                           steadyMs_() - current_->progressMs >= giveUpMs;
    current_->notAnswering = current_->notAnswering || fillWaits;
    notAnswering = current_->notAnswering;
  }
  const bool givenUp = !done && (stopNotTaken || notAnswering);
  if (!done && !givenUp) return true;

  std::shared_ptr<Shared> ended = std::move(current_);
  current_.reset();
  stopAskedMs_.reset();
  QueueSessionEnd end;
  end.drive = ended->order.drive;
  end.settings = ended->order.settings;
  end.tests = ended->order.tests;
  end.filePath = ended->filePath;
  end.givenUp = givenUp;
  end.startedUnixMs = ended->startedUnixMs;
  end.endedUnixMs = WallClockMs();
  if (done) {
    thread_.join();
    end.outcome = std::move(ended->outcome);
    end.failure = std::move(ended->failure);
    // Its file's name went on its thread, before it was done: one that stayed is noted by now.
    for (const sys::FileLeft& left : sys::FilesLeft(ended->filesLeftBefore)) {
      if (left.path == end.filePath) end.fileLeftError = left.error;
    }
  } else {
    // It may wait on its drive for good: it ends with the process, which removes its file.
    thread_.detach();
    end.outcome.error = notAnswering ? engine::QueueRunError::DriveNotAnswering
                                     : engine::QueueRunError::Stopped;
    {
      const std::lock_guard lock(ended->mutex);
      end.outcome.tests = ended->testsDone;
    }
    leftBehind_.push_back(std::move(ended));
  }
  Tell(end);
  return false;
}

void QueueSession::Tick() {
  if (!Look()) {
    // Told, or given up on: nothing is left to look at until the next start (which an end
    // listener may have made already).
    if (ticker_ != nullptr && !current_) ticker_->Stop();
    return;
  }
  const QueueSessionProgress now = Progress();
  for (const ProgressListener& listener : progressListeners_) listener(now);
}

void QueueSession::TellTestsDone(const Shared& session) {
  std::vector<engine::QueueTestResult> ended;
  {
    const std::lock_guard lock(session.mutex);
    if (session.testsDone.size() <= testsTold_) return;
    ended.assign(session.testsDone.begin() + static_cast<std::ptrdiff_t>(testsTold_),
                 session.testsDone.end());
  }
  for (const engine::QueueTestResult& result : ended) {
    const QueueSessionTest test{testsTold_++, result, session.order.settings, session.filePath};
    for (const TestListener& listener : testListeners_) listener(test);
  }
}

void QueueSession::Tell(const QueueSessionEnd& end) {
  for (const Listener& listener : listeners_) listener(end);
}

bool QueueSession::Running() const { return current_ != nullptr; }

QueueSessionProgress QueueSession::Progress() const {
  QueueSessionProgress shown;
  if (!current_) return shown;
  const Shared& session = *current_;
  const engine::QueueSettings& settings = session.order.settings;
  engine::QueueProgress now;
  std::int64_t sinceMs = 0;
  {
    const std::lock_guard lock(session.mutex);
    now = session.progress;
    sinceMs = session.progressMs;
  }
  shown.running = true;
  shown.stopping = stopAskedMs_.has_value();
  shown.phase = now.phase;
  shown.test = now.test;
  shown.tests = session.order.tests.size();
  if (now.test < shown.tests) shown.current = session.order.tests[now.test];
  shown.loop = now.loop;
  shown.loops = settings.loops;
  shown.filledBytes = now.filledBytes;
  shown.fileBytes = settings.fileBytes;

  const std::int64_t nowMs = steadyMs_();
  const std::int64_t spent = std::max<std::int64_t>(0, nowMs - session.startedMs);
  const std::int64_t loopMs = settings.loopNanoseconds / kNsPerMs;
  const std::int64_t pauseMs = settings.pauseNanoseconds / kNsPerMs;
  const auto tests = static_cast<std::int64_t>(shown.tests);
  const auto test = static_cast<std::int64_t>(now.test);
  const std::int64_t inPhase = std::max<std::int64_t>(0, nowMs - sinceMs);
  std::optional<std::int64_t> left;
  switch (now.phase) {
    case engine::QueueProgress::Phase::Filling: {
      const std::int64_t measuring = tests * settings.loops * loopMs + (tests - 1) * pauseMs;
      // The fill's pace so far says how long the rest of it takes.
      if (now.filledBytes > 0) {
        const double rest = static_cast<double>(settings.fileBytes - now.filledBytes) /
                            static_cast<double>(now.filledBytes);
        left = measuring + static_cast<std::int64_t>(static_cast<double>(spent) * rest);
      }
      break;
    }
    case engine::QueueProgress::Phase::Measuring:
      left = (tests - test) * settings.loops * loopMs - now.loop * loopMs -
             std::min(inPhase, loopMs) + (tests - 1 - test) * pauseMs;
      break;
    case engine::QueueProgress::Phase::Pausing:
      left = (tests - test) * settings.loops * loopMs + (tests - 1 - test) * pauseMs +
             std::max<std::int64_t>(0, pauseMs - inPhase);
      break;
    case engine::QueueProgress::Phase::NotAnswering:
      break;  // never kept as the progress: the session is given up on
  }
  if (left) {
    shown.msLeft = std::max<std::int64_t>(0, *left);
    const std::int64_t whole = spent + *shown.msLeft;
    shown.percent = whole > 0 ? 100.0 * static_cast<double>(spent) / static_cast<double>(whole) : 0;
  }
  return shown;
}

std::string QueueSession::Disk() const { return current_ ? current_->disk : std::string(); }

bool QueueSession::LeftBehindOn(const std::string& disk) const {
  return std::any_of(
      leftBehind_.begin(), leftBehind_.end(),
      [&](const std::shared_ptr<Shared>& left) { return !left->Done() && left->disk == disk; });
}

std::vector<std::string> QueueSession::WorkFiles() const {
  std::vector<std::string> files;
  if (current_ && !current_->Done()) files.push_back(current_->filePath);
  for (const std::shared_ptr<Shared>& left : leftBehind_) {
    if (!left->Done()) files.push_back(left->filePath);
  }
  return files;
}

void QueueSession::AbandonWorkFiles() const {
  const std::vector<std::string> files = WorkFiles();
  if (files.empty()) return;
  std::vector<const char*> names;
  for (const std::string& file : files) names.push_back(file.c_str());
  sys::AbandonFilesForExit(names.data(), static_cast<int>(names.size()));
}

void QueueSession::EndProcessIfRunning() const {
  if (WorkFiles().empty()) return;
  AbandonWorkFiles();
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace run
