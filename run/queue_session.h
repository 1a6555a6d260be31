// A deep-queue session: the tests of one drive run on a thread of their own (RunQueueTests), while
// the owner's thread reads their progress, asks them to stop and hears how they ended. Qt-free.
//
// The session keeps its own time: its ticker, started with a session and stopped once its end has
// been told, looks at it on the owner's thread (Look), tells each test's result as the test ends
// and its progress to their listeners, tells an ended session to the end listeners, and gives up
// on a session whose drive does not answer: one that has not ended a while after a stop, whose
// tests found that the drive completed nothing for the drive-answer limit, or whose making and
// filling of the test file has not moved on for that long. Nothing here waits on
// the drive: the test file is made, filled, measured and removed on the session's thread only.
//
// A session holds its disk alone (sys::DiskClaim) for as long as its thread runs: rows of any
// program, and other sessions, do not measure there meanwhile, and it does not start where they
// do.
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
#include "engine/queue_runner.h"
#include "engine/queue_test.h"
#include "system/disk_claim.h"
#include "system/ticker.h"

namespace run {

// What a session is started with.
struct QueueOrder {
  // The drive picked, when one was (its disk keeps other sessions and the rows apart); a session
  // on a plain folder (tests, the terminal) has none.
  std::optional<drives::Drive> drive;
  engine::QueueSettings settings;  // settings.folder is where the test file goes
  std::vector<engine::QueueTest> tests;
};

// Why Start() did not start.
enum class QueueStart {
  Started,
  AlreadyRunning,    // a session runs: one at a time
  RowsOnDisk,        // rows measure on the same disk, in this program or another; each would time
                     // the other's transfers
  SessionOnDisk,     // another program's deep-queue session measures on the same disk
  MeasurementOnDisk,  // this program's deep-queue session or sustained write measures on the
                      // same disk
  LeftBehindOnDisk,  // a session given up on still waits on that disk
  BadOrder,          // no tests, or a test or setting out of range (see engine::QueueSettings)
  NoThread,          // the system refused the session's thread (a process or memory limit)
};

// How a session ended, told once to every listener.
struct QueueSessionEnd {
  std::optional<drives::Drive> drive;
  engine::QueueSettings settings;
  std::vector<engine::QueueTest> tests;  // as ordered; outcome.tests holds those that ran
  engine::QueueRunOutcome outcome;
  // Given up on, its drive not answering: not ended QueueSessionBounds::giveUpAfterStopMs after a
  // stop (the outcome's error Stopped), or its tests found that the drive completed nothing for the
  // drive-answer limit (DriveNotAnswering). The outcome then holds the tests that ended before,
  // and the test file may stay where it is until the drive answers again.
  bool givenUp = false;
  // What the session's thread threw (no memory, a listener's fault in the progress); the outcome
  // is then empty.
  std::string failure;
  std::string filePath;  // the test file, host form
  // The test file could not be removed at the end (a folder that takes no removals): why, an
  // errno value. It stays.
  std::optional<int> fileLeftError;
  // When the session started and when its end was told (wall clock, Unix milliseconds).
  std::int64_t startedUnixMs = 0;
  std::int64_t endedUnixMs = 0;
};

// What the owner's thread can read of a running session.
struct QueueSessionProgress {
  bool running = false;
  bool stopping = false;  // stop was asked; the session has not ended yet
  engine::QueueProgress::Phase phase = engine::QueueProgress::Phase::Filling;
  std::size_t test = 0;       // index into the order's tests
  std::size_t tests = 0;      // how many the order has
  engine::QueueTest current;  // the order's test at `test`
  int loop = 0;               // 0-based, while measuring
  int loops = 0;
  std::int64_t filledBytes = 0;
  std::int64_t fileBytes = 0;
  // 0-100 of the whole session, from the time spent and the time left.
  double percent = 0;
  // Every loop runs its full time, so this is the time left but for the draining of each loop's
  // last requests; none while the fill's pace is not known yet.
  std::optional<std::int64_t> msLeft;
};

// A test that has ended, told as soon as a look finds it, before the session's end.
struct QueueSessionTest {
  std::size_t index = 0;  // into the order's tests
  const engine::QueueTestResult& result;
  const engine::QueueSettings& settings;
  const std::string& filePath;
};

struct QueueSessionBounds {
  // A stop takes effect at once on a drive that answers; a session that has not ended this long
  // after it is given up on. 0: the drive-answer bound (sys::DriveAnswerMs()).
  std::int64_t giveUpAfterStopMs = 0;
};

class QueueSession {
 public:
  using SteadyClock = std::function<std::int64_t()>;  // milliseconds; the steady clock by default
  using Listener = std::function<void(const QueueSessionEnd&)>;
  using StartListener = std::function<void()>;
  using ProgressListener = std::function<void(const QueueSessionProgress&)>;
  using TestListener = std::function<void(const QueueSessionTest&)>;

  // How often the ticker looks at a running session.
  static constexpr std::chrono::milliseconds kTickPeriod{250};

  // The ticker keeps the session's time; it must outlive the session. Without one, the caller
  // calls Look itself.
  explicit QueueSession(SteadyClock steadyMs = {}, QueueSessionBounds bounds = {},
                        sys::Ticker* ticker = nullptr);
  // A session still running is asked to stop and waited for a moment; one that does not end by
  // then is left to end with the process (it touches only what it shares with its thread).
  ~QueueSession();
  QueueSession(const QueueSession&) = delete;
  QueueSession& operator=(const QueueSession&) = delete;

  // Told on the owner's thread (in Look), in the order added.
  void AddListener(Listener listener);
  // Told on the owner's thread at each tick while a session runs (not once it has ended), in the
  // order added.
  void AddProgressListener(ProgressListener listener);
  // Told on the owner's thread when a session has started (its test file may exist from then on).
  void AddStartListener(StartListener listener);
  // Told on the owner's thread (in Look) of each test that ended, in order, each once, before the
  // session's end is told.
  void AddTestListener(TestListener listener);

  // Starts the order's tests on a thread of their own. `busyDisks`: the disks (Drive::DeviceKey())
  // where rows measure now.
  QueueStart Start(const QueueOrder& order, const std::vector<std::string>& busyDisks = {});
  // What makes the tests' queues from now on: sys::OpenIoQueue unless set (see
  // engine::QueueFactory).
  void SetQueueFactory(engine::QueueFactory openQueue) { openQueue_ = std::move(openQueue); }
  // Asks the running session to stop; its requests in flight are waited for and its file removed.
  void Stop();
  // Tells an ended session to the listeners, and gives up on one that has not ended
  // giveUpAfterStopMs after a stop. Returns whether a session still runs. The ticker calls it.
  bool Look();
  // Whether the session's ticker is running.
  bool Ticking() const { return ticker_ != nullptr && ticker_->Running(); }

  bool Running() const;
  QueueSessionProgress Progress() const;
  // The disk of the running session (Drive::DeviceKey()); empty when none runs or it has no drive.
  std::string Disk() const;
  // Whether a session given up on still waits on this disk.
  bool LeftBehindOn(const std::string& disk) const;

  // The host path of the test file while a session (or one given up on) may still hold it.
  std::vector<std::string> WorkFiles() const;
  // For the end of the program: removes the test files of sessions that have not ended (see
  // sys::AbandonFilesForExit); their threads end with the process.
  void AbandonWorkFiles() const;
  // For the end of the program: while a session's thread still runs, removes its file and ends the
  // process here, so no destructor races it. Returns only when none runs.
  void EndProcessIfRunning() const;

 private:
  struct Shared;  // what the session's thread shares with the owner

  void Tell(const QueueSessionEnd& end);
  // Tells the test listeners of the tests that have ended since the last look.
  void TellTestsDone(const Shared& session);
  void Tick();

  SteadyClock steadyMs_;
  QueueSessionBounds bounds_;
  sys::Ticker* ticker_;
  std::vector<Listener> listeners_;
  std::vector<ProgressListener> progressListeners_;
  std::vector<StartListener> startListeners_;
  std::vector<TestListener> testListeners_;
  engine::QueueFactory openQueue_;
  std::size_t testsTold_ = 0;  // of the running session's
  std::shared_ptr<Shared> current_;  // the running session, until Look tells its end
  std::thread thread_;               // current_'s; joined once it is done, else detached
  std::optional<std::int64_t> stopAskedMs_;
  // Sessions given up on: never waited for, as their drives may not answer again.
  std::vector<std::shared_ptr<Shared>> leftBehind_;
};

}  // namespace run
