#include "run/sustained_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "run/steady_clock.h"
#include "run/wall_clock.h"
#include "system/drive_answer.h"
#include "system/file_io.h"
#include "system/files_left.h"

namespace run {
namespace {

constexpr std::chrono::milliseconds kDestructorWait{1000};

}  // namespace

struct SustainedSession::Shared {
  // Set before the thread starts; read-only afterwards.
  SustainedOrder order;
  engine::QueueFactory openQueue;
  sys::DiskClaim claim;  // held until the thread is done and the session let go
  std::string disk;
  std::string filePath;
  std::int64_t startedUnixMs = 0;
  std::size_t filesLeftBefore = 0;

  std::atomic<bool> stop{false};
  // Set by the thread as its last touch of what follows, read by the owner with acquire.
  std::atomic<bool> done{false};
  engine::SustainedOutcome outcome;
  std::string failure;

  // The writer's latest progress and the points so far, for the owner's looks and for a session
  // given up on before its outcome comes.
  mutable std::mutex mutex;
  engine::SustainedProgress progress;
  std::vector<engine::SustainedPoint> points;
  bool notAnswering = false;

  void Run() noexcept {
    try {
      LiveLevelJudge judge(LiveLevelJudge::Until::SteadyAfterFall, order.steady);
      const bool untilSteady = order.UntilSteady();
      outcome = engine::RunSustainedWrite(
          order.settings, stop,
          [this, &judge, untilSteady](const engine::SustainedPoint& point) {
            {
              const std::lock_guard lock(mutex);
              points.push_back(point);
            }
            // Only this thread changes the points: it reads them without the lock.
            return !untilSteady || !judge.Enough(points);
          },
          [this](const engine::SustainedProgress& now) {
            const std::lock_guard lock(mutex);
            if (now.phase == engine::SustainedProgress::Phase::NotAnswering) {
              notAnswering = true;
              return;
            }
            progress = now;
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

SustainedSession::SustainedSession(SteadyClock steadyMs, QueueSessionBounds bounds,
                                   sys::Ticker* ticker)
    : steadyMs_(steadyMs ? std::move(steadyMs) : SteadyClockMs), bounds_(bounds), ticker_(ticker) {}

SustainedSession::~SustainedSession() {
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

void SustainedSession::AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

void SustainedSession::AddProgressListener(ProgressListener listener) {
  progressListeners_.push_back(std::move(listener));
}

QueueStart SustainedSession::Start(const SustainedOrder& order,
                                   const std::vector<std::string>& busyDisks) {
  Look();
  if (current_) return QueueStart::AlreadyRunning;
  if (!engine::IsValidSustainedSettings(order.settings)) return QueueStart::BadOrder;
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
  // Its file's blocks are freed on its disk's freeing thread, so what starts there after it waits
  // for them rather than timing them.
  shared->order.settings.freeingDisk = disk;
  shared->disk = disk;
  shared->filePath =
      (std::filesystem::path(order.settings.folder) / order.settings.fileName).string();
  shared->startedUnixMs = WallClockMs();
  shared->filesLeftBefore = sys::FilesLeft().size();
  try {
    thread_ = std::thread([shared] { shared->Run(); });
  } catch (const std::system_error&) {
    return QueueStart::NoThread;
  }
  current_ = std::move(shared);
  stopAskedMs_.reset();
  if (ticker_ != nullptr) ticker_->Start(kTickPeriod, [this] { Tick(); });
  return QueueStart::Started;
}

void SustainedSession::Stop() {
  if (!current_ || stopAskedMs_) return;
  current_->stop.store(true);
  stopAskedMs_ = steadyMs_();
}

bool SustainedSession::Look() {
  std::erase_if(leftBehind_, [](const std::shared_ptr<Shared>& left) { return left->Done(); });
  if (!current_) return false;
  const bool done = current_->Done();
  const std::int64_t giveUpMs =
      bounds_.giveUpAfterStopMs > 0 ? bounds_.giveUpAfterStopMs : sys::DriveAnswerMs();
  const bool stopNotTaken = stopAskedMs_ && steadyMs_() - *stopAskedMs_ >= giveUpMs;
  bool notAnswering = false;
  {
    const std::lock_guard lock(current_->mutex);
    notAnswering = current_->notAnswering;
  }
  const bool givenUp = !done && (stopNotTaken || notAnswering);
  if (!done && !givenUp) return true;

  std::shared_ptr<Shared> ended = std::move(current_);
  current_.reset();
  stopAskedMs_.reset();
  SustainedSessionEnd end;
  end.drive = ended->order.drive;
  end.settings = ended->order.settings;
  end.filePath = ended->filePath;
  end.givenUp = givenUp;
  if (ended->order.UntilSteady()) end.steady = ended->order.steady;
  end.startedUnixMs = ended->startedUnixMs;
  end.endedUnixMs = WallClockMs();
  if (done) {
    thread_.join();
    end.outcome = std::move(ended->outcome);
    end.failure = std::move(ended->failure);
    for (const sys::FileLeft& left : sys::FilesLeft(ended->filesLeftBefore)) {
      if (left.path == end.filePath) end.fileLeftError = left.error;
    }
  } else {
    // It may wait on its drive for good: it ends with the process, which removes its file.
    thread_.detach();
    end.outcome.error =
        notAnswering ? engine::QueueRunError::DriveNotAnswering : engine::QueueRunError::Stopped;
    {
      const std::lock_guard lock(ended->mutex);
      end.outcome.points = ended->points;
      end.outcome.capBytes = ended->progress.capBytes;
    }
    leftBehind_.push_back(std::move(ended));
  }
  end.levels = FindSustainedLevels(end.outcome.points);
  for (const Listener& listener : listeners_) listener(end);
  return false;
}

void SustainedSession::Tick() {
  if (!Look()) {
    if (ticker_ != nullptr && !current_) ticker_->Stop();
    return;
  }
  const SustainedSessionProgress now = Progress();
  for (const ProgressListener& listener : progressListeners_) listener(now);
}

SustainedSessionProgress SustainedSession::Progress() const {
  SustainedSessionProgress shown;
  if (!current_) return shown;
  const Shared& session = *current_;
  engine::SustainedProgress now;
  engine::SustainedPoint recentFrom, last;
  bool havePoint = false;
  {
    const std::lock_guard lock(session.mutex);
    now = session.progress;
    if (!session.points.empty()) {
      havePoint = true;
      last = session.points.back();
      const std::size_t back = std::max<std::size_t>(1, session.points.size() / 10);
      if (session.points.size() > back)
        recentFrom = session.points[session.points.size() - 1 - back];
    }
  }
  shown.running = true;
  shown.stopping = stopAskedMs_.has_value();
  shown.phase = now.phase;
  shown.bytes = now.bytes;
  shown.capBytes = now.capBytes;
  shown.nanoseconds = now.nanoseconds;
  if (!havePoint || last.nanoseconds <= recentFrom.nanoseconds) return shown;
  shown.recentBytesPerSecond = static_cast<double>(last.bytes - recentFrom.bytes) * 1e9 /
                               static_cast<double>(last.nanoseconds - recentFrom.nanoseconds);
  if (!(shown.recentBytesPerSecond > 0)) return shown;
  double leftSeconds = static_cast<double>(std::max<std::int64_t>(0, now.capBytes - now.bytes)) /
                       shown.recentBytesPerSecond;
  if (const auto& limit = session.order.settings.limit.nanoseconds) {
    leftSeconds =
        std::min(leftSeconds,
                 static_cast<double>(std::max<std::int64_t>(0, *limit - now.nanoseconds)) / 1e9);
  }
  shown.msLeft = static_cast<std::int64_t>(leftSeconds * 1000);
  const double spent = static_cast<double>(now.nanoseconds) / 1e9;
  shown.percent = spent + leftSeconds > 0 ? 100.0 * spent / (spent + leftSeconds) : 0;
  return shown;
}

std::vector<engine::SustainedPoint> SustainedSession::Points() const {
  if (!current_) return {};
  const std::lock_guard lock(current_->mutex);
  return current_->points;
}

std::string SustainedSession::Disk() const { return current_ ? current_->disk : std::string(); }

bool SustainedSession::LeftBehindOn(const std::string& disk) const {
  return std::any_of(
      leftBehind_.begin(), leftBehind_.end(),
      [&](const std::shared_ptr<Shared>& left) { return !left->Done() && left->disk == disk; });
}

std::vector<std::string> SustainedSession::WorkFiles() const {
  std::vector<std::string> files;
  if (current_ && !current_->Done()) files.push_back(current_->filePath);
  for (const std::shared_ptr<Shared>& left : leftBehind_) {
    if (!left->Done()) files.push_back(left->filePath);
  }
  return files;
}

void SustainedSession::AbandonWorkFiles() const {
  const std::vector<std::string> files = WorkFiles();
  if (files.empty()) return;
  std::vector<const char*> names;
  for (const std::string& file : files) names.push_back(file.c_str());
  sys::AbandonFilesForExit(names.data(), static_cast<int>(names.size()));
}

void SustainedSession::EndProcessIfRunning() const {
  if (WorkFiles().empty()) return;
  AbandonWorkFiles();
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace run
