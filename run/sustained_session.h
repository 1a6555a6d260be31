// A sustained-write session: one drive written far beyond its fast cache on a thread of its own
// (engine::RunSustainedWrite), while the owner's thread reads its progress and its series, asks it
// to stop and hears how it ended, with the levels found in its series. Qt-free, and shaped as the
// deep-queue session (queue_session.h) is, so one owner of both tells them alike.
//
// The session keeps its own time: its ticker, started with a session and stopped once its end has
// been told, looks at it on the owner's thread (Look), tells its progress and its end to their
// listeners, and gives up on a session whose drive does not answer: one that has not ended a while
// after a stop, or whose writer found that the drive completed nothing for the drive-answer limit.
// Nothing here waits on the drive: the file is made, written and removed on the session's thread.
//
// A write that fell can be followed by its recovery: once its file is removed and its blocks freed
// (the rows' rule, so nothing of them is timed), the drive rests for a chosen time, then a second
// write, into a file of the same name, runs until its first fall: how much of the fast part came
// back after that rest. A stop during the rest or the second write ends the session at once, its
// file removed as the first's is.
//
// A session holds its disk alone (sys::DiskClaim, as a deep-queue session does) for as long as
// its thread runs: rows of any program and deep-queue sessions do not measure there meanwhile, and
// it does not start where they do.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drives/drive_table.h"
#include "engine/sustained_write.h"
#include "run/queue_session.h"
#include "run/sustained_levels.h"
#include "run/sustained_stop_rules.h"
#include "system/ticker.h"

namespace run {

// What a recovery is asked for: the rest between the fill and the second write.
struct RecoveryOrder {
  std::int64_t restMs = 60'000;
  bool operator==(const RecoveryOrder&) const = default;
};

// The second write, after a rest, till its first fall; at most the first write's fast part times
// kRecoveryCapShare, within the same free-space caps.
inline constexpr double kRecoveryCapShare = 1.5;

struct SustainedRecovery {
  std::int64_t restMs = 0;
  std::int64_t firstFastBytes = 0;  // the first write's fast part: written before its first fall
  // The second write's: Stopped with no points for a stop during the rest.
  engine::SustainedOutcome outcome;
  SustainedLevels levels;  // of outcome.points

  // The fast part that came back: written before the second write's first fall, or all it wrote
  // where it never fell (then at least that much).
  std::int64_t FastBytes() const {
    return levels.FirstFallBytes().value_or(outcome.Bytes());
  }
  bool Fell() const { return levels.FirstFallBytes().has_value(); }
};

struct SustainedOrder {
  // The drive picked, when one was (its disk keeps sessions and rows apart); none on a plain
  // folder (tests, the terminal given a path).
  std::optional<drives::Drive> drive;
  engine::SustainedSettings settings;  // settings.folder is where the file goes
  // Where the settings give no size, share or time (the default write), it ends once its rate
  // has been steady below the starting rate this long after a fall, or at the free-space caps.
  SteadyRule steady;
  // After a write that fell and ended by a limit; none: no recovery.
  std::optional<RecoveryOrder> recovery;
  // A trial: a few seconds' write whose rate says how long the default write may take before it
  // starts. The history keeps none.
  bool trial = false;

  // Whether the steady rule ends this order's write.
  bool UntilSteady() const {
    return !settings.limit.bytes && !settings.limit.shareOfFree && !settings.limit.nanoseconds;
  }
};

struct SustainedSessionEnd {
  std::optional<drives::Drive> drive;
  engine::SustainedSettings settings;
  // Its points are the series; a stopped or given-up write keeps those made before.
  engine::SustainedOutcome outcome;
  SustainedLevels levels;  // of outcome.points
  // The rule that could end the write (its end then Enough), where it applied.
  std::optional<SteadyRule> steady;
  // Where the first write fell and a recovery was asked: its rest and its second write.
  std::optional<SustainedRecovery> recovery;
  bool trial = false;  // the order's
  // Given up on, its drive not answering (see QueueSessionEnd::givenUp): the file may stay until
  // the drive answers again.
  bool givenUp = false;
  std::string failure;  // what the session's thread threw; the outcome is then empty
  std::string filePath;
  std::optional<int> fileLeftError;  // the file could not be removed: why, an errno value
  std::int64_t startedUnixMs = 0;
  std::int64_t endedUnixMs = 0;

  // Stopped by the user, or given up on after a stop (in the recovery too): the result is partial.
  bool Stopped() const {
    return outcome.error == engine::QueueRunError::Stopped ||
           (recovery && recovery->outcome.error == engine::QueueRunError::Stopped);
  }
};

struct SustainedSessionProgress {
  // The fill, the rest after it, the recovery's second write.
  enum class Stage { Filling, Resting, Recovering };
  Stage stage = Stage::Filling;
  std::int64_t restMsLeft = 0;  // while resting
  bool running = false;
  bool stopping = false;
  engine::SustainedProgress::Phase phase = engine::SustainedProgress::Phase::Preparing;
  std::int64_t bytes = 0;
  std::int64_t capBytes = 0;
  std::int64_t nanoseconds = 0;
  // Over the last points (the last tenth of the series, at least one point): what the time left
  // is reckoned from.
  double recentBytesPerSecond = 0;
  // Until the limit that comes first at the recent rate; none before the first point.
  std::optional<std::int64_t> msLeft;
  double percent = 0;  // 0-100, of the same
};

class SustainedSession {
 public:
  using SteadyClock = std::function<std::int64_t()>;  // milliseconds
  using Listener = std::function<void(const SustainedSessionEnd&)>;
  using ProgressListener = std::function<void(const SustainedSessionProgress&)>;

  static constexpr std::chrono::milliseconds kTickPeriod{250};

  explicit SustainedSession(SteadyClock steadyMs = {}, QueueSessionBounds bounds = {},
                            sys::Ticker* ticker = nullptr);
  // A session still running is asked to stop and waited for a moment; one that does not end by
  // then is left to end with the process.
  ~SustainedSession();
  SustainedSession(const SustainedSession&) = delete;
  SustainedSession& operator=(const SustainedSession&) = delete;

  void AddListener(Listener listener);
  void AddProgressListener(ProgressListener listener);

  // Starts the write on a thread of its own. `busyDisks`: the disks where rows measure now (a
  // deep-queue session's claim keeps it off that one's disk). The answers are the deep-queue
  // session's.
  QueueStart Start(const SustainedOrder& order, const std::vector<std::string>& busyDisks = {});
  void SetQueueFactory(engine::QueueFactory openQueue) { openQueue_ = std::move(openQueue); }
  // Asks the running write to stop: its requests in flight are waited for, its points kept, its
  // file removed.
  void Stop();
  // Tells an ended session to the listeners, and gives up on one whose drive does not answer.
  // Returns whether a session still runs. The ticker calls it.
  bool Look();

  bool Running() const { return current_ != nullptr; }
  SustainedSessionProgress Progress() const;
  // The series so far (the fill's, or the recovery's once it writes), for a live chart.
  std::vector<engine::SustainedPoint> Points() const;
  std::string Disk() const;
  bool LeftBehindOn(const std::string& disk) const;

  std::vector<std::string> WorkFiles() const;
  void AbandonWorkFiles() const;
  void EndProcessIfRunning() const;

 private:
  struct Shared;

  void Tick();

  SteadyClock steadyMs_;
  QueueSessionBounds bounds_;
  sys::Ticker* ticker_;
  std::vector<Listener> listeners_;
  std::vector<ProgressListener> progressListeners_;
  engine::QueueFactory openQueue_;
  std::shared_ptr<Shared> current_;
  std::thread thread_;
  std::optional<std::int64_t> stopAskedMs_;
  std::vector<std::shared_ptr<Shared>> leftBehind_;
};

}  // namespace run
