/*
 * Builds three measurers, each on its own ticker: the rows' RunOwner, the deep-queue QueueSession
 * and the SustainedSession. What each one tells is relayed first to the listeners registered
 * through Listen, then to the history recorder if one is kept. MeasuredDisks gathers the disk each
 * measurer holds. A session or sustained write is refused on a disk another measurer holds, and
 * the owner gets a callback that lists the disks busy for rows. Work-file and end-of-program calls
 * go to all three in turn: owner, session, sustained.
 */
#include "core/measuring_core.h"

#include <algorithm>
#include <utility>

#include "system/queue_ticker.h"

namespace core {

MeasuringCore::MeasuringCore(sys::MessageQueue& queue, MakeTicker makeTicker)
    : queue_(queue) {
  // With no factory given, each ticker is a QueueTicker on `queue`; the lambda runs only inside
  // this constructor, while the captured reference is in scope.
  if (!makeTicker) {
    makeTicker = [&queue] { return std::make_unique<sys::QueueTicker>(queue); };
  }
  // The tickers are made before the measurers that take their raw pointers, and as members
  // declared ahead of owner_, session_ and sustained_ they are destroyed after them.
  rowsTicker_ = makeTicker();
  sessionTicker_ = makeTicker();
  sustainedTicker_ = makeTicker();
  owner_ = std::make_unique<run::RunOwner>(queue, run::RunOwner::SteadyClock{},
                                           run::OwnerBounds{}, rowsTicker_.get());
  session_ = std::make_unique<run::QueueSession>(run::QueueSession::SteadyClock{},
                                                 run::QueueSessionBounds{}, sessionTicker_.get());
  sustained_ = std::make_unique<run::SustainedSession>(
      run::SustainedSession::SteadyClock{}, run::QueueSessionBounds{}, sustainedTicker_.get());
  owner_->AddListener(relay_);
  // The busy-disk callback leaves out the rows' own disks, so the owner sees only a session's or a
  // sustained write's.
  owner_->SetBusyDisks([this] { return DisksBusyFor(Measurer::Rows); });
  RelaySession();
  RelaySustained();
}

MeasuringCore::~MeasuringCore() {
  // The recorder, built on *owner_, is destroyed explicitly while the owner and its relay
  // registration are still whole.
  recorder_.reset();
  owner_->RemoveListener(relay_);
}

void MeasuringCore::RelaySession() {
  session_->AddStartListener([this] {
    sessionListeners_.TellEach([](const SessionCalls& calls) {
      if (calls.started) calls.started();
    });
  });
  session_->AddProgressListener([this](const run::QueueSessionProgress& progress) {
    sessionListeners_.TellEach([&progress](const SessionCalls& calls) {
      if (calls.ticked) calls.ticked(progress);
    });
  });
  session_->AddTestListener([this](const run::QueueSessionTest& test) {
    sessionListeners_.TellEach([&test](const SessionCalls& calls) {
      if (calls.testEnded) calls.testEnded(test);
    });
  });
  // Every registered listener hears the end before the recorder records it, as in the row relays
  // below.
  session_->AddListener([this](const run::QueueSessionEnd& end) {
    sessionListeners_.TellEach([&end](const SessionCalls& calls) {
      if (calls.ended) calls.ended(end);
    });
    if (recorder_ != nullptr) recorder_->RecordQueueSession(end);
  });
}

void MeasuringCore::RelaySustained() {
  sustained_->AddProgressListener([this](const run::SustainedSessionProgress& progress) {
    sustainedListeners_.TellEach([&progress](const SustainedCalls& calls) {
      if (calls.ticked) calls.ticked(progress);
    });
  });
  sustained_->AddListener([this](const run::SustainedSessionEnd& end) {
    sustainedListeners_.TellEach([&end](const SustainedCalls& calls) {
      if (calls.ended) calls.ended(end);
    });
    // A trial sustained write reaches the listeners but is never recorded.
    if (recorder_ != nullptr && !end.trial) recorder_->RecordSustainedWrite(end);
  });
}

history::RunRecorder& MeasuringCore::KeepHistory(HistoryKeeping keeping) {
  // The earlier recorder is destroyed before the new one is built, so two never exist at once; the
  // new one's tasks are posted to the core's queue.
  recorder_.reset();
  recorder_ = std::make_unique<history::RunRecorder>(
      *owner_, std::move(keeping.path), std::move(keeping.provenance),
      [&queue = queue_](std::function<void()> task) { queue.Post(std::move(task)); },
      std::move(keeping.zfsVersion), std::move(keeping.voice));
  return *recorder_;
}

// Only the pointer is kept: the listener must outlive its Listening, which erases the entry when
// it ends.
Listening MeasuringCore::Listen(run::RunListener& rows) { return rowListeners_.Add(&rows); }

Listening MeasuringCore::Listen(SessionCalls session) {
  return sessionListeners_.Add(std::move(session));
}

Listening MeasuringCore::Listen(SustainedCalls sustained) {
  return sustainedListeners_.Add(std::move(sustained));
}

std::vector<std::string> MeasuringCore::RowDisks() const {
  std::vector<std::string> disks;
  // Rows are numbered 1 to kRows; a row counts only while it runs and has a drive.
  for (int number = 1; number <= run::RunOwner::kRows; ++number) {
    const drives::Drive* drive = owner_->DriveOf(number);
    if (owner_->RowRunning(number) && drive != nullptr) disks.push_back(drive->DeviceKey());
  }
  return disks;
}

std::vector<MeasuringCore::MeasuredDisk> MeasuringCore::MeasuredDisks() const {
  std::vector<MeasuredDisk> measured;
  for (std::string& disk : RowDisks()) measured.push_back({Measurer::Rows, std::move(disk)});
  if (std::string disk = session_->Disk(); !disk.empty()) {
    measured.push_back({Measurer::Session, std::move(disk)});
  }
  if (std::string disk = sustained_->Disk(); !disk.empty()) {
    measured.push_back({Measurer::Sustained, std::move(disk)});
  }
  return measured;
}

// Example: rows on disk a and a session on b give {b} for Rows, {a} for Session and {a, b} for
// Sustained.
std::vector<std::string> MeasuringCore::DisksBusyFor(Measurer asking) const {
  std::vector<std::string> disks;
  for (const MeasuredDisk& measured : MeasuredDisks()) {
    if (measured.by != asking) disks.push_back(measured.disk);
  }
  return disks;
}

std::optional<run::QueueStart> MeasuringCore::SharedDiskRefusal(
    Measurer asking, const std::optional<drives::Drive>& drive) const {
  // A session on a plain folder (no drive picked) has no disk to share.
  if (!drive) return std::nullopt;
  const std::string disk = drive->DeviceKey();
  for (const MeasuredDisk& measured : MeasuredDisks()) {
    // The first other measurer on the same disk decides: a sustained write asking for the
    // session's disk gets MeasurementOnDisk, and one asking for a row's disk gets RowsOnDisk.
    if (measured.by == asking || measured.disk != disk) continue;
    return measured.by == Measurer::Rows ? run::QueueStart::RowsOnDisk
                                         : run::QueueStart::MeasurementOnDisk;
  }
  return std::nullopt;
}

run::QueueStart MeasuringCore::StartSession(const run::QueueOrder& order) {
  // A refusal returns before the session is touched; otherwise the session's own Start answer
  // comes back.
  if (const auto refused = SharedDiskRefusal(Measurer::Session, order.drive)) return *refused;
  return session_->Start(order);
}

run::QueueStart MeasuringCore::StartSustained(const run::SustainedOrder& order) {
  if (const auto refused = SharedDiskRefusal(Measurer::Sustained, order.drive)) return *refused;
  return sustained_->Start(order);
}

std::vector<std::string> MeasuringCore::WorkFiles() const {
  // The rows' files come first, then the session's, then the sustained write's.
  std::vector<std::string> files = owner_->OutstandingWorkFiles();
  for (std::string& file : session_->WorkFiles()) files.push_back(std::move(file));
  for (std::string& file : sustained_->WorkFiles()) files.push_back(std::move(file));
  return files;
}

void MeasuringCore::AbandonWorkFiles() const {
  owner_->AbandonWorkFiles();
  session_->AbandonWorkFiles();
  sustained_->AbandonWorkFiles();
}

void MeasuringCore::EndProcessIfRunning() const {
  owner_->EndProcessIfWorkersRun();
  session_->EndProcessIfRunning();
  sustained_->EndProcessIfRunning();
}

// Each relay tells the row listeners through TellEach, then the recorder if kept; a listener whose
// registration ends mid-round is not told.
void MeasuringCore::RowsRelay::RunBegan() {
  core_.rowListeners_.TellEach([](run::RunListener* listener) { listener->RunBegan(); });
  if (core_.recorder_ != nullptr) core_.recorder_->RunBegan();
}

void MeasuringCore::RowsRelay::RowStarted(int number) {
  core_.rowListeners_.TellEach([number](run::RunListener* listener) { listener->RowStarted(number); });
  if (core_.recorder_ != nullptr) core_.recorder_->RowStarted(number);
}

void MeasuringCore::RowsRelay::RowReported(const run::RunRecord& record) {
  core_.rowListeners_.TellEach([&record](run::RunListener* listener) { listener->RowReported(record); });
  if (core_.recorder_ != nullptr) core_.recorder_->RowReported(record);
}

void MeasuringCore::RowsRelay::RowEnded(int number, run::RowEnd how, bool runEnded) {
  core_.rowListeners_.TellEach(
      [&](run::RunListener* listener) { listener->RowEnded(number, how, runEnded); });
  if (core_.recorder_ != nullptr) core_.recorder_->RowEnded(number, how, runEnded);
}

void MeasuringCore::RowsRelay::RunTicked() {
  core_.rowListeners_.TellEach([](run::RunListener* listener) { listener->RunTicked(); });
  if (core_.recorder_ != nullptr) core_.recorder_->RunTicked();
}

}  // namespace core
