/*
 * Runs one sustained write on a worker thread and lets the owning thread follow it and end it.
 * Start claims the disk, fills a Shared record and gives the thread a shared_ptr to it. The
 * thread's Run does the fill, then an optional rest and second write, and finally stores done with
 * release ordering. Look, called by Tick or directly, reads done with acquire, builds a
 * SustainedSessionEnd and calls the listeners. A session given up on is detached and kept in
 * leftBehind_ until its thread finishes. Progress and the point series cross threads only under
 * Shared::mutex.
 */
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
#include "system/block_freeing.h"
#include "system/drive_answer.h"
#include "system/file_io.h"
#include "system/files_left.h"

namespace run {
namespace {

// How long the destructor polls, every 5 ms, for the thread to finish after asking it to stop,
// before it detaches it.
constexpr std::chrono::milliseconds kDestructorWait{1000};

}  // namespace

// Held through shared_ptr by both the session and its thread, so a detached thread keeps it alive
// after the session drops it. The thread writes outcome, failure and recovery, and the owner reads
// them only after it sees done; the fields below mutex are guarded by it.
struct SustainedSession::Shared {
  // Set before the thread starts; read-only afterwards.
  SustainedOrder order;
  engine::QueueFactory openQueue;
  sys::DiskClaim claim;  // held until the thread is done and the session let go
  std::string disk;
  std::string filePath;
  std::int64_t startedUnixMs = 0;
  // The size of sys::FilesLeft() at start; at the end it is passed back to FilesLeft, whose
  // entries are searched for this session's file.
  std::size_t filesLeftBefore = 0;

  std::atomic<bool> stop{false};
  // Set by the thread as its last touch of what follows, read by the owner with acquire.
  std::atomic<bool> done{false};
  engine::SustainedOutcome outcome;
  // What the thread caught; whenever it is set, outcome is emptied and recovery reset.
  std::string failure;

  // The writer's latest progress and the points so far, for the owner's looks and for a session
  // given up on before its outcome comes.
  std::optional<SustainedRecovery> recovery;  // the thread's until done

  mutable std::mutex mutex;
  engine::SustainedProgress progress;
  std::vector<engine::SustainedPoint> points;          // the fill's
  std::vector<engine::SustainedPoint> recoveryPoints;  // the second write's
  SustainedSessionProgress::Stage stage = SustainedSessionProgress::Stage::Filling;
  std::int64_t restEndsMs = 0;      // on the steady clock, while resting
  engine::SustainedOutcome filled;  // the fill's outcome, once the recovery begins
  // Set when the writer reports the NotAnswering phase; Look then gives up on the session without
  // waiting for done, and the last real progress stays shown.
  bool notAnswering = false;

  // Every exception from Fill or Recover is caught here, so none escapes the thread. done is
  // stored last, with release ordering, so an owner that sees it also sees outcome, recovery and
  // failure complete.
  void Run() noexcept {
    try {
      Fill();
      Recover();
    } catch (const std::exception& error) {
      outcome = {};
      recovery.reset();
      failure = error.what();
    } catch (...) {
      outcome = {};
      recovery.reset();
      failure = "unknown";
    }
    done.store(true, std::memory_order_release);
  }

  // Writes `settings` until its limits, or until `until` says the series has seen enough, its
  // points kept in `series` as they come.
  engine::SustainedOutcome Write(const engine::SustainedSettings& settings,
                                 std::optional<LiveLevelJudge> until,
                                 std::vector<engine::SustainedPoint>& series) {
    // The point callback appends each point under the lock and returns false once the judge says
    // the series has seen enough; with no judge it always returns true, and the write ends at its
    // limits.
    return engine::RunSustainedWrite(
        settings, stop,
        [this, &until, &series](const engine::SustainedPoint& point) {
          {
            const std::lock_guard lock(mutex);
            series.push_back(point);
          }
          // Only this thread changes the points: it reads them without the lock.
          return !until || !until->Enough(series);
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
  }

  void Fill() {
    std::optional<LiveLevelJudge> until;
    // Only a write with no size, share or time limit gets a judge, which ends it once the steady
    // rule holds after a fall.
    if (order.UntilSteady()) until.emplace(LiveLevelJudge::Until::SteadyAfterFall, order.steady);
    outcome = Write(order.settings, until, points);
  }

  // After a fill that fell and ended by a limit: its blocks freed, a rest, the second write.
  void Recover() {
    // No recovery unless one was ordered, the fill ended without error and no stop was asked; a
    // fill that never fell also skips it, leaving recovery empty.
    if (!order.recovery || outcome.error != engine::QueueRunError::None || stop.load()) return;
    const std::optional<std::int64_t> fall = LevelsOf(outcome).FirstFallBytes();
    if (!fall) return;
    recovery.emplace();
    recovery->restMs = order.recovery->restMs;
    recovery->firstFastBytes = *fall;
    // The fill's blocks are freed before the rest is timed.
    if (!order.settings.freeingDisk.empty()) {
      // Waits, for at most the drive-answer limit, for the fill's freed blocks on this disk, so
      // the freeing is not timed within the rest or the second write.
      sys::WaitForFreedBlocks(order.settings.freeingDisk,
                              std::chrono::milliseconds(sys::DriveAnswerMs()));
    }
    // A stop during the rest leaves the second write's outcome as Stopped, with no points.
    if (!Rest(order.recovery->restMs)) {
      recovery->outcome.error = engine::QueueRunError::Stopped;
      return;
    }
    engine::SustainedSettings settings = order.settings;
    const std::int64_t block = settings.blockSize;
    // The cap is 1.5 times the first fall, rounded up to whole blocks and at least one block: a
    // fall at 10,000,000 bytes with 1,048,576-byte blocks gives 15,000,000, which rounds up to 15
    // blocks, 15,728,640 bytes.
    const auto cap = static_cast<std::int64_t>(kRecoveryCapShare * static_cast<double>(*fall));
    settings.limit.bytes = std::max(block, (cap + block - 1) / block * block);
    // The share-of-free cap is kept or set to the default and any time limit is dropped, so the
    // second write ends at its first fall or at a space cap.
    settings.limit.shareOfFree = settings.limit.shareOfFree.value_or(engine::kDefaultShareOfFree);
    settings.limit.nanoseconds.reset();
    {
      // The stage and the cleared progress change together under the lock, so Progress never shows
      // the fill's figures as the recovery's.
      const std::lock_guard lock(mutex);
      stage = SustainedSessionProgress::Stage::Recovering;
      progress = {};
    }
    recovery->outcome =
        Write(settings, LiveLevelJudge(LiveLevelJudge::Until::FirstFall), recoveryPoints);
    recovery->levels = LevelsOf(recovery->outcome);
  }

  // Rests for `ms`, looking at the stop flag every tenth of a second; false when stopped.
  bool Rest(std::int64_t ms) {
    // Uses the process steady clock rather than the injected steadyMs_, the same clock Progress
    // compares restEndsMs against.
    const std::int64_t ends = SteadyClockMs() + ms;
    {
      const std::lock_guard lock(mutex);
      stage = SustainedSessionProgress::Stage::Resting;
      restEndsMs = ends;
      // The fill's outcome is copied for the owner here, so a session given up on during the rest
      // or the second write can still report the fill.
      filled = outcome;
    }
    while (!stop.load()) {
      const std::int64_t left = ends - SteadyClockMs();
      if (left <= 0) return true;
      // Sleeps at most 100 ms at a time, so a stop is noticed within a tenth of a second.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(left, 100)));
    }
    return false;
  }

  bool Done() const { return done.load(std::memory_order_acquire); }
};

SustainedSession::SustainedSession(SteadyClock steadyMs, QueueSessionBounds bounds,
                                   sys::Ticker* ticker)
    : steadyMs_(steadyMs ? std::move(steadyMs) : SteadyClockMs), bounds_(bounds), ticker_(ticker) {}

SustainedSession::~SustainedSession() {
  // The ticker is stopped first. The thread is joined only if it finishes within kDestructorWait,
  // otherwise it is detached and keeps Shared alive through its own shared_ptr.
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
  // Look runs first, so a session that has just ended is reported and cleared before the
  // AlreadyRunning check, and finished left-behind sessions no longer block their disk.
  Look();
  if (current_) return QueueStart::AlreadyRunning;
  if (!engine::IsValidSustainedSettings(order.settings)) return QueueStart::BadOrder;
  // Without a drive the disk is empty, and no busy check, left-behind check or claim is made.
  const std::string disk = order.drive ? order.drive->DeviceKey() : std::string();
  sys::DiskClaim claim;
  if (!disk.empty()) {
    if (std::find(busyDisks.begin(), busyDisks.end(), disk) != busyDisks.end()) {
      return QueueStart::RowsOnDisk;
    }
    if (LeftBehindOn(disk)) return QueueStart::LeftBehindOnDisk;
    sys::DiskClaimHolder holder = sys::DiskClaimHolder::None;
    // Takes the disk for this session alone; on failure, holder tells whether rows or another
    // session has it.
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
    // The lambda captures a copy of the shared_ptr. std::thread throws system_error when no thread
    // can be made, and current_ then stays empty.
    thread_ = std::thread([shared] { shared->Run(); });
  } catch (const std::system_error&) {
    return QueueStart::NoThread;
  }
  // current_ is set only once the thread exists, so a failed start leaves the session idle.
  current_ = std::move(shared);
  stopAskedMs_.reset();
  if (ticker_ != nullptr) ticker_->Start(kTickPeriod, [this] { Tick(); });
  return QueueStart::Started;
}

void SustainedSession::Stop() {
  // A repeated Stop keeps the first request's time, so the give-up delay counts from it.
  if (!current_ || stopAskedMs_) return;
  current_->stop.store(true);
  stopAskedMs_ = steadyMs_();
}

bool SustainedSession::Look() {
  // Drops left-behind sessions whose threads have since finished, so their disks and files stop
  // counting.
  std::erase_if(leftBehind_, [](const std::shared_ptr<Shared>& left) { return left->Done(); });
  if (!current_) return false;
  const bool done = current_->Done();
  const std::int64_t giveUpMs =
      bounds_.giveUpAfterStopMs > 0 ? bounds_.giveUpAfterStopMs : sys::DriveAnswerMs();
  // With a stop asked at 10,000 ms and a 30,000 ms limit, a thread still running at 40,000 ms is
  // given up on.
  const bool stopNotTaken = stopAskedMs_ && steadyMs_() - *stopAskedMs_ >= giveUpMs;
  bool notAnswering = false;
  {
    const std::lock_guard lock(current_->mutex);
    notAnswering = current_->notAnswering;
  }
  // A finished thread wins over a give-up, so a session that ends just in time reports its real
  // outcome.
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
  end.trial = ended->order.trial;
  if (ended->order.UntilSteady()) end.steady = ended->order.steady;
  end.startedUnixMs = ended->startedUnixMs;
  end.endedUnixMs = WallClockMs();
  if (done) {
    thread_.join();
    end.outcome = std::move(ended->outcome);
    end.recovery = std::move(ended->recovery);
    end.failure = std::move(ended->failure);
    // If this file is among the files listed, its removal error is reported.
    for (const sys::FileLeft& left : sys::FilesLeft(ended->filesLeftBefore)) {
      if (left.path == end.filePath) end.fileLeftError = left.error;
    }
  } else {
    // It may wait on its drive for good: it ends with the process, which removes its file.
    thread_.detach();
    // A session given up on counts as Stopped unless the writer had reported the drive not
    // answering.
    end.outcome.error =
        notAnswering ? engine::QueueRunError::DriveNotAnswering : engine::QueueRunError::Stopped;
    const engine::QueueRunError error = end.outcome.error;
    {
      const std::lock_guard lock(ended->mutex);
      // Copied under the lock, since the detached thread may still be appending.
      end.outcome.points = ended->points;
      end.outcome.capBytes = ended->progress.capBytes;
      if (ended->stage != SustainedSessionProgress::Stage::Filling) {
        // The fill had ended by its limit; the rest or the second write is what was given up on.
        end.outcome = ended->filled;
        SustainedRecovery recovery;
        recovery.restMs = ended->order.recovery ? ended->order.recovery->restMs : 0;
        recovery.firstFastBytes = LevelsOf(ended->filled).FirstFallBytes().value_or(0);
        recovery.outcome.error = error;
        recovery.outcome.points = ended->recoveryPoints;
        recovery.levels = FindSustainedLevels(recovery.outcome.points);
        end.recovery = std::move(recovery);
      }
    }
    // Kept until its thread finishes, so LeftBehindOn refuses its disk and WorkFiles still lists
    // its file.
    leftBehind_.push_back(std::move(ended));
  }
  end.levels = LevelsOf(end.outcome);
  // current_ and thread_ are already released here, so a listener may Start the next session.
  for (const Listener& listener : listeners_) listener(end);
  return false;
}

void SustainedSession::Tick() {
  if (!Look()) {
    // The ticker is stopped only when nothing runs, so a listener that started a new session keeps
    // it ticking.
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
    shown.stage = session.stage;
    if (session.stage == SustainedSessionProgress::Stage::Resting) {
      shown.restMsLeft = std::max<std::int64_t>(0, session.restEndsMs - SteadyClockMs());
    }
    const std::vector<engine::SustainedPoint>& points =
        session.stage == SustainedSessionProgress::Stage::Filling ? session.points
                                                                  : session.recoveryPoints;
    // While resting, no rate or time left is shown.
    if (!points.empty() && session.stage != SustainedSessionProgress::Stage::Resting) {
      havePoint = true;
      last = points.back();
      // The recent rate spans the last tenth of the points, at least one: with 50 points it runs
      // from points[44] to points[49]; with one point it runs from a zero point.
      const std::size_t back = std::max<std::size_t>(1, points.size() / 10);
      if (points.size() > back) recentFrom = points[points.size() - 1 - back];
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
  // Also catches a zero, negative or NaN rate before it is divided by.
  if (!(shown.recentBytesPerSecond > 0)) return shown;
  // Time left is the smaller of the bytes to the cap at the recent rate and the time to any time
  // limit: 2,000,000,000 bytes left at 200,000,000 bytes per second gives 10 s.
  double leftSeconds = static_cast<double>(std::max<std::int64_t>(0, now.capBytes - now.bytes)) /
                       shown.recentBytesPerSecond;
  if (const auto& limit = session.order.settings.limit.nanoseconds) {
    leftSeconds =
        std::min(leftSeconds,
                 static_cast<double>(std::max<std::int64_t>(0, *limit - now.nanoseconds)) / 1e9);
  }
  shown.msLeft = static_cast<std::int64_t>(leftSeconds * 1000);
  const double spent = static_cast<double>(now.nanoseconds) / 1e9;
  // Time spent over spent plus left: 30 s spent with 10 s left gives 75.
  shown.percent = spent + leftSeconds > 0 ? 100.0 * spent / (spent + leftSeconds) : 0;
  return shown;
}

std::vector<engine::SustainedPoint> SustainedSession::Points() const {
  if (!current_) return {};
  const std::lock_guard lock(current_->mutex);
  // During the rest this returns the fill's points, so a chart keeps them until the second write
  // begins.
  return current_->stage == SustainedSessionProgress::Stage::Recovering ? current_->recoveryPoints
                                                                        : current_->points;
}

std::string SustainedSession::Disk() const { return current_ ? current_->disk : std::string(); }

bool SustainedSession::LeftBehindOn(const std::string& disk) const {
  // Only left-behind sessions whose threads still run hold their disk.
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
  // The c_str pointers stay valid for the call, since files outlives it.
  sys::AbandonFilesForExit(names.data(), static_cast<int>(names.size()));
}

void SustainedSession::EndProcessIfRunning() const {
  if (WorkFiles().empty()) return;
  AbandonWorkFiles();
  std::fflush(nullptr);
  // _Exit runs no destructors, so a thread blocked on its drive cannot hold up the exit; stdio is
  // flushed first because _Exit need not do it.
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace run
