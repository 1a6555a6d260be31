#include "cli/run_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/errno_text.h"
#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "cli/row_places.h"
#include "cli/row_text.h"
#include "cli/terminal.h"
#include "cli/terminal_recorder.h"
#include "cli/work_files_left.h"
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

// How often the loop looks for a signal, and for the results' reader, between the run's own
// messages and ticks.
constexpr std::chrono::milliseconds kSignalLookEvery{100};

template <std::size_t N>
int ItemOf(std::int32_t value, const std::array<std::int32_t, N>& choices) {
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
  TerminalRun(const RunCommand& command, const history::Provenance& provenance,
              const Console& console)
      : command_(command),
        console_(console),
        progress_(stderr, console.ProgressShown(), TerminalTakesEscapes(std::getenv("TERM"))),
        owner_(std::make_unique<run::RunOwner>(registration_.handle(), run::RunOwner::SteadyClock{},
                                               run::OwnerBounds{}, &ticker_)) {
    owner_->AddListener(*this);
    TerminalRecorder made =
        MakeTerminalRecorder(*owner_, command.noHistory, provenance, loop_, console);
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
    progress_.Show(wording::StatusTexts(owner_->Watch(), owner_->NowMs(), console_.Language()),
                   owner_->NowMs());
  }

  void RecordMade(const run::RunRecord& run, const history::HistoryRecord& made) override {
    // As the window: a row the history does not keep is said so.
    const bool kept = kept_ && history::HistoryKeeps(run);
    progress_.Clear();
    const std::string text =
        command_.json ? RowJson(made)
                      : (printed_ > 0 ? "\n" : "") +
                            RowText(made, console_.DecimalSeparator(), kept, console_.Language());
    // A reader that has gone is noticed by the run's loop, which stops the run.
    console_.Print(text);
    ++printed_;
  }

  void WriteAnswered(const history::HistoryWriter::Written& written,
                     const history::HistoryRecord* /*made*/, std::uint64_t /*runId*/) override {
    // Without a history file (--no-history) there was nothing to write to.
    if (written.error == 0 || !kept_) return;
    writeFailed_ = true;
    progress_.Clear();
    console_.Say(console_.Pick("履歴に記録できませんでした: ", "the history could not keep a record: ") +
                 ErrnoText(written.error, console_.Language()));
  }

 private:
  const RunCommand& command_;
  const Console& console_;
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
                   platform::StopSignals& signals, Console& console) {
  // Work files are removed and freed off this thread, even where a limit refuses new threads.
  platform::KeepFreeingThread();
  std::vector<Place> wanted;
  for (const RowRequest& row : command.rows) wanted.push_back(row.place);
  const RowPlaces places = PlaceRows(wanted, drives::HostDriveTable(),
                                     std::chrono::milliseconds(platform::DriveAnswerMs()),
                                     [&signals] { return signals.Received() != 0; },
                                     console.Language());
  if (places.outcome == RowPlaces::Outcome::Refused) {
    console.Say(places.message);
    return kUsage;
  }
  if (places.outcome != RowPlaces::Outcome::Ready) {
    // The check may still wait on its drive: the process ends here, with no exit-time work that
    // could wait on that thread.
    if (!places.message.empty()) console.Say(places.message);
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
    row.blockSizeItem = ItemOf(command.rows[i].blockKb, run::BlockSizesKb());
    row.repeatItem = ItemOf(command.rows[i].count, run::RepeatCounts());
    row.random = command.rows[i].random;
    rows.push_back(row);
  }

  TerminalRun front(command, provenance, console);
  run::RunOwner& owner = front.Owner();
  const run::StartPlan plan = owner.Plan(rows);
  if (!plan.tooBig.empty() && !command.yes) {
    const std::string list = RowList(plan.tooBig);
    console.Say(console.Pick(
        list + " 行目の作業ファイルがドライブの空きに収まりません。何も始めていません (--yes で始めます)",
        (plan.tooBig.size() == 1 ? "the work file of row " + list + " would not fit in its drive's"
                                 : "the work files of rows " + list + " would not fit in their drives'") +
            " free space; nothing was started (--yes starts anyway)"));
    return kUsage;
  }

  platform::SimpleMessageLoop& loop = front.Loop();
  const run::StartOutcome started = owner.Start(plan);
  signals.KeepFilesToRemove(owner.OutstandingWorkFiles());
  if (started.failure || !started.diskNotAnswering.empty() || !started.workerLeftOnDisk.empty() ||
      !started.diskMeasuredElsewhere.empty()) {
    console.Say(wording::NoticeText(
        owner.Watch().NoticeAt(owner.NowMs()).value_or(run::RunWatch::StartNotice{}),
        console.Language()));
  }
  if (started.failure) {
    console.Say(console.Pick("作業スレッドを始められませんでした", "a worker thread could not be started"));
  }

  // The owner keeps the run's time on this loop (its ticks draw the progress and give up on
  // workers that do not stop). The first signal stops the run as 中止 does; so does a reader of
  // the results that has gone, as a closed pipe would end the program.
  int stopSignal = 0;
  bool readerGone = false;
  const auto stopAsked = [&] {
    return signals.Received() != 0 || console.Out().ReaderGone();
  };
  while (owner.Outstanding() > 0) {
    loop.PumpUntil(
        [&] { return owner.Outstanding() == 0 || (stopSignal == 0 && !readerGone && stopAsked()); },
        kSignalLookEvery);
    if (stopSignal == 0 && !readerGone && stopAsked()) {
      stopSignal = signals.Received();
      readerGone = stopSignal == 0;
      owner.Stop();
    }
    signals.KeepFilesToRemove(owner.OutstandingWorkFiles());
  }
  front.Progress().Clear();

  const run::RunWatch& watch = owner.Watch();
  for (const run::RowTrouble& trouble : watch.Troubles()) {
    console.Say(wording::TroubleText(trouble, console.Language()));
  }
  if (readerGone) {
    console.Say(console.Pick("結果の読み手がいなくなったため、測定を中止しました",
                             "the results' reader has gone: the run was stopped"));
  }
  if (watch.Stopped() || !watch.LeftBehindRows().empty()) {
    console.Say(wording::EndedText(watch.ElapsedMs(owner.NowMs()), watch.StoppedRows(),
                                   watch.LeftBehindRows(), console.Language()));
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
  if (readerGone) status = kOutputGone;
  // A file left behind says more than a signal: it takes room until someone removes it.
  if (SayWorkFilesLeft(console)) status = kFileLeft;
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
