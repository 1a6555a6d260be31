#include "core/measuring_core.h"

#include <utility>

#include "system/queue_ticker.h"

namespace core {

MeasuringCore::MeasuringCore(sys::MessageQueue& queue, MakeTicker makeTicker)
    : queue_(queue) {
  if (!makeTicker) {
    makeTicker = [&queue] { return std::make_unique<sys::QueueTicker>(queue); };
  }
  rowsTicker_ = makeTicker();
  sessionTicker_ = makeTicker();
  owner_ = std::make_unique<run::RunOwner>(queue, run::RunOwner::SteadyClock{},
                                           run::OwnerBounds{}, rowsTicker_.get());
  session_ = std::make_unique<run::QueueSession>(run::QueueSession::SteadyClock{},
                                                 run::QueueSessionBounds{}, sessionTicker_.get());
  owner_->AddListener(relay_);
  // Rows and a deep-queue session on one disk would each time the other's transfers.
  owner_->SetBusyDisks([this] {
    const std::string disk = session_->Disk();
    return disk.empty() ? std::vector<std::string>{} : std::vector<std::string>{disk};
  });
  RelaySession();
}

MeasuringCore::~MeasuringCore() {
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
  session_->AddListener([this](const run::QueueSessionEnd& end) {
    sessionListeners_.TellEach([&end](const SessionCalls& calls) {
      if (calls.ended) calls.ended(end);
    });
    if (recorder_ != nullptr) recorder_->RecordQueueSession(end);
  });
}

history::RunRecorder& MeasuringCore::KeepHistory(HistoryKeeping keeping) {
  recorder_.reset();
  recorder_ = std::make_unique<history::RunRecorder>(
      *owner_, std::move(keeping.path), std::move(keeping.provenance),
      [&queue = queue_](std::function<void()> task) { queue.Post(std::move(task)); },
      std::move(keeping.zfsVersion), std::move(keeping.voice));
  return *recorder_;
}

Listening MeasuringCore::Listen(run::RunListener& rows) { return rowListeners_.Add(&rows); }

Listening MeasuringCore::Listen(SessionCalls session) {
  return sessionListeners_.Add(std::move(session));
}

std::vector<std::string> MeasuringCore::RowDisks() const {
  std::vector<std::string> disks;
  for (int number = 1; number <= run::RunOwner::kRows; ++number) {
    const drives::Drive* drive = owner_->DriveOf(number);
    if (owner_->RowRunning(number) && drive != nullptr) disks.push_back(drive->DeviceKey());
  }
  return disks;
}

run::QueueStart MeasuringCore::StartSession(const run::QueueOrder& order) {
  return session_->Start(order, RowDisks());
}

std::vector<std::string> MeasuringCore::WorkFiles() const {
  std::vector<std::string> files = owner_->OutstandingWorkFiles();
  for (std::string& file : session_->WorkFiles()) files.push_back(std::move(file));
  return files;
}

void MeasuringCore::AbandonWorkFiles() const {
  owner_->AbandonWorkFiles();
  session_->AbandonWorkFiles();
}

void MeasuringCore::EndProcessIfRunning() const {
  owner_->EndProcessIfWorkersRun();
  session_->EndProcessIfRunning();
}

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
