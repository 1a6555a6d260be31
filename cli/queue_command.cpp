#include "cli/queue_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "cli/row_places.h"
#include "cli/say.h"
#include "cli/terminal_recorder.h"
#include "cli/text_table.h"
#include "drives/zfs_module.h"
#include "engine/queue_figures.h"
#include "engine/queue_runner.h"
#include "history/history_writer.h"
#include "history/queue_record_line.h"
#include "history/run_recorder.h"
#include "run/queue_session.h"
#include "run/run_owner.h"
#include "system/block_freeing.h"
#include "system/drive_answer.h"
#include "system/queue_ticker.h"
#include "system/simple_message_loop.h"
#include "system/window_messages.h"
#include "wording/display_path.h"
#include "wording/queue_texts.h"

namespace cli {
namespace {

// How often the loop looks for a signal.
constexpr std::chrono::milliseconds kLookEvery{100};

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// A direction's figures as the window's cells and tooltips show them: each the median over the
// loops (engine/queue_figures.h). A figure from loops too short to trust is marked.
struct DirectionFigures {
  std::string megabytesPerSecond = "-";
  std::string iops = "-";
  std::string latency = "-";  // "p50 / p99" in µs
};

DirectionFigures FiguresOf(const engine::QueueTestResult* result) {
  if (result == nullptr || result->loops.empty()) return {};
  const engine::QueueFigures figures = engine::FiguresOf(*result);
  const engine::LatencyPercentiles& latency =
      (result->test.mix == engine::QueueMix::Write ? figures.write : figures.read).latency;
  const std::string mark = figures.shortLoops > 0 ? "*" : "";
  return {wording::QueueFigureText(*result, wording::QueueUnit::MegabytesPerSecond) + mark,
          wording::QueueFigureText(*result, wording::QueueUnit::Iops) + mark,
          Fixed(static_cast<double>(latency.p50) / 1000.0, 1) + " / " +
              Fixed(static_cast<double>(latency.p99) / 1000.0, 1)};
}

// Why a test did not run on io_uring with registered buffers, and what lifts it.
std::string EngineNote(const engine::QueueTestResult& result) {
  const std::string ran = result.engine == platform::IoQueueEngine::LibAio
                              ? "ran on libaio"
                              : "ran on io_uring without registered buffers";
  switch (result.ioUringError) {
    case ENOMEM:
      return ran + ": the memory-lock limit (ulimit -l) is below them; raise memlock "
                   "(/etc/security/limits.conf) to register them";
    case EPERM:
    case EACCES:
      return ran + ": io_uring is disabled (sysctl kernel.io_uring_disabled=0 allows it)";
    case ENOSYS:
      return ran + ": the kernel has no io_uring, or a seccomp profile refuses it";
    default:
      return ran + (result.ioUringError != 0
                        ? " (io_uring: " + std::string(std::strerror(result.ioUringError)) + ")"
                        : std::string());
  }
}

// `text` in lines of at most 80 columns (words of plain ASCII), each after the first indented.
std::string Wrapped(const std::string& text) {
  constexpr std::size_t kColumns = 80;
  std::string out;
  std::size_t lineStart = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (out.size() > lineStart && out.size() - lineStart + 1 + word.size() > kColumns) {
      out += "\n ";
      lineStart = out.size() - 2;
    } else if (out.size() > lineStart) {
      out += ' ';
    }
    out += word;
    at = end + 1;
  }
  return out + "\n";
}

// Lines below the table, each note once with the tests it concerns: tests not on the best engine,
// and tests with loops too short to trust (their figures marked *).
std::string ResultNotes(const std::vector<engine::QueueTestResult>& ran) {
  std::vector<std::pair<std::string, std::string>> notes;  // note, tests
  const auto add = [&notes](const std::string& note, const std::string& test) {
    auto found = std::find_if(notes.begin(), notes.end(),
                              [&note](const auto& entry) { return entry.first == note; });
    if (found == notes.end()) found = notes.insert(notes.end(), {note, ""});
    found->second += (found->second.empty() ? "" : ", ") + test;
  };
  for (const engine::QueueTestResult& result : ran) {
    const std::string name = engine::QueueTestName(result.test) + " " +
                             (result.test.mix == engine::QueueMix::Read    ? "read"
                              : result.test.mix == engine::QueueMix::Write ? "write"
                                                                           : "mixed");
    if (!result.RanOnBestEngine()) add(EngineNote(result), name);
    if (const int shortLoops = engine::FiguresOf(result).shortLoops; shortLoops > 0) {
      add(": loops too short to trust (under 0.1 s, or fewer than " +
              std::to_string(engine::kTrustedRequestsPerSlot) +
              " requests per request in flight); use longer --seconds",
          name + " (" + std::to_string(shortLoops) + ")");
    }
  }
  std::string text;
  for (const auto& [note, tests] : notes) {
    // The figures of tests with loops too short are marked * in the table, and their note too.
    text += note.starts_with(":") ? Wrapped("* " + tests + note) : Wrapped(tests + " " + note);
  }
  return text;
}

// One line per test: its read and its write, each where it ran.
std::string ResultTable(const std::vector<engine::QueueTest>& reads,
                        const std::vector<engine::QueueTestResult>& ran) {
  std::vector<std::vector<std::string>> rows{{"test", "read MB/s", "write MB/s", "read IOPS",
                                              "write IOPS", "read p50/p99 µs", "write p50/p99 µs"}};
  const auto find = [&ran](const engine::QueueTest& read, engine::QueueMix mix) {
    engine::QueueTest wanted = read;
    wanted.mix = mix;
    for (const engine::QueueTestResult& result : ran) {
      if (result.test == wanted) return &result;
    }
    return static_cast<const engine::QueueTestResult*>(nullptr);
  };
  for (const engine::QueueTest& read : reads) {
    const DirectionFigures r = FiguresOf(find(read, engine::QueueMix::Read));
    const DirectionFigures w = FiguresOf(find(read, engine::QueueMix::Write));
    rows.push_back({engine::QueueTestName(read), r.megabytesPerSecond, w.megabytesPerSecond, r.iops,
                    w.iops, r.latency, w.latency});
  }
  return TextTable(rows) +
         "(1 MB = 1,000,000 bytes; each figure the median over the loops; latency from each\n"
         " request's submission to its completion: fio's lat, not its clat)\n" +
         ResultNotes(ran);
}

// The front end of the session: the owner the history's recorder belongs to (it runs no rows
// here), the recorder, and its view, which prints each record's line as the history answers.
class TerminalQueue final : public platform::MessageHandler, public history::RecordListener {
 public:
  TerminalQueue(const QueueCommand& command, const history::Provenance& provenance)
      : command_(command), owner_(std::make_unique<run::RunOwner>(registration_.handle())) {
    TerminalRecorder made = MakeTerminalRecorder(*owner_, command.noHistory, provenance, loop_);
    recorder_ = std::move(made.recorder);
    kept_ = made.kept;
    recorder_->SetListener(this);
  }

  platform::SimpleMessageLoop& Loop() { return loop_; }
  history::RunRecorder& Recorder() { return *recorder_; }

  // The records handed to the history are in its file, or said on stderr. Returns whether every
  // one was written.
  bool FinishHistory() {
    const std::size_t left = recorder_->WriteOutstanding();
    loop_.PumpUntil([] { return false; }, std::chrono::milliseconds(0));
    return left == 0 && !writeFailed_;
  }

  platform::LRESULT WndProc(platform::UINT, platform::WPARAM, platform::LPARAM) override {
    return 0;
  }

  void QueueWriteAnswered(const history::HistoryWriter::Written& written,
                          const history::QueueRecord& made) override {
    if (command_.json) {
      history::LineOptions options;
      options.withSummary = true;
      const std::string line = history::QueueRecordLine(made, options) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
    // Without a history file (--no-history) there was nothing to write to.
    if (written.error == 0 || !kept_ || writeFailed_) return;
    writeFailed_ = true;
    Say("the history could not keep a record: " + std::string(std::strerror(written.error)));
  }

 private:
  const QueueCommand& command_;
  bool kept_ = false;
  bool writeFailed_ = false;
  platform::SimpleMessageLoop loop_;
  platform::WindowRegistration registration_{*this, loop_};
  std::unique_ptr<run::RunOwner> owner_;
  // After the owner: destroyed before it.
  std::unique_ptr<history::RunRecorder> recorder_;
};

// Exit statuses of a session that ended on its own.
int StatusOf(const run::QueueSessionEnd& end) {
  if (!end.failure.empty()) return kRowFailed;
  switch (end.outcome.error) {
    case engine::QueueRunError::None:
    case engine::QueueRunError::Stopped:
      return kAllReported;
    // Refused before anything was measured, for what the command line asked.
    case engine::QueueRunError::BadSettings:
    case engine::QueueRunError::NotEnoughSpace:
    case engine::QueueRunError::FileExists:
    case engine::QueueRunError::BlockSizeNotAligned:
      return kUsage;
    case engine::QueueRunError::DriveNotAnswering:
      return kDriveNotAnswering;
    default:
      return kRowFailed;
  }
}

std::string EndMessage(const run::QueueSessionEnd& end, std::int32_t sizeMiB) {
  switch (end.outcome.error) {
    case engine::QueueRunError::NotEnoughSpace:
      return "the test file (" + std::to_string(sizeMiB) +
             " MiB) would not fit in the drive's free space; nothing was started (a smaller "
             "--size fits)";
    case engine::QueueRunError::BadSettings:
      return "the test file (" + std::to_string(sizeMiB) +
             " MiB) is too small for a test's threads and blocks; nothing was measured";
    default:
      return wording::QueueEndText(end);
  }
}

}  // namespace

int RunQueueMeasurement(const QueueCommand& command, const history::Provenance& provenance,
                        platform::StopSignals& signals, bool progressShown) {
  // The test file's blocks are freed off this thread, even where a limit refuses new threads.
  platform::KeepFreeingThread();
  const RowPlaces places = PlaceRows({RowRequest{command.folder}}, drives::HostDriveTable(),
                                     std::chrono::milliseconds(platform::DriveAnswerMs()),
                                     [&signals] { return signals.Received() != 0; });
  if (places.outcome == RowPlaces::Outcome::Refused) {
    // The check names "row 1"; here there is only the folder.
    std::string message = places.message;
    if (message.starts_with("row 1: ")) message.erase(0, 7);
    Say(message);
    return kUsage;
  }
  if (places.outcome != RowPlaces::Outcome::Ready) {
    if (places.outcome == RowPlaces::Outcome::NotAnswering) {
      Say("the drive of '" + wording::DisplayPath(command.folder) +
          "' does not answer (no answer in " + std::to_string(platform::DriveAnswerMs() / 1000) +
          " s); nothing was started");
    }
    // The check may still wait on its drive: the process ends here, with no exit-time work that
    // could wait on that thread.
    std::fflush(nullptr);
    std::_Exit(places.outcome == RowPlaces::Outcome::Stopped
                   ? platform::StatusAfterSignal(signals.Received())
                   : kDriveNotAnswering);
  }
  const drives::Drive& drive = *places.table->Find(places.letters.front());

  // Each test as a read, then as a write, as the window's start-all runs a line.
  run::QueueOrder order;
  order.drive = drive;
  order.settings.folder = drive.root;
  order.settings.fileBytes = std::int64_t{command.sizeMiB} << 20;
  order.settings.loops = command.loops;
  order.settings.loopNanoseconds = std::llround(command.seconds * 1e9);
  for (const engine::QueueTest& read : command.tests) {
    for (const engine::QueueMix mix : {engine::QueueMix::Read, engine::QueueMix::Write}) {
      engine::QueueTest test = read;
      test.mix = mix;
      order.tests.push_back(test);
    }
  }

  TerminalQueue front(command, provenance);
  platform::SimpleMessageLoop& loop = front.Loop();
  ProgressLine progress(stderr, progressShown);
  const auto steadyMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // The session keeps its own time on this loop: its ticks draw the progress, tell its end and
  // give up on a session whose drive does not answer a stop.
  platform::QueueTicker ticker(loop);
  run::QueueSession session({}, {}, &ticker);
  std::optional<run::QueueSessionEnd> ended;
  session.AddListener([&ended](const run::QueueSessionEnd& end) { ended = end; });
  session.AddProgressListener([&](const run::QueueSessionProgress& now) {
    signals.KeepFilesToRemove(session.WorkFiles());
    progress.Show(wording::QueueProgressText(now), steadyMs());
  });
  const run::QueueStart started = session.Start(order);
  if (started != run::QueueStart::Started) {
    Say(wording::QueueStartRefusalText(started));
    // Refused before the start, for what was asked or what measures the disk now; only a thread
    // the system refused is a failure.
    return started == run::QueueStart::NoThread ? kRowFailed : kUsage;
  }
  signals.KeepFilesToRemove(session.WorkFiles());

  // The first signal stops the session as the window's stop does; a second ends the process
  // after removing the test file (StopSignals).
  int stopSignal = 0;
  while (session.Running()) {
    loop.PumpUntil(
        [&] { return !session.Running() || (signals.Received() != 0 && stopSignal == 0); },
        kLookEvery);
    if (signals.Received() != 0 && stopSignal == 0) {
      stopSignal = signals.Received();
      session.Stop();
    }
  }
  progress.Clear();
  signals.KeepFilesToRemove(session.WorkFiles());

  // The tick that found the session ended told the listener before it said so.
  const run::QueueSessionEnd end = ended.value_or(run::QueueSessionEnd{});
  if (end.outcome.leftoverRemoved) Say(wording::QueueLeftoverRemovedText());
  const bool failed = !end.failure.empty() || (end.outcome.error != engine::QueueRunError::None &&
                                               end.outcome.error != engine::QueueRunError::Stopped);
  if (end.givenUp || failed || stopSignal != 0) Say(EndMessage(end, command.sizeMiB));

  // Given up on or not, the tests that ended are printed and kept.
  front.Recorder().RecordQueueSession(end);
  if (!command.json && !end.outcome.tests.empty()) {
    const std::string table = ResultTable(command.tests, end.outcome.tests);
    std::fwrite(table.data(), 1, table.size(), stdout);
    std::fflush(stdout);
  }
  if (end.givenUp) {
    // The session's thread still waits on the drive, with the test file: neither is waited for.
    front.FinishHistory();
    session.AbandonWorkFiles();
    std::fflush(nullptr);
    std::_Exit(kDriveNotAnswering);
  }
  // The test file is removed on its disk's freeing thread: the program ends once it is gone.
  platform::WaitForPendingDeletions(order.settings.folder.c_str(), platform::DriveAnswerMs());
  const bool historyWritten = front.FinishHistory();

  int status = StatusOf(end);
  if (status == kAllReported && !historyWritten) status = kRowFailed;
  if (stopSignal != 0) status = platform::StatusAfterSignal(stopSignal);
  return status;
}

}  // namespace cli
