#include "cli/run_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "cli/say.h"
#include "cli/terminal_recorder.h"
#include "cli/row_places.h"
#include "cli/row_text.h"
#include "drives/zfs_module.h"
#include "engine/bench_messages.h"
#include "history/history_writer.h"
#include "history/run_recorder.h"
#include "run/run_owner.h"
#include "system/block_freeing.h"
#include "system/drive_answer.h"
#include "system/file_io.h"
#include "system/queue_ticker.h"
#include "system/simple_message_loop.h"
#include "system/window_messages.h"
#include "wording/run_status_text.h"

namespace cli {
namespace {

// How often the loop looks for a signal between the run's own messages and ticks.
constexpr std::chrono::milliseconds kSignalLookEvery{100};

template <std::size_t N>
int ItemOf(std::int32_t value, const std::int32_t (&choices)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (choices[i] == value) return static_cast<int>(i);
  }
  return 0;
}


// The run's front end: the window the workers' end messages come to, the view of the run that
// draws its progress on each of the owner's ticks, and the view of the history's recorder that
// prints each row's record as it is made.
class TerminalRun final : public platform::MessageHandler,
                          public run::RunListener,
                          public history::RecordListener {
 public:
  TerminalRun(const RunCommand& command, const history::Provenance& provenance, bool progressShown)
      : command_(command),
        decimalSeparator_(LocaleDecimalSeparator()),
        progress_(stderr, progressShown),
        owner_(std::make_unique<run::RunOwner>(registration_.handle(), run::RunOwner::SteadyClock{},
                                               run::OwnerBounds{}, &ticker_)) {
    owner_->AddListener(*this);
    TerminalRecorder made = MakeTerminalRecorder(*owner_, command.noHistory, provenance, loop_);
    recorder_ = std::move(made.recorder);
    kept_ = made.kept;
    recorder_->SetListener(this);
    owner_->AddListener(*recorder_);
  }

  run::RunOwner& Owner() { return *owner_; }
  platform::SimpleMessageLoop& Loop() { return loop_; }
  ProgressLine& Progress() { return progress_; }

  // The records handed to the history are in its file, or said on stderr. Returns whether every
  // one was written.
  bool FinishHistory() {
    const std::size_t left = recorder_->WriteOutstanding();
    // The writer's last answers, posted to this thread.
    loop_.PumpUntil([] { return false; }, std::chrono::milliseconds(0));
    return left == 0 && !writeFailed_;
  }

  platform::LRESULT WndProc(platform::UINT message, platform::WPARAM wParam,
                            platform::LPARAM lParam) override {
    owner_->TakeWorkerMessage(message, wParam, lParam);
    return 0;
  }

  void RunTicked() override {
    if (owner_->Outstanding() == 0) return;
    progress_.Show(wording::StatusText(owner_->Watch(), owner_->NowMs()), owner_->NowMs());
  }

  void RecordMade(const run::RunRecord& run, const history::HistoryRecord& made) override {
    // As the window: a row that measured nothing is no run of its drive, and is not kept.
    const bool kept = kept_ && run.details.MeasuredAny();
    progress_.Clear();
    const std::string text =
        command_.json ? RowJson(made)
                      : (printed_ > 0 ? "\n" : "") + RowText(made, decimalSeparator_, kept);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    ++printed_;
  }

  void WriteAnswered(const history::HistoryWriter::Written& written,
                     const history::HistoryRecord* /*made*/, std::uint64_t /*runId*/) override {
    // Without a history file (--no-history) there was nothing to write to.
    if (written.error == 0 || !kept_) return;
    writeFailed_ = true;
    progress_.Clear();
    Say("the history could not keep a record: " + std::string(std::strerror(written.error)));
  }

 private:
  const RunCommand& command_;
  char decimalSeparator_;
  ProgressLine progress_;
  bool kept_ = false;
  bool writeFailed_ = false;
  int printed_ = 0;
  platform::SimpleMessageLoop loop_;
  platform::WindowRegistration registration_{*this, loop_};
  // Keeps the run's time on this thread; outlives the owner.
  platform::QueueTicker ticker_{loop_};
  std::unique_ptr<run::RunOwner> owner_;
  // After the owner: destroyed before it, so the owner never tells a recorder that is gone.
  std::unique_ptr<history::RunRecorder> recorder_;
};

std::string RowList(const std::vector<int>& rows) {
  std::string text;
  for (const int row : rows) text += (text.empty() ? "" : ", ") + std::to_string(row);
  return text;
}

}  // namespace

int RunMeasurement(const RunCommand& command, const history::Provenance& provenance,
                   platform::StopSignals& signals, bool progressShown) {
  // Work files are removed and freed off this thread, even where a limit refuses new threads.
  platform::KeepFreeingThread();
  const RowPlaces places = PlaceRows(command.rows, drives::HostDriveTable(),
                                     std::chrono::milliseconds(platform::DriveAnswerMs()),
                                     [&signals] { return signals.Received() != 0; });
  if (places.outcome == RowPlaces::Outcome::Refused) {
    Say(places.message);
    return kUsage;
  }
  if (places.outcome != RowPlaces::Outcome::Ready) {
    // The check may still wait on its drive: the process ends here, with no exit-time work that
    // could wait on that thread.
    if (!places.message.empty()) Say(places.message);
    std::fflush(nullptr);
    std::_Exit(places.outcome == RowPlaces::Outcome::Stopped
                   ? platform::StatusAfterSignal(signals.Received())
                   : kDriveNotAnswering);
  }
  drives::SetCurrentDriveTable(places.table);

  std::vector<run::RowSettings> rows;
  for (std::size_t i = 0; i < command.rows.size(); ++i) {
    run::RowSettings row;
    row.number = static_cast<int>(i) + 1;
    row.drive = places.letters[i];
    row.blockSizeItem = ItemOf(command.rows[i].blockKb, kBlockKbChoices);
    row.repeatItem = ItemOf(command.rows[i].count, kCountChoices);
    row.random = command.rows[i].random;
    rows.push_back(row);
  }

  TerminalRun front(command, provenance, progressShown);
  run::RunOwner& owner = front.Owner();
  const run::StartPlan plan = owner.Plan(rows);
  if (!plan.tooBig.empty() && !command.yes) {
    Say("the work files of " + std::string(plan.tooBig.size() == 1 ? "row " : "rows ") +
        RowList(plan.tooBig) +
        " would not fit in their drive's free space; nothing was started (--yes starts anyway)");
    return kUsage;
  }

  platform::SimpleMessageLoop& loop = front.Loop();
  const run::StartOutcome started = owner.Start(plan);
  signals.KeepFilesToRemove(owner.OutstandingWorkFiles());
  if (started.failure || !started.diskNotAnswering.empty() || !started.workerLeftOnDisk.empty() ||
      !started.diskMeasuredElsewhere.empty()) {
    Say(wording::NoticeText(
        owner.Watch().NoticeAt(owner.NowMs()).value_or(run::RunWatch::StartNotice{})));
  }
  if (started.failure) Say("a worker thread could not be started");

  // The owner keeps the run's time on this loop (its ticks draw the progress and give up on
  // workers that do not stop). The first signal stops the run as 中止 does.
  int stopSignal = 0;
  while (owner.Outstanding() > 0) {
    loop.PumpUntil(
        [&] { return owner.Outstanding() == 0 || (signals.Received() != 0 && stopSignal == 0); },
        kSignalLookEvery);
    if (signals.Received() != 0 && stopSignal == 0) {
      stopSignal = signals.Received();
      owner.Stop();
    }
    signals.KeepFilesToRemove(owner.OutstandingWorkFiles());
  }
  front.Progress().Clear();

  const run::RunWatch& watch = owner.Watch();
  for (const run::RowTrouble& trouble : watch.Troubles()) Say(wording::TroubleText(trouble));
  if (watch.Stopped() || !watch.LeftBehindRows().empty()) {
    Say(wording::EndedText(watch.ElapsedMs(owner.NowMs()), watch.StoppedRows(),
                           watch.LeftBehindRows()));
  }
  // The work files of the rows that ended are removed on their disks' freeing threads: the
  // program ends once they are gone, or leaves them to the end's own removal.
  for (const run::RunRecord& record : owner.Records()) {
    platform::WaitForPendingDeletions(record.order.path.c_str(), platform::DriveAnswerMs());
  }
  const bool historyWritten = front.FinishHistory();

  int status = kAllReported;
  if (!watch.Troubles().empty() || started.failure || !historyWritten) status = kRowFailed;
  // Rows refused before they started: a deep-queue session (of this user's programs) measures
  // their disk.
  if (status == kAllReported && !started.diskMeasuredElsewhere.empty()) status = kUsage;
  if (stopSignal != 0) status = platform::StatusAfterSignal(stopSignal);
  // A drive that did not answer says more than the signal that stopped the run: its work file
  // is still there, and the drive wants looking at.
  if (!watch.LeftBehindRows().empty() || !started.diskNotAnswering.empty() ||
      !started.workerLeftOnDisk.empty()) {
    status = kDriveNotAnswering;
  }
  owner.AbandonWorkFiles();
  // A worker given up on may still wait on its drive: the process ends here, without destructors
  // that would race it.
  if (!watch.LeftBehindRows().empty()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace cli
