#include "cli/run_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "cli/row_places.h"
#include "cli/row_text.h"
#include "drives/drive_identity.h"
#include "drives/zfs_module.h"
#include "engine/bench_messages.h"
#include "history/history_writer.h"
#include "run/run_owner.h"
#include "system/block_freeing.h"
#include "system/drive_answer.h"
#include "system/file_io.h"
#include "system/simple_message_loop.h"
#include "system/window_messages.h"
#include "wording/run_status_text.h"

namespace cli {
namespace {

// How often the loop looks at the run: the progress line's redraw, and a stop within a second.
constexpr std::chrono::milliseconds kLookEvery{100};

template <std::size_t N>
int ItemOf(std::int32_t value, const std::int32_t (&choices)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (choices[i] == value) return static_cast<int>(i);
  }
  return 0;
}

void Say(const std::string& text) {
  std::fputs(("korvalo-cli: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// The run's front end: the window the workers' end messages come to, and the listener that
// makes, prints and keeps each row's record as it reports.
class TerminalRun final : public platform::MessageHandler, public run::RunListener {
 public:
  TerminalRun(const RunCommand& command, history::Provenance provenance, bool progressShown)
      : command_(command),
        provenance_(std::move(provenance)),
        zfsVersion_(platform::ZfsModuleVersion("/sys")),
        decimalSeparator_(LocaleDecimalSeparator()),
        progress_(stderr, progressShown),
        owner_(std::make_unique<run::RunOwner>(registration_.handle())) {
    owner_->AddListener(*this);
  }

  run::RunOwner& Owner() { return *owner_; }
  platform::SimpleMessageLoop& Loop() { return loop_; }
  ProgressLine& Progress() { return progress_; }

  // The drives' identities and free space before the run, for the records; and the history.
  void Prepare(const run::StartPlan& plan) {
    spaces_ = plan.spaces;
    const auto table = platform::CurrentDriveTable();
    for (const run::RowSettings& row : plan.rows) {
      if (const platform::Drive* drive = table->Find(row.drive)) {
        identities_.try_emplace(row.drive, platform::ProbeDriveIdentity(*drive));
      }
    }
    if (command_.noHistory) return;
    const std::string path = history::HistoryFilePath();
    if (path.empty()) {
      Say("no data folder ($XDG_DATA_HOME, $HOME): the history keeps nothing of this run");
      return;
    }
    writer_ = std::make_unique<history::HistoryWriter>(
        path,
        [shared = written_](const history::HistoryWriter::Written& written) {
          const std::lock_guard lock(shared->mutex);
          if (written.error != 0) shared->errors.push_back(written.error);
        },
        [](const history::HistoryWriter::Deleted&) {});
  }

  // The records handed to the history are in its file, or said on stderr. Returns whether every
  // one was written.
  bool FinishHistory() {
    if (!writer_) return true;
    const std::size_t left = writer_->WriteOutstanding();
    const std::lock_guard lock(written_->mutex);
    for (const int error : written_->errors) {
      Say("the history could not keep a record: " + std::string(std::strerror(error)));
    }
    return left == 0 && written_->errors.empty();
  }

  platform::LRESULT WndProc(platform::UINT message, platform::WPARAM wParam,
                            platform::LPARAM lParam) override {
    const int number = static_cast<int>(wParam);
    if (message == engine::WM_BENCHEND) owner_->BenchEnd(number, lParam);
    if (message == engine::WM_BENCHABORTED) owner_->BenchAborted(number, lParam);
    if (message == engine::WM_BENCHSTOPPED) owner_->BenchStopped(number, lParam);
    return 0;
  }

  void RowReported(const run::RunRecord& record) override {
    std::optional<platform::DriveSpace> space;
    if (const auto it = spaces_.find(record.order.drive); it != spaces_.end()) space = it->second;
    platform::DriveIdentity identity;
    if (const auto it = identities_.find(record.order.drive); it != identities_.end()) {
      identity = it->second;
    }
    history::HistoryRecord made =
        history::MakeHistoryRecord(record, provenance_, std::move(identity), space, zfsVersion_);
    // As the window: a row that measured nothing is no run of its drive, and is not kept.
    const bool kept = writer_ != nullptr && record.details.MeasuredAny();
    progress_.Clear();
    const std::string text = command_.json ? RowJson(made)
                                           : (printed_ > 0 ? "\n" : "") +
                                                 RowText(made, decimalSeparator_, kept);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    ++printed_;
    if (kept) writer_->Add(std::move(made));
  }

 private:
  struct WrittenErrors {
    std::mutex mutex;
    std::vector<int> errors;
  };

  const RunCommand& command_;
  history::Provenance provenance_;
  std::optional<std::string> zfsVersion_;
  char decimalSeparator_;
  ProgressLine progress_;
  std::map<char, platform::DriveSpace> spaces_;
  std::map<char, platform::DriveIdentity> identities_;
  std::shared_ptr<WrittenErrors> written_ = std::make_shared<WrittenErrors>();
  int printed_ = 0;
  platform::SimpleMessageLoop loop_;
  platform::WindowRegistration registration_{*this, loop_};
  // Last but the owner: destroyed after it, so no record is handed to a writer that is gone.
  std::unique_ptr<history::HistoryWriter> writer_;
  std::unique_ptr<run::RunOwner> owner_;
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
  const RowPlaces places = PlaceRows(command.rows, platform::HostDriveTable(),
                                     std::chrono::milliseconds(platform::DriveAnswerMs()));
  if (places.outcome != RowPlaces::Outcome::Ready) {
    Say(places.message);
    return places.outcome == RowPlaces::Outcome::NotAnswering ? kDriveNotAnswering : kUsage;
  }
  platform::SetCurrentDriveTable(places.table);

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
        RowList(plan.tooBig) + " would not fit in their drive's free space; nothing was started (--yes starts anyway)");
    return kUsage;
  }
  front.Prepare(plan);

  platform::SimpleMessageLoop& loop = front.Loop();
  const run::StartOutcome started = owner.Start(plan);
  signals.KeepFilesToRemove(owner.OutstandingWorkFiles());
  if (started.failure || !started.diskNotAnswering.empty() || !started.workerLeftOnDisk.empty()) {
    Say(wording::NoticeText(owner.Watch().NoticeAt(owner.NowMs()).value_or(run::RunWatch::StartNotice{})));
  }
  if (started.failure) Say("a worker thread could not be started");

  // The first signal stops the run as 中止 does, seen at the loop's next look.
  int stopSignal = 0;
  bool stopped = false;
  while (owner.Outstanding() > 0) {
    loop.PumpUntil([&] { return owner.Outstanding() == 0 || (signals.Received() != 0 && !stopped); },
                   kLookEvery);
    if (signals.Received() != 0 && !stopped) {
      stopped = true;
      stopSignal = signals.Received();
      owner.Stop();
    }
    owner.Look();
    signals.KeepFilesToRemove(owner.OutstandingWorkFiles());
    if (owner.Outstanding() > 0) front.Progress().Show(wording::StatusText(owner.Watch(), owner.NowMs()), owner.NowMs());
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
  if (!watch.LeftBehindRows().empty() || !started.diskNotAnswering.empty() ||
      !started.workerLeftOnDisk.empty()) {
    status = kDriveNotAnswering;
  }
  if (stopSignal != 0) status = platform::StatusAfterSignal(stopSignal);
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
