// The owner of a run: it starts a worker for each switched-on row, hears each worker's end,
// keeps every finished row as a record, removes the work files, counts what is still
// outstanding and follows the run's progress. Qt-free.
//
// The windows and the desktop are its views: they are told what happened (RunListener) and ask it
// what is. The workers send their end messages to a mailbox of the owner's own, registered on the
// message queue of the owner's thread: the queue hands them to BenchEnd, BenchAborted and
// BenchStopped there, while the worker waits. No window is needed.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drives/drive_space.h"
#include "drives/drive_table.h"
#include "engine/write_pattern.h"
#include "run/row_worker.h"
#include "run/run_listener.h"
#include "run/run_record.h"
#include "run/run_watch.h"
#include "system/disk_claim.h"
#include "run/speed_sampler.h"
#include "run/work_order.h"
#include "system/ticker.h"
#include "system/window_messages.h"

namespace run {

// What a start command is about to do: the rows, and the free space of their drives as it could
// be learnt in time.
struct StartPlan {
  // Each planned once, against the drive table of the plan's time: the orders checked for room
  // are the ones started.
  std::vector<PlannedRow> rows;
  // By drive letter; a drive whose space is not known (not asked, no answer in time) is left out.
  // A file system that reports no size at all (ramfs) is listed, but says nothing of its room.
  std::map<char, drives::DriveSpace> spaces;
  // Rows whose work files would not fit in their drive's free space, with every other row that
  // would start on the same drive.
  std::vector<int> tooBig;
};

// What a start command did.
struct StartOutcome {
  int started = 0;
  // A checked row was passed over because its earlier worker still runs.
  bool rowStillRunning = false;
  // Rows not started because their disk has not finished freeing an earlier work file for so
  // long that it counts as not answering.
  std::vector<int> diskNotAnswering;
  // Rows not started because a worker given up on after a stop still waits on their disk.
  std::vector<int> workerLeftOnDisk;
  // Rows not started because another measurement (the deep-queue tests, of this program or
  // another: see sys::DiskClaim) runs on their disk: each would time the other's transfers.
  std::vector<int> diskMeasuredElsewhere;
  // The system refused a worker thread: that row and the ones after it did not start.
  std::exception_ptr failure;
};

// How long the run's owner waits on what may not answer.
struct OwnerBounds {
  // A stop takes effect within this long: a worker that has not ended by then is given up on.
  std::int64_t stopWaitMs = 1000;
  // A disk that has been freeing one earlier work file for this long counts as not answering.
  std::chrono::milliseconds freeingStuckAfter{60000};
  // How long a start waits for the drives' free space; a drive that has not answered by then
  // counts as one whose space is not known.
  std::chrono::milliseconds spaceDeadline{250};
  // How long after a run's end the owner still looks for its work files' removals, to tell a
  // file that could not be removed (a drive that does not answer is given up on).
  std::int64_t removalWatchMs = 10000;
};

class RunOwner {
 public:
  static constexpr int kRows = kRowCount;
  // Milliseconds of a steady clock, for the run's times; the system's steady clock by default.
  using SteadyClock = std::function<std::int64_t()>;

  // How often the owner looks at a run going on.
  static constexpr std::chrono::milliseconds kTickPeriod{250};

  // `reports` runs tasks on the owner's thread: the workers' end messages come through it, during
  // any of that thread's message waits. It and the ticker must outlive the owner. The ticker keeps
  // the run's time (see Look); without one, the caller calls Look itself.
  explicit RunOwner(sys::MessageQueue& reports, SteadyClock steadyMs = {},
                    OwnerBounds bounds = {}, sys::Ticker* ticker = nullptr);
  // A worker still running would touch its object afterwards: it is left to end with the process.
  ~RunOwner();
  RunOwner(const RunOwner&) = delete;
  RunOwner& operator=(const RunOwner&) = delete;

  // Tests shorten the bounds of a window's owner, made with the defaults.
  void SetBounds(const OwnerBounds& bounds) { bounds_ = bounds; }
  // What makes the rows' workers from now on: the drives' own (MakeDriveWorker) unless set.
  void SetWorkerFactory(WorkerFactory makeWorker) { makeWorker_ = std::move(makeWorker); }

  // Listeners are told in the order they were added; each must be removed, or outlive the owner.
  void AddListener(RunListener& listener);
  void RemoveListener(RunListener& listener);

  // The disks (Drive::DeviceKey()) that another measurement uses now; asked at each start, whose
  // rows on those disks do not start.
  using BusyDisks = std::function<std::vector<std::string>()>;
  void SetBusyDisks(BusyDisks busyDisks) { busyDisks_ = std::move(busyDisks); }

  // Asks the rows' drives for their free space, waiting OwnerBounds::spaceDeadline at most.
  StartPlan Plan(const std::vector<RowSettings>& rows) const;
  // Starts a worker for each row, in the order given (row order), passing over a row whose
  // earlier worker still runs, a row without a drive and a row whose disk does not answer (it
  // is stuck freeing a work file, or a worker given up on still waits there).
  StartOutcome Start(const StartPlan& plan);
  StartOutcome Start(const std::vector<RowSettings>& rows) { return Start(Plan(rows)); }
  // Asks every running worker to stop at its next transfer.
  void Stop();

  // The workers' end messages, as the owner's mailbox hands them over: the row number and the
  // sender (RowWorker::Sender). A message for a row with no outstanding worker, or from a worker
  // that is not the row's (one given up on), changes nothing.
  void BenchEnd(int number, sys::LPARAM sender);
  void BenchAborted(int number, sys::LPARAM sender);
  void BenchStopped(int number, sys::LPARAM sender);
  // A message the mailbox (or a window that is handed workers' messages) receives: a worker's end
  // message (the row number in wParam, the sender in lParam) goes to the one of the three above it
  // names. Returns whether it was one.
  bool TakeWorkerMessage(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam);

  // Reads every running worker's progress into the watch, frees the blocks of deleted work files
  // on disks where no row has timed phases left, gives up on workers that have not ended
  // OwnerBounds::stopWaitMs after a stop, and tells the watch of work files whose removal failed.
  // The owner's ticker calls it every kTickPeriod from a start until no worker is outstanding,
  // no blocks are held and no removal waits (for OwnerBounds::removalWatchMs after the run's end
  // at most), then tells the listeners.
  void Look();
  // Whether the owner's ticker is running.
  bool Ticking() const { return ticker_ != nullptr && ticker_->Running(); }

  std::int64_t NowMs() const { return steadyMs_(); }
  // Workers started whose last message has not come yet.
  std::int32_t Outstanding() const { return RunningCount(); }
  // Whether row `number`'s worker has still to send its last message.
  bool RowRunning(int number) const;
  const RunWatch& Watch() const { return watch_; }
  // What rows of runs before this program's showed of their disks (Drive::DeviceKey()), for the
  // time left of the rows there until they have measured it themselves; only where this
  // program's own rows have shown nothing of it yet, as they say more.
  void LearnFromEarlierRows(const std::vector<TimeLeftEstimate::EarlierRow>& rows) {
    watch_.LearnFromEarlierRows(rows);
  }

  // The current run's rows as sampled so far, for a live chart.
  SpeedSnapshot SpeedNow() const { return sampler_.Snapshot(); }
  // What the row running in slot `number` was started with, while it runs or after; none for a
  // row never started (and no drive where its drive was not known).
  const WorkOrder* OrderOf(int number) const;
  const drives::Drive* DriveOf(int number) const;
  // When the row running in slot `number` was started (wall clock, as its record will say); 0 for
  // a row never started.
  std::int64_t StartedUnixMsOf(int number) const;
  // The size and free space of the drive of the row running in slot `number` as its start asked
  // them; none where they were not known in time.
  std::optional<drives::DriveSpace> SpaceBeforeOf(int number) const;

  // Every row that reported since the program started, oldest first.
  const std::deque<RunRecord>& Records() const { return records_; }
  const RunRecord* Record(std::uint64_t id) const;

  // The drive-form work file paths of the workers that have not ended yet.
  std::vector<std::string> OutstandingWorkFiles() const;
  // Removes the work files of the workers that have not ended, and those of ended ones whose
  // removal still waits for its disk, and keeps any worker from opening its file again; the
  // workers themselves end with the process.
  void AbandonWorkFiles() const;
  // For the end of the program: while workers still run, the process ends here at once (their
  // work files removed first), so no destructor races a running worker; so it does while a worker
  // given up on still waits on its drive. Returns only when none runs.
  void EndProcessIfWorkersRun() const;

 private:
  // What was known of a row's worker when it started.
  struct Slot {
    WorkOrder order;
    std::optional<drives::Drive> drive;
    std::string disk;  // the key of the drive's disk (Drive::DeviceKey())
    std::int64_t startedUnixMs = 0;
    // Its drive's size and free space before the run, where they could be asked in time.
    std::optional<drives::DriveSpace> spaceBefore;
    // Another row's work file was freed on its disk while it measured.
    bool measuredWhileFreeing = false;
  };

  // A start's steps, for each row in turn (Start).
  // Whether the row has a slot, free of an earlier worker, and a drive; says why not.
  bool RowFree(const RowSettings& row, StartOutcome& outcome, RunWatch::StartNotice& notice) const;
  // Whether the row's disk answers and no other measurement runs there (it is then claimed for
  // rows); says why not.
  bool DiskFree(const std::string& disk, int number, const std::vector<std::string>& busy,
                StartOutcome& outcome);
  // Puts a new worker in the row's slot; false, the failure kept, where the system refused one.
  bool MakeWorker(const WorkOrder& order,
                  const std::shared_ptr<const engine::IncompressiblePattern>& pattern,
                  StartOutcome& outcome);
  // Sets the new worker going and keeps what is known of the row at its start.
  void SetWorkerGoing(const WorkOrder& order, const drives::Drive* drive, const std::string& disk,
                      const std::map<char, drives::DriveSpace>& spaces);
  // Once the rows are started: the watch is told of the rows passed over, the ticker runs while
  // workers do, and the listeners hear of the run and of each row started.
  void TellWatchPassedOver(const StartOutcome& outcome, RunWatch::StartNotice notice);
  void StartTickingWhileRunning();
  void TellListenersStarted(bool runBegins, const std::vector<int>& started);

  // The worker in row `number`'s slot sent this message, and the row is outstanding.
  bool FromRowsWorker(int number, sys::LPARAM sender) const;
  // Has the worker's own file removed off this thread; its blocks are held while other rows on
  // its disk have timed phases left, as long as holding them leaves those rows the space they
  // need.
  void DeleteWorkFile(int number);
  bool HoldingFits(int number) const;
  // Whether a row on the disk other than `except` has still to report (one waiting before its
  // first phase for the disk's deletions aside).
  bool TimedPhasesLeftOn(const std::string& disk, int except) const;
  // Frees the held blocks of every disk where no row has timed phases left.
  void ReleaseIdleDisks();
  // The disk claimed for rows, shared with other programs' rows; false where a deep-queue session
  // holds it alone.
  bool ClaimForRows(const std::string& disk);
  // Lets go of the claims on disks where no worker runs or waits.
  void ReleaseUnusedClaims();
  // Row `number`'s worker has ended, however; it no longer counts.
  void WorkerDone(int number, RowEnd how);
  void GiveUpOnStoppedWorkers(std::int64_t now);
  // A worker given up on has not ended yet on this disk.
  bool LeftBehindOn(const std::string& disk) const;
  void Tick();
  // Stops the ticker once nothing is left to look at.
  void StopTickingWhenIdle();
  // Tells the watch of this owner's work files that could not be removed since the last look.
  void LookForFilesLeft();

  // Where the workers send their end messages: hands each to TakeWorkerMessage.
  class Mailbox final : public sys::MessageHandler {
   public:
    explicit Mailbox(RunOwner& owner) : owner_(owner) {}
    sys::LRESULT WndProc(sys::UINT message, sys::WPARAM wParam,
                              sys::LPARAM lParam) override {
      owner_.TakeWorkerMessage(message, wParam, lParam);
      return 0;
    }

   private:
    RunOwner& owner_;
  };

  SteadyClock steadyMs_;
  OwnerBounds bounds_;
  sys::Ticker* ticker_;
  WorkerFactory makeWorker_ = MakeDriveWorker;
  std::vector<RunListener*> listeners_;
  BusyDisks busyDisks_;

  // Slot N holds the worker most recently started for row N (slot 0 unused). A slot is replaced
  // only after its worker has sent its last message, so the record a report reads is always
  // that of the worker that sent it, and no worker is destroyed while it may still touch itself.
  std::array<std::unique_ptr<RowWorker>, kRows + 1> RunDisks;
  std::array<Slot, kRows + 1> slots_;
  // Whether the worker in slot N has still to send its last message.
  std::array<bool, kRows + 1> outstanding_{};
  // The number of workers whose last message is outstanding.
  std::int32_t RunningCount() const {
    return static_cast<std::int32_t>(std::count(outstanding_.begin(), outstanding_.end(), true));
  }
  // Samples each running row's speed; stopped before the workers go, so it never reads the
  // progress of a destroyed one.
  SpeedSampler sampler_;
  // The disks where this owner's workers run (or still wait, given up on), claimed for rows.
  std::map<std::string, sys::DiskClaim> claims_;
  // Workers given up on, with their disk's key: never destroyed, as they may still run.
  struct LeftBehind {
    std::unique_ptr<RowWorker> worker;
    std::string disk;
  };
  std::vector<LeftBehind> leftBehind_;
  // When slot N's worker was asked to stop; none while it was not.
  std::array<std::optional<std::int64_t>, kRows + 1> stopAskedMs_{};
  // Deleted work files whose blocks are held, by drive letter: on which disk, and how many bytes.
  struct Held {
    std::string disk;
    std::int64_t bytes = 0;
  };
  std::map<char, Held> held_;

  RunWatch watch_;
  std::deque<RunRecord> records_;
  // How many of the process's files left (system/files_left.h) have been looked at.
  std::size_t filesLeftSeen_ = 0;
  // Until when the removals of the last run's work files are looked for.
  std::int64_t removalWatchUntilMs_ = 0;

  Mailbox mailbox_{*this};
  // Last: unregistered first, so no worker's message reaches a half-destroyed owner; one sent
  // after it has gone is answered 0 at once.
  sys::WindowRegistration reports_;
};

}  // namespace run
