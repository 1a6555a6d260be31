#include "run/run_owner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/phase_plan.h"
#include "system/file_io.h"

namespace run {
namespace {

std::int64_t SystemSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What the time left needs to know of a started row. Rows on drives of one disk share it, so
// they slow each other down.
RowPlan RowPlanOf(const WorkOrder& order, const platform::Drive* drive) {
  return {engine::PlannedTransfers(order.count, order.random), order.random, order.blockSize,
          drive != nullptr ? drive->DeviceKey() : std::string(1, order.drive)};
}

}  // namespace

RunOwner::RunOwner(platform::HWND notifyWindow, SteadyClock steadyMs)
    : notifyWindow_(notifyWindow), steadyMs_(steadyMs ? std::move(steadyMs) : SystemSteadyMs) {}

RunOwner::~RunOwner() {
  for (int number = 1; number <= kRows; ++number) {
    if (outstanding_[number]) static_cast<void>(RunDisks[number].release());
  }
}

void RunOwner::AddListener(RunListener& listener) { listeners_.push_back(&listener); }

StartOutcome RunOwner::Start(const std::vector<RowSettings>& rows) {
  StartOutcome outcome;
  bool runBegins = false;
  const std::shared_ptr<const platform::DriveTable> table = platform::CurrentDriveTable();
  for (const RowSettings& row : rows) {
    if (row.number < 1 || row.number > kRows) continue;
    // The row's earlier worker still holds its work file and its record is still to be read.
    if (outstanding_[row.number]) {
      outcome.rowStillRunning = true;
      continue;
    }
    if (row.drive == '\0') continue;
    const WorkOrder order = PlanRow(row, *table);
    const platform::Drive* drive = table->Find(order.drive);
    try {
      RunDisks[order.number] = std::make_unique<engine::TRunDisk>(
          true, order.path.c_str(), order.blockSize, order.count, notifyWindow_, order.number,
          order.drive, order.random);
    } catch (...) {
      // No thread (a process or memory limit): this row and the ones after it do not start;
      // those started run on, and the failure is shown once.
      outcome.failure = std::current_exception();
      break;
    }
    slots_[order.number] = {order, drive != nullptr ? std::optional(*drive) : std::nullopt,
                            WallClockMs()};
    RunDisks[order.number]->Resume();
    outstanding_[order.number] = true;
    ++RunningCount;
    ++outcome.started;
    runBegins |= watch_.RowStarted(order.number, RowPlanOf(order, drive), NowMs());
  }
  if (outcome.started == 0 && outcome.rowStillRunning) watch_.NothingStarted(NowMs());
  if (runBegins) {
    for (RunListener* listener : listeners_) listener->RunBegan();
  }
  return outcome;
}

void RunOwner::Stop() {
  for (int number = 1; number <= kRows; ++number) {
    if (outstanding_[number]) RunDisks[number]->Progress().RequestStop();
  }
}

bool RunOwner::RowRunning(int number) const {
  return number >= 1 && number <= kRows && outstanding_[number];
}

void RunOwner::BenchEnd(int number) {
  if (!RowRunning(number)) return;
  const engine::TRunDisk& worker = *RunDisks[number];
  const Slot& slot = slots_[number];
  RunRecord& record = records_.emplace_back();
  record.id = records_.size();
  record.order = slot.order;
  record.drive = slot.drive;
  record.result = worker.Result();
  record.details = worker.Details();
  record.startedUnixMs = slot.startedUnixMs;
  record.endedUnixMs = WallClockMs();
  for (RunListener* listener : listeners_) listener->RowReported(record);
  DeleteWorkFile(number);
  watch_.RowReported(number);
  WorkerDone(number, RowEnd::Reported);
}

void RunOwner::BenchAborted(int number) {
  if (!RowRunning(number)) return;
  DeleteWorkFile(number);
  WorkerDone(number, RowEnd::Aborted);
}

void RunOwner::BenchStopped(int number) {
  if (!RowRunning(number)) return;
  DeleteWorkFile(number);
  watch_.RowStopped(number);
  WorkerDone(number, RowEnd::Stopped);
}

void RunOwner::DeleteWorkFile(int number) const {
  // Only the very file this worker made: a worker whose open failed made none, and the file
  // under the name may since be another instance's.
  const engine::TRunDisk& worker = *RunDisks[number];
  if (const std::optional<platform::FileIdentity>& made = worker.WorkFileIdentity()) {
    platform::DeleteFileIfSame(worker.FileName(), *made);
  }
}

void RunOwner::WorkerDone(int number, RowEnd how) {
  outstanding_[number] = false;
  const engine::WorkerProgress& progress = RunDisks[number]->Progress();
  const std::int64_t now = NowMs();
  watch_.Observe(number, now, progress.Phase(), progress.TransfersAttempted());
  const bool runEnded = watch_.RowEnded(number, now);
  if (--RunningCount <= 0) RunningCount = 0;
  for (RunListener* listener : listeners_) listener->RowEnded(number, how, runEnded);
}

void RunOwner::Look() {
  const std::int64_t now = NowMs();
  for (int number = 1; number <= kRows; ++number) {
    if (!outstanding_[number]) continue;
    const engine::WorkerProgress& progress = RunDisks[number]->Progress();
    watch_.Observe(number, now, progress.Phase(), progress.TransfersAttempted());
  }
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
  // With no worker running there is nothing to remove, and later opens must keep working.
  const std::vector<std::string> files = OutstandingWorkFiles();
  if (files.empty()) return;
  std::vector<const char*> names;
  for (const std::string& file : files) names.push_back(file.c_str());
  platform::AbandonFilesForExit(names.data(), static_cast<int>(names.size()));
}

void RunOwner::EndProcessIfWorkersRun() const {
  if (RunningCount == 0) return;
  // The files are gone already if the window closed; this covers a loop ended any other way.
  AbandonWorkFiles();
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace run
