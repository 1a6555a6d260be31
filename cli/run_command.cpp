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
#include "cli/terminal_measurement.h"
#include "core/measuring_core.h"
#include "history/history_writer.h"
#include "history/run_recorder.h"
#include "run/run_owner.h"
#include "wording/run_status_text.h"

namespace cli {
namespace {

template <std::size_t N>
int ItemOf(std::int32_t value, const std::array<std::int32_t, N>& choices) {
  for (std::size_t i = 0; i < N; ++i) {
    if (choices[i] == value) return static_cast<int>(i);
  }
  return 0;
}

// The run's views: the one that draws its progress on each of the owner's ticks, and the view of
// the history's recorder that prints each row's record as it is made.
class TerminalRun final : public run::RunListener, public history::RecordListener {
 public:
  TerminalRun(const RunCommand& command, TerminalMeasurement& measurement, const Console& console)
      : command_(command),
        console_(console),
        kept_(measurement.HistoryKept()),
        owner_(measurement.Core().Owner()),
        recorder_(measurement.Recorder()),
        progress_(stderr, console.ProgressShown(), TerminalTakesEscapes(std::getenv("TERM"))),
        listening_(measurement.Core().Listen(*this)) {
    recorder_.SetListener(this);
  }
  ~TerminalRun() override { recorder_.SetListener(nullptr); }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  ProgressLine& Progress() { return progress_; }
  // Whether the history failed to keep a record it was handed.
  bool WriteFailed() const { return writeFailed_; }

  void RunTicked() override {
    if (owner_.Outstanding() == 0) return;
    progress_.Show(wording::StatusTexts(owner_.Watch(), owner_.NowMs(), console_.Language()),
                   owner_.NowMs());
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
  const bool kept_;
  run::RunOwner& owner_;
  history::RunRecorder& recorder_;
  ProgressLine progress_;
  bool writeFailed_ = false;
  int printed_ = 0;
  core::Listening listening_;
};

std::string RowList(const std::vector<int>& rows) {
  std::string text;
  for (const int row : rows) text += (text.empty() ? "" : ", ") + std::to_string(row);
  return text;
}

}  // namespace

int RunMeasurement(const RunCommand& command, const history::Provenance& provenance,
                   sys::StopSignals& signals, Console& console) {
  std::vector<Place> wanted;
  for (const RowRequest& row : command.rows) wanted.push_back(row.place);
  const PlacedOrEnded placed = PlaceOrEnd(wanted, true, signals, console);
  if (!placed.Placed()) return placed.status;
  const RowPlaces& places = placed.places;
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

  TerminalMeasurement measurement(command.noHistory, provenance, console);
  TerminalRun front(command, measurement, console);
  run::RunOwner& owner = measurement.Core().Owner();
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

  // The first signal stops the run as 中止 does; so does a reader of the results that has gone.
  const Stopping stopping = measurement.WaitWhile([&owner] { return owner.Outstanding() > 0; },
                                                  [&owner] { owner.Stop(); }, signals, console);
  front.Progress().Clear();

  const run::RunWatch& watch = owner.Watch();
  for (const run::RowTrouble& trouble : watch.Troubles()) {
    console.Say(wording::TroubleText(trouble, console.Language()));
  }
  if (stopping.readerGone) {
    console.Say(console.Pick("結果の読み手がいなくなったため、測定を中止しました",
                             "the results' reader has gone: the run was stopped"));
  }
  if (watch.Stopped() || !watch.LeftBehindRows().empty()) {
    console.Say(wording::EndedText(watch.ElapsedMs(owner.NowMs()), watch.StoppedRows(),
                                   watch.LeftBehindRows(), console.Language()));
  }
  std::vector<std::string> workFiles;
  for (const run::RunRecord& record : owner.Records()) workFiles.push_back(record.order.path);
  TerminalMeasurement::WaitForRemovals(workFiles);
  const bool historyWritten = measurement.FinishHistory() && !front.WriteFailed();

  int status = kAllReported;
  if (!watch.Troubles().empty() || started.failure || !historyWritten) status = kRowFailed;
  // Rows refused before they started: a deep-queue session (of this user's programs) measures
  // their disk.
  if (status == kAllReported && !started.diskMeasuredElsewhere.empty()) status = kUsage;
  status = TerminalMeasurement::EndStatus(status, stopping, console);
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
