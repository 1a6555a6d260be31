#include "run/run_owner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "run/steady_clock.h"
#include "run/wall_clock.h"
#include "drives/disk_temperature.h"
#include "drives/drive_space.h"
#include "engine/bench_messages.h"
#include "engine/phase_plan.h"
#include "engine/write_pattern.h"
#include "system/block_freeing.h"
#include "system/file_io.h"
#include "system/files_left.h"

namespace run {
namespace {

// What the time left needs to know of a started row. Rows on drives of one disk share it, so
// they slow each other down.
RowPlan RowPlanOf(const WorkOrder& order, const std::string& disk, const drives::Drive* drive) {
  return {engine::PlannedTransfers(order.count, order.random), order.random, order.blockSize, disk,
          drive != nullptr ? drive->type : drives::DriveType::Fixed};
}

std::int64_t FileBytes(const WorkOrder& order) {
  return std::int64_t{order.blockSize} * std::max(order.count, 0);
}

// A file system that reports no size at all (ramfs) says nothing of its room.
bool SaysItsRoom(const drives::DriveSpace& space) { return space.totalBytes != 0; }

// The drives the rows will run on, each once, for asking their free space.
std::vector<drives::Drive> DrivesOf(const std::vector<PlannedRow>& rows,
                                    const drives::DriveTable& table) {
  std::vector<drives::Drive> drives;
  for (const PlannedRow& row : rows) {
    const drives::Drive* drive = table.Find(row.order.drive);
    if (drive == nullptr) continue;
    const bool listed = std::any_of(drives.begin(), drives.end(),
                                    [drive](const auto& d) { return d.letter == drive->letter; });
    if (!listed) drives.push_back(*drive);
  }
  return drives;
}

// What went wrong in a reported row, if anything.
std::optional<RowTrouble> TroubleOf(const RunRecord& record) {
  const engine::RunDetails& details = record.details;
  if (!details.opened) return RowTrouble{record.order.number, true, details.openError, 0, 0};
  RowTrouble trouble{record.order.number};
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
    trouble.attempted += details.Of(phase).attempted;
    trouble.failed += details.Of(phase).attempted - details.Of(phase).whole;
  }
  if (trouble.failed <= 0) return std::nullopt;
  return trouble;
}

// The one pattern all the rows of a start write from, long enough for the largest block among
// them; none when no row would start.
std::shared_ptr<const engine::IncompressiblePattern> PatternFor(
    const std::vector<PlannedRow>& rows) {
  std::int64_t bytes = 0;
  for (const PlannedRow& row : rows) {
    if (row.order.drive == '\0') continue;
    bytes = std::max(bytes, engine::PatternBytes(row.order.blockSize));
  }
  return engine::IncompressiblePattern::Make(bytes);
}

// Text typed into the row's lists that was no item of them, and what the row runs with instead.
void NoteSubstitutions(const RowSettings& row, const WorkOrder& order,
                       RunWatch::StartNotice& notice) {
  if (!row.typedBlockSize.empty()) {
    notice.substitutions.push_back({row.number, true, row.typedBlockSize, order.blockSize});
  }
  if (!row.typedRepeat.empty()) {
    notice.substitutions.push_back({row.number, false, row.typedRepeat, order.count});
  }
}

}  // namespace

RunOwner::RunOwner(sys::MessageQueue& reports, SteadyClock steadyMs, OwnerBounds bounds,
                   sys::Ticker* ticker)
    : steadyMs_(steadyMs ? std::move(steadyMs) : SteadyClockMs),
      bounds_(bounds),
      ticker_(ticker),
      reports_(mailbox_, reports) {}

RunOwner::~RunOwner() {
  if (ticker_ != nullptr) ticker_->Stop();
  for (int number = 1; number <= kRows; ++number) {
    if (outstanding_[number]) static_cast<void>(RunDisks[number].release());
  }
  // One given up on may still wake and touch itself: only one that has ended is destroyed.
  for (LeftBehind& left : leftBehind_) {
    if (!left.worker->Finished()) static_cast<void>(left.worker.release());
  }
}

void RunOwner::AddListener(RunListener& listener) { listeners_.push_back(&listener); }

void RunOwner::RemoveListener(RunListener& listener) { std::erase(listeners_, &listener); }

StartPlan RunOwner::Plan(const std::vector<RowSettings>& rows) const {
  StartPlan plan;
  const std::shared_ptr<const drives::DriveTable> table = drives::CurrentDriveTable();
  plan.rows = PlanRows(rows, *table);
  plan.spaces = drives::AskDriveSpaces(DrivesOf(plan.rows, *table), bounds_.spaceDeadline);
  // Every work file of a drive at its full size, against what the drive has free now.
  std::map<char, std::int64_t> needed;
  for (const PlannedRow& planned : plan.rows) {
    const RowSettings& row = planned.settings;
    if (row.number < 1 || row.number > kRows || outstanding_[row.number] || row.drive == '\0') {
      continue;
    }
    needed[row.drive] += FileBytes(planned.order);
  }
  for (const RowSettings& row : rows) {
    const auto need = needed.find(row.drive);
    const auto space = plan.spaces.find(row.drive);
    if (need == needed.end() || space == plan.spaces.end() || !SaysItsRoom(space->second) ||
        outstanding_[row.number]) {
      continue;
    }
    if (static_cast<std::uint64_t>(need->second) > space->second.freeBytes) {
      plan.tooBig.push_back(row.number);
    }
  }
  return plan;
}

StartOutcome RunOwner::Start(const StartPlan& plan) {
  StartOutcome outcome;
  RunWatch::StartNotice notice;
  bool runBegins = false;
  const std::vector<std::string> busy = busyDisks_ ? busyDisks_() : std::vector<std::string>{};
  std::vector<int> started;
  const std::shared_ptr<const drives::DriveTable> table = drives::CurrentDriveTable();
  const std::shared_ptr<const engine::IncompressiblePattern> pattern = PatternFor(plan.rows);
  for (const auto& [row, order] : plan.rows) {
    if (!RowFree(row, outcome, notice)) continue;
    NoteSubstitutions(row, order, notice);
    const drives::Drive* drive = table->Find(order.drive);
    const std::string disk = drive != nullptr ? drive->DeviceKey() : std::string(1, order.drive);
    if (!DiskFree(disk, order.number, busy, outcome)) continue;
    if (!MakeWorker(order, pattern, outcome)) break;
    SetWorkerGoing(order, drive, disk, plan.spaces);
    ++outcome.started;
    started.push_back(order.number);
    runBegins |= watch_.RowStarted(order.number, RowPlanOf(order, disk, drive), NowMs());
  }
  // Claims taken for rows that did not start after all.
  ReleaseUnusedClaims();
  TellWatchPassedOver(outcome, std::move(notice));
  StartTickingWhileRunning();
  TellListenersStarted(runBegins, started);
  return outcome;
}

bool RunOwner::RowFree(const RowSettings& row, StartOutcome& outcome,
                       RunWatch::StartNotice& notice) const {
  if (row.number < 1 || row.number > kRows) return false;
  // The row's earlier worker still holds its work file and its record is still to be read.
  if (outstanding_[row.number]) {
    outcome.rowStillRunning = true;
    return false;
  }
  if (row.drive == '\0') {
    notice.noDrive.push_back(row.number);
    return false;
  }
  return true;
}

bool RunOwner::DiskFree(const std::string& disk, int number, const std::vector<std::string>& busy,
                        StartOutcome& outcome) {
  // A disk still freeing an earlier work file after this long does not answer: a worker
  // started there would only wait.
  if (const auto freeing = sys::FreeingUnderWayFor(disk);
      freeing && *freeing >= bounds_.freeingStuckAfter) {
    outcome.diskNotAnswering.push_back(number);
    return false;
  }
  // A worker given up on still waits there: another would only wait beside it, for good.
  if (LeftBehindOn(disk)) {
    outcome.workerLeftOnDisk.push_back(number);
    return false;
  }
  if (std::find(busy.begin(), busy.end(), disk) != busy.end() || !ClaimForRows(disk)) {
    outcome.diskMeasuredElsewhere.push_back(number);
    return false;
  }
  return true;
}

bool RunOwner::ClaimForRows(const std::string& disk) {
  if (claims_.contains(disk)) return true;
  sys::DiskClaimHolder holder = sys::DiskClaimHolder::None;
  sys::DiskClaim claim = sys::DiskClaim::Take(disk, sys::DiskClaimKind::Shared, &holder);
  if (!claim) return false;
  claims_.emplace(disk, std::move(claim));
  return true;
}

bool RunOwner::MakeWorker(const WorkOrder& order,
                          const std::shared_ptr<const engine::IncompressiblePattern>& pattern,
                          StartOutcome& outcome) {
  try {
    RunDisks[order.number] = makeWorker_(order, reports_.handle(), pattern);
  } catch (...) {
    // No thread (a process or memory limit): this row and the ones after it do not start;
    // those started run on, and the failure is shown once.
    outcome.failure = std::current_exception();
    return false;
  }
  return true;
}

void RunOwner::SetWorkerGoing(const WorkOrder& order, const drives::Drive* drive,
                              const std::string& disk,
                              const std::map<char, drives::DriveSpace>& spaces) {
  Slot& slot = slots_[order.number];
  slot = {order,        drive != nullptr ? std::optional(*drive) : std::nullopt,
          disk,         WallClockMs(),
          std::nullopt, false};
  if (const auto space = spaces.find(order.drive); space != spaces.end()) {
    slot.spaceBefore = space->second;
  }
  sampler_.Start(order.number, RunDisks[order.number]->Progress(), order.blockSize,
                 drive != nullptr ? drives::TemperatureDiskOf(*drive) : std::string());
  RunDisks[order.number]->Resume();
  outstanding_[order.number] = true;
  stopAskedMs_[order.number].reset();
}

void RunOwner::TellWatchPassedOver(const StartOutcome& outcome, RunWatch::StartNotice notice) {
  notice.diskNotAnswering = outcome.diskNotAnswering;
  notice.workerLeftOnDisk = outcome.workerLeftOnDisk;
  notice.diskMeasuredElsewhere = outcome.diskMeasuredElsewhere;
  notice.nothingStarted = outcome.started == 0 && outcome.rowStillRunning;
  watch_.Notice(notice, NowMs());
}

void RunOwner::StartTickingWhileRunning() {
  if (ticker_ != nullptr && RunningCount() > 0 && !ticker_->Running()) {
    ticker_->Start(kTickPeriod, [this] { Tick(); });
  }
}

void RunOwner::TellListenersStarted(bool runBegins, const std::vector<int>& started) {
  if (runBegins) {
    for (RunListener* listener : listeners_) listener->RunBegan();
  }
  for (const int number : started) {
    for (RunListener* listener : listeners_) listener->RowStarted(number);
  }
}

void RunOwner::Stop() {
  const std::int64_t now = NowMs();
  for (int number = 1; number <= kRows; ++number) {
    if (!outstanding_[number]) continue;
    RunDisks[number]->Progress().RequestStop();
    if (!stopAskedMs_[number]) stopAskedMs_[number] = now;
  }
}

bool RunOwner::RowRunning(int number) const {
  return number >= 1 && number <= kRows && outstanding_[number];
}

bool RunOwner::FromRowsWorker(int number, sys::LPARAM sender) const {
  return RowRunning(number) && RunDisks[number]->Sender() == sender;
}

bool RunOwner::TakeWorkerMessage(sys::UINT message, sys::WPARAM wParam,
                                 sys::LPARAM lParam) {
  const int number = static_cast<int>(wParam);
  switch (message) {
    case engine::WM_BENCHEND: BenchEnd(number, lParam); return true;
    case engine::WM_BENCHABORTED: BenchAborted(number, lParam); return true;
    case engine::WM_BENCHSTOPPED: BenchStopped(number, lParam); return true;
    default: return false;
  }
}

void RunOwner::BenchEnd(int number, sys::LPARAM sender) {
  if (!FromRowsWorker(number, sender)) return;
  const RowWorker& worker = *RunDisks[number];
  const Slot& slot = slots_[number];
  RunRecord& record = records_.emplace_back();
  record.id = records_.size();
  record.order = slot.order;
  record.drive = slot.drive;
  record.result = worker.Result();
  record.details = worker.Details();
  record.startedUnixMs = slot.startedUnixMs;
  record.endedUnixMs = WallClockMs();
  record.measuredWhileFreeing = slot.measuredWhileFreeing;
  record.speed = sampler_.RowEnded(number);
  // What this row measured prices those phases on its disk in later runs, until they measure.
  for (const engine::WorkerPhase phase : engine::PhasesOf(record.order.random)) {
    if (record.details.Of(phase).Measured()) {
      watch_.SetPrior(slot.disk, phase, record.result.*engine::RateField(phase),
                      record.order.blockSize);
    }
  }
  for (RunListener* listener : listeners_) listener->RowReported(record);
  DeleteWorkFile(number);
  watch_.RowReported(number, TroubleOf(record));
  WorkerDone(number, RowEnd::Reported);
}

void RunOwner::BenchAborted(int number, sys::LPARAM sender) {
  if (!FromRowsWorker(number, sender)) return;
  sampler_.RowEnded(number);
  DeleteWorkFile(number);
  WorkerDone(number, RowEnd::Aborted);
}

void RunOwner::BenchStopped(int number, sys::LPARAM sender) {
  if (!FromRowsWorker(number, sender)) return;
  sampler_.RowEnded(number);
  DeleteWorkFile(number);
  watch_.RowStopped(number);
  WorkerDone(number, RowEnd::Stopped);
}

bool RunOwner::TimedPhasesLeftOn(const std::string& disk, int except) const {
  for (int number = 1; number <= kRows; ++number) {
    if (number == except || !outstanding_[number] || slots_[number].disk != disk) continue;
    // Until its report, a row may still be about to time a phase: between two phases (closing and
    // reopening its file), or after its last one. One waiting for this disk's deletions before
    // its first phase measures only once they are freed: holding for it would hold for good.
    const engine::WorkerProgress& progress = RunDisks[number]->Progress();
    if (progress.Phase() == engine::WorkerPhase::Starting && progress.WaitingForDeletions()) {
      continue;
    }
    return true;
  }
  return false;
}

bool RunOwner::HoldingFits(int number) const {
  // Every file of the run on this drive at its full size, the held ones included, must fit in
  // what was free before the run; where that is not known, nothing is held.
  const Slot& slot = slots_[number];
  if (!slot.spaceBefore || !SaysItsRoom(*slot.spaceBefore)) return false;
  std::int64_t needed = FileBytes(slot.order);
  if (const auto held = held_.find(slot.order.drive); held != held_.end()) {
    needed += held->second.bytes;
  }
  for (int other = 1; other <= kRows; ++other) {
    if (other == number || !outstanding_[other] || slots_[other].order.drive != slot.order.drive) {
      continue;
    }
    needed += FileBytes(slots_[other].order);
  }
  return static_cast<std::uint64_t>(needed) <= slot.spaceBefore->freeBytes;
}

void RunOwner::DeleteWorkFile(int number) {
  // Only the very file this worker made: a worker whose open failed made none, and the file
  // under the name may since be another instance's.
  const RowWorker& worker = *RunDisks[number];
  const std::optional<sys::FileIdentity>& made = worker.WorkFileIdentity();
  if (!made) return;
  Slot& slot = slots_[number];
  // While other rows on this disk have timed phases to run, freeing gigabytes would slow them and
  // they would time it: the name goes now, the blocks once none has any left.
  const bool others = TimedPhasesLeftOn(slot.disk, number);
  const bool hold = others && HoldingFits(number);
  // Off this thread, as the drive may not answer; the rows started next on the disk wait for it.
  sys::DeleteFileIfSameInBackground(
      worker.FileName(), *made,
      hold ? sys::BlocksFreed::WhenReleased : sys::BlocksFreed::Now);
  if (hold) {
    // Counted whether or not the removal succeeds: a file that stays takes its room as well.
    Held& held = held_[slot.order.drive];
    held.disk = slot.disk;
    held.bytes += FileBytes(slot.order);
    return;
  }
  if (!others) return;
  // No room to put the freeing off: the rows measuring there now time some of it.
  for (int other = 1; other <= kRows; ++other) {
    if (other != number && outstanding_[other] && slots_[other].disk == slot.disk &&
        engine::IsMeasured(RunDisks[other]->Progress().Phase())) {
      slots_[other].measuredWhileFreeing = true;
    }
  }
}

void RunOwner::ReleaseIdleDisks() {
  for (auto held = held_.begin(); held != held_.end();) {
    if (TimedPhasesLeftOn(held->second.disk, 0)) {
      ++held;
      continue;
    }
    sys::ReleaseHeldBlocks(held->second.disk);
    held = held_.erase(held);
  }
  ReleaseUnusedClaims();
}

void RunOwner::ReleaseUnusedClaims() {
  std::erase_if(claims_, [this](const auto& claim) {
    const std::string& disk = claim.first;
    for (int number = 1; number <= kRows; ++number) {
      if (outstanding_[number] && slots_[number].disk == disk) return false;
    }
    return !LeftBehindOn(disk);
  });
}

void RunOwner::WorkerDone(int number, RowEnd how) {
  outstanding_[number] = false;
  const engine::WorkerProgress& progress = RunDisks[number]->Progress();
  const std::int64_t now = NowMs();
  watch_.Observe(number, now, progress.Phase(), progress.TransfersAttempted());
  const bool runEnded = watch_.RowEnded(number, now);
  stopAskedMs_[number].reset();
  if (runEnded) removalWatchUntilMs_ = now + bounds_.removalWatchMs;
  ReleaseIdleDisks();
  StopTickingWhenIdle();
  for (RunListener* listener : listeners_) listener->RowEnded(number, how, runEnded);
}

void RunOwner::GiveUpOnStoppedWorkers(std::int64_t now) {
  for (int number = 1; number <= kRows; ++number) {
    if (!outstanding_[number] || !stopAskedMs_[number] ||
        now - *stopAskedMs_[number] < bounds_.stopWaitMs) {
      continue;
    }
    stopAskedMs_[number].reset();
    // Its drive does not answer: the worker is kept, never destroyed, in case it ever wakes;
    // its file stays where it is, and its late message is not taken for a later worker's.
    watch_.RowLeftBehind(number);
    sampler_.RowEnded(number);
    leftBehind_.push_back({std::move(RunDisks[number]), slots_[number].disk});
    outstanding_[number] = false;
    const bool runEnded = watch_.RowEnded(number, now);
      for (RunListener* listener : listeners_)
      listener->RowEnded(number, RowEnd::LeftBehind, runEnded);
  }
  ReleaseIdleDisks();
}

bool RunOwner::LeftBehindOn(const std::string& disk) const {
  return std::any_of(leftBehind_.begin(), leftBehind_.end(), [&disk](const LeftBehind& left) {
    return left.disk == disk && !left.worker->Finished();
  });
}

void RunOwner::Look() {
  const std::int64_t now = NowMs();
  // A worker given up on that has ended after all: nothing more happens but its end.
  std::erase_if(leftBehind_, [](const LeftBehind& left) { return left.worker->Finished(); });
  for (int number = 1; number <= kRows; ++number) {
    if (!outstanding_[number]) continue;
    const engine::WorkerProgress& progress = RunDisks[number]->Progress();
    watch_.Observe(number, now, progress.Phase(), progress.TransfersAttempted(),
                   progress.WaitingForDeletions());
  }
  ReleaseIdleDisks();
  GiveUpOnStoppedWorkers(now);
  LookForFilesLeft();
  StopTickingWhenIdle();
}

void RunOwner::LookForFilesLeft() {
  for (sys::FileLeft& left : sys::FilesLeft(filesLeftSeen_)) {
    ++filesLeftSeen_;
    // The deep-queue session's test file is its own to tell.
    const bool own = std::any_of(RunDisks.begin(), RunDisks.end(), [&](const auto& worker) {
      return worker != nullptr && worker->FileName() != nullptr && left.name == worker->FileName();
    });
    if (own) watch_.FileLeft({std::move(left.path), left.error});
  }
}

void RunOwner::Tick() {
  Look();
  for (RunListener* listener : listeners_) listener->RunTicked();
}

void RunOwner::StopTickingWhenIdle() {
  // A removal still under way may yet fail, and say so: looked for while it can be, never for
  // good where a drive stopped answering.
  const bool removalsWatched = sys::RemovalsWaiting() && NowMs() < removalWatchUntilMs_;
  if (ticker_ != nullptr && RunningCount() == 0 && held_.empty() && !removalsWatched) {
    ticker_->Stop();
  }
}

const WorkOrder* RunOwner::OrderOf(int number) const {
  if (number < 1 || number > kRows || slots_[number].order.number == 0) return nullptr;
  return &slots_[number].order;
}

const drives::Drive* RunOwner::DriveOf(int number) const {
  if (number < 1 || number > kRows || slots_[number].order.number == 0) return nullptr;
  const std::optional<drives::Drive>& drive = slots_[number].drive;
  return drive ? &*drive : nullptr;
}

std::int64_t RunOwner::StartedUnixMsOf(int number) const {
  if (number < 1 || number > kRows) return 0;
  return slots_[number].startedUnixMs;
}

std::optional<drives::DriveSpace> RunOwner::SpaceBeforeOf(int number) const {
  if (number < 1 || number > kRows) return std::nullopt;
  return slots_[number].spaceBefore;
}

const RunRecord* RunOwner::Record(std::uint64_t id) const {
  if (id == 0 || id > records_.size()) return nullptr;
  return &records_[id - 1];
}

std::vector<std::string> RunOwner::OutstandingWorkFiles() const {
  std::vector<std::string> files;
  for (int number = 1; number <= kRows; ++number) {
    if (outstanding_[number]) files.emplace_back(RunDisks[number]->FileName());
  }
  return files;
}

void RunOwner::AbandonWorkFiles() const {
  // With no worker running and no removal waiting there is nothing to remove, and later opens
  // must keep working.
  const std::vector<std::string> files = OutstandingWorkFiles();
  if (files.empty() && !sys::RemovalsWaiting()) return;
  std::vector<const char*> names;
  for (const std::string& file : files) names.push_back(file.c_str());
  sys::AbandonFilesForExit(names.data(), static_cast<int>(names.size()));
}

void RunOwner::EndProcessIfWorkersRun() const {
  // A worker given up on after a stop may still wait on its drive: it ends with the process too,
  // its file left where it is.
  const bool leftBehindWaits =
      std::any_of(leftBehind_.begin(), leftBehind_.end(),
                  [](const LeftBehind& left) { return !left.worker->Finished(); });
  if (RunningCount() == 0 && !leftBehindWaits) return;
  // The files are gone already if the window closed; this covers a loop ended any other way.
  AbandonWorkFiles();
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace run
