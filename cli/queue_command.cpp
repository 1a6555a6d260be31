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

#include "cli/errno_text.h"
#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "cli/row_places.h"
#include "cli/terminal.h"
#include "cli/terminal_measurement.h"
#include "cli/text_table.h"
#include "cli/work_files_left.h"
#include "engine/queue_figures.h"
#include "engine/queue_runner.h"
#include "history/history_writer.h"
#include "history/queue_record_line.h"
#include "history/run_recorder.h"
#include "core/measuring_core.h"
#include "run/queue_session.h"
#include "wording/display_path.h"
#include "wording/queue_texts.h"

namespace cli {
namespace {

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// "read", "write", "mixed 70%".
std::string DirectionText(const engine::QueueTest& test, wording::Language language) {
  std::string text = wording::QueueMixName(test.mix, language);
  if (test.mix == engine::QueueMix::Mixed) text += " " + std::to_string(test.readPercent) + "%";
  return text;
}

// A test's figures as the window's cells and tooltips show them: each the median over the loops
// (engine/queue_figures.h), marked where loops were too short to trust; its latency percentiles
// (µs), "p50" and "p99", each "reads/writes" for a mixed test.
struct Figures {
  std::string megabytesPerSecond = "-";
  std::string iops = "-";
  std::string p50 = "-";
  std::string p99 = "-";
};

Figures FiguresOf(const engine::QueueTestResult* result) {
  if (result == nullptr || result->loops.empty()) return {};
  const engine::QueueFigures figures = engine::FiguresOf(*result);
  const std::string mark = figures.shortLoops > 0 ? "*" : "";
  const auto percentile = [&](std::int64_t engine::LatencyPercentiles::*field) {
    std::string text;
    const std::pair<const engine::QueueDirection*, const engine::QueueDirectionFigures*> directions[] = {
        {&result->read, &figures.read}, {&result->write, &figures.write}};
    for (const auto& [direction, shown] : directions) {
      if (direction->requests == 0) continue;
      if (!text.empty()) text += "/";
      text += Fixed(static_cast<double>(shown->latency.*field) / 1000.0, 1);
    }
    return text.empty() ? std::string("-") : text;
  };
  return {wording::QueueFigureText(*result, wording::QueueUnit::MegabytesPerSecond) + mark,
          wording::QueueFigureText(*result, wording::QueueUnit::Iops) + mark,
          percentile(&engine::LatencyPercentiles::p50),
          percentile(&engine::LatencyPercentiles::p99)};
}

// Why a test did not run on io_uring with registered buffers, and what lifts it.
std::string EngineNote(const engine::QueueTestResult& result, const Console& console) {
  const std::string ran = result.engine == sys::IoQueueEngine::LibAio
                              ? console.Pick("libaio で測りました", "ran on libaio")
                              : console.Pick("io_uring で、登録したバッファーなしで測りました",
                                             "ran on io_uring without registered buffers");
  switch (result.ioUringError) {
    case ENOMEM:
      return ran + console.Pick(": メモリーのロック上限 (ulimit -l) が足りません。memlock を上げれば"
                                "(/etc/security/limits.conf) 登録できます",
                                ": the memory-lock limit (ulimit -l) is below them; raise memlock "
                                "(/etc/security/limits.conf) to register them");
    case EPERM:
    case EACCES:
      return ran + console.Pick(": io_uring が無効です (sysctl kernel.io_uring_disabled=0 で使えます)",
                                ": io_uring is disabled (sysctl kernel.io_uring_disabled=0 allows it)");
    case ENOSYS:
      return ran + console.Pick(": カーネルに io_uring がないか、seccomp の設定が拒んでいます",
                                ": the kernel has no io_uring, or a seccomp profile refuses it");
    default:
      return ran + (result.ioUringError != 0
                        ? " (io_uring: " + ErrnoText(result.ioUringError, console.Language()) + ")"
                        : std::string());
  }
}

// Lines below the table, each note once with the tests it concerns: tests not on the best engine,
// and tests with loops too short to trust (their figures marked *).
std::string ResultNotes(const std::vector<engine::QueueTestResult>& ran, const Console& console,
                        std::size_t width) {
  struct Note {
    std::string text;
    std::string tests;
    bool marked = false;
  };
  std::vector<Note> notes;
  const auto add = [&notes](const std::string& text, const std::string& test, bool marked) {
    auto found = std::find_if(notes.begin(), notes.end(),
                              [&text](const Note& note) { return note.text == text; });
    if (found == notes.end()) found = notes.insert(notes.end(), Note{text, "", marked});
    found->tests += (found->tests.empty() ? "" : ", ") + test;
  };
  for (const engine::QueueTestResult& result : ran) {
    const std::string name =
        engine::QueueTestName(result.test) + " " + DirectionText(result.test, console.Language());
    if (!result.RanOnBestEngine()) add(EngineNote(result, console), name, false);
    if (const int shortLoops = engine::FiguresOf(result).shortLoops; shortLoops > 0) {
      const std::string trusted = std::to_string(engine::kTrustedRequestsPerSlot);
      add(console.Pick(": 回が短すぎて信頼できません (0.1 秒未満か、同時に出す要求 1 つあたり " +
                           trusted + " 件未満)。--seconds を長くしてください",
                       ": loops too short to trust (under 0.1 s, or fewer than " + trusted +
                           " requests per request in flight); use longer --seconds"),
          name + " (" + std::to_string(shortLoops) + ")", true);
    }
  }
  std::string text;
  for (const Note& note : notes) {
    // The figures of tests with loops too short are marked * in the table, and their note too.
    text += WrapToWidth(note.marked ? "* " + note.tests + note.text : note.tests + " " + note.text,
                        width);
  }
  return text;
}

const engine::QueueTestResult* ResultOf(const std::vector<engine::QueueTestResult>& ran,
                                        const engine::QueueTest& test) {
  for (const engine::QueueTestResult& result : ran) {
    if (result.test == test) return &result;
  }
  return nullptr;
}

// One line per test and direction: fits 80 columns.
TextTable NarrowTable(const std::vector<engine::QueueTest>& tests,
                      const std::vector<engine::QueueTestResult>& ran, const Console& console) {
  TextTable table{{{console.Pick("テスト", "test")},
                   {console.Pick("方向", "direction")},
                   {"MB/s", Align::Right},
                   {"IOPS", Align::Right},
                   {"p50 µs", Align::Right},
                   {"p99 µs", Align::Right}},
                  {}};
  for (const engine::QueueTest& test : tests) {
    const Figures f = FiguresOf(ResultOf(ran, test));
    table.rows.push_back({{engine::QueueTestName(test), DirectionText(test, console.Language()),
                           f.megabytesPerSecond, f.iops, f.p50, f.p99}});
  }
  return table;
}

// One line per test's name, its directions side by side.
TextTable WideTable(const std::vector<engine::QueueTest>& tests,
                    const std::vector<engine::QueueTestResult>& ran, const Console& console) {
  std::vector<engine::QueueTest> lines;  // each line's read
  bool mixed = false;
  for (const engine::QueueTest& test : tests) {
    engine::QueueTest read = test;
    read.mix = engine::QueueMix::Read;
    read.readPercent = kDefaultReadPercent;
    if (std::find(lines.begin(), lines.end(), read) == lines.end()) lines.push_back(read);
    mixed |= test.mix == engine::QueueMix::Mixed;
  }
  const std::span<const engine::QueueMix> mixes = engine::QueueLineMixes(mixed);
  TextTable table{{{console.Pick("テスト", "test")}}, {}};
  const auto name = [&](engine::QueueMix mix) { return wording::QueueMixName(mix, console.Language()); };
  for (const char* figure : {"MB/s", "IOPS", "p50/p99 µs"}) {
    for (const engine::QueueMix mix : mixes) {
      table.columns.push_back({name(mix) + " " + figure, Align::Right});
    }
  }
  for (const engine::QueueTest& read : lines) {
    std::vector<Figures> figures;
    for (const engine::QueueMix mix : mixes) {
      const auto it = std::find_if(tests.begin(), tests.end(), [&](const engine::QueueTest& t) {
        engine::QueueTest asRead = t;
        asRead.mix = engine::QueueMix::Read;
        asRead.readPercent = kDefaultReadPercent;
        return t.mix == mix && asRead == read;
      });
      figures.push_back(FiguresOf(it == tests.end() ? nullptr : ResultOf(ran, *it)));
    }
    std::vector<std::string> cells = {engine::QueueTestName(read)};
    for (const Figures& f : figures) cells.push_back(f.megabytesPerSecond);
    for (const Figures& f : figures) cells.push_back(f.iops);
    for (const Figures& f : figures) {
      cells.push_back(f.p50 == "-" ? "-" : f.p50 + " / " + f.p99);
    }
    table.rows.push_back({std::move(cells)});
  }
  return table;
}

std::string ResultTable(const std::vector<engine::QueueTest>& tests,
                        const std::vector<engine::QueueTestResult>& ran, const Console& console) {
  const std::size_t width = console.TableWidth();
  const TextTable wide = WideTable(tests, ran, console);
  const TextTable table = width == 0 || wide.Width() <= width ? wide : NarrowTable(tests, ran, console);
  std::string text = table.Render(width);
  const std::string note = console.Pick(
      "1 MB = 1,000,000 バイト。どの数値も回ごとの値の中央値。遅延は各要求を出してから終わるまでの"
      "時間 (µs、fio の clat ではなく lat)。混合は「読み/書き」。",
      "1 MB = 1,000,000 bytes; each figure the median over the loops; latency in µs from each "
      "request's submission to its completion (fio's lat, not its clat), a mixed test's as "
      "reads/writes.");
  const std::size_t wrapAt = width == 0 ? Console::kDefaultWidth : width;
  return text + WrapToWidth(note, wrapAt) + ResultNotes(ran, console, wrapAt);
}

// The view of the history's recorder: it prints each record's line as the history answers.
class TerminalQueue final : public history::RecordListener {
 public:
  TerminalQueue(const QueueCommand& command, TerminalMeasurement& measurement,
                const Console& console)
      : command_(command),
        console_(console),
        kept_(measurement.HistoryKept()),
        recorder_(measurement.Recorder()) {
    recorder_.SetListener(this);
  }
  ~TerminalQueue() override { recorder_.SetListener(nullptr); }
  TerminalQueue(const TerminalQueue&) = delete;
  TerminalQueue& operator=(const TerminalQueue&) = delete;

  // Whether the history failed to keep a record it was handed.
  bool WriteFailed() const { return writeFailed_; }

  void QueueWriteAnswered(const history::HistoryWriter::Written& written,
                          const history::QueueRecord& made) override {
    if (command_.json) {
      history::LineOptions options;
      options.withSummary = true;
      console_.Print(history::QueueRecordLine(made, options) + "\n");
    }
    // Without a history file (--no-history) there was nothing to write to.
    if (written.error == 0 || !kept_ || writeFailed_) return;
    writeFailed_ = true;
    console_.Say(console_.Pick("履歴に記録できませんでした: ", "the history could not keep a record: ") +
                 ErrnoText(written.error, console_.Language()));
  }

 private:
  const QueueCommand& command_;
  const Console& console_;
  const bool kept_;
  history::RunRecorder& recorder_;
  bool writeFailed_ = false;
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

std::string EndMessage(const run::QueueSessionEnd& end, std::int32_t sizeMiB,
                       const Console& console) {
  const std::string size = std::to_string(sizeMiB) + " MiB";
  switch (end.outcome.error) {
    case engine::QueueRunError::NotEnoughSpace:
      return console.Pick("テストファイル (" + size +
                              ") がドライブの空きに収まりません。何も始めていません (--size を小さくすれば収まります)",
                          "the test file (" + size +
                              ") would not fit in the drive's free space; nothing was started (a "
                              "smaller --size fits)");
    case engine::QueueRunError::BadSettings:
      return console.Pick("テストファイル (" + size +
                              ") がテストのスレッドとブロックに対して小さすぎます。何も測っていません",
                          "the test file (" + size +
                              ") is too small for a test's threads and blocks; nothing was "
                              "measured");
    default:
      return wording::QueueEndText(end, console.Language());
  }
}

}  // namespace

int RunQueueMeasurement(const QueueCommand& command, const history::Provenance& provenance,
                        sys::StopSignals& signals, Console& console) {
  const PlacedOrEnded placed = PlaceOrEnd({command.place}, false, signals, console);
  if (!placed.Placed()) return placed.status;
  const RowPlaces& places = placed.places;
  const drives::Drive& drive = *places.table->Find(places.letters.front());

  // Each line's tests in the order asked: a read, a write, then mixed where asked, as the
  // window's start-all runs a line.
  run::QueueOrder order;
  order.drive = drive;
  order.settings.folder = drive.root;
  order.settings.fileBytes = std::int64_t{command.sizeMiB} << 20;
  order.settings.loops = command.loops;
  order.settings.loopNanoseconds = std::llround(command.seconds * 1e9);
  order.tests = command.tests;

  TerminalMeasurement measurement(command.noHistory, provenance, console);
  TerminalQueue front(command, measurement, console);
  ProgressLine progress(stderr, console.ProgressShown(), TerminalTakesEscapes(std::getenv("TERM")));
  const auto steadyMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // The session keeps its own time on this loop: its ticks draw the progress, tell its end (the
  // history's recorder records it) and give up on a session whose drive does not answer a stop.
  core::MeasuringCore& core = measurement.Core();
  run::QueueSession& session = core.Session();
  std::optional<run::QueueSessionEnd> ended;
  const core::Listening listening = core.Listen(core::SessionCalls{
      {},
      [&](const run::QueueSessionProgress& now) {
        signals.KeepFilesToRemove(core.WorkFiles());
        progress.Show({wording::QueueProgressText(now, console.Language())}, steadyMs());
      },
      {},
      [&ended](const run::QueueSessionEnd& end) { ended = end; }});
  const run::QueueStart started = core.StartSession(order);
  if (started != run::QueueStart::Started) {
    console.Say(wording::QueueStartRefusalText(started, console.Language()));
    // Refused before the start, for what was asked or what measures the disk now; only a thread
    // the system refused is a failure.
    return started == run::QueueStart::NoThread ? kRowFailed : kUsage;
  }
  signals.KeepFilesToRemove(session.WorkFiles());

  // The first signal stops the session as the window's stop does, and so does a reader of the
  // results that has gone; a second signal ends the process after removing the test file
  // (StopSignals).
  const Stopping stopping = measurement.WaitWhile([&session] { return session.Running(); },
                                                  [&session] { session.Stop(); }, signals, console);
  progress.Clear();

  // The tick that found the session ended told the listener before it said so.
  const run::QueueSessionEnd end = ended.value_or(run::QueueSessionEnd{});
  if (end.outcome.leftoverRemoved) console.Note(wording::QueueLeftoverRemovedText(console.Language()));
  const bool failed = !end.failure.empty() || (end.outcome.error != engine::QueueRunError::None &&
                                               end.outcome.error != engine::QueueRunError::Stopped);
  if (stopping.readerGone) {
    console.Say(console.Pick("結果の読み手がいなくなったため、測定を中止しました",
                             "the results' reader has gone: the tests were stopped"));
  }
  if (end.givenUp || failed || stopping.signal != 0 || stopping.readerGone) {
    console.Say(EndMessage(end, command.sizeMiB, console));
  }

  // Given up on or not, the tests that ended are printed (and kept: the recorder heard the end).
  if (!command.json && !end.outcome.tests.empty()) {
    console.Print(ResultTable(command.tests, end.outcome.tests, console));
  }
  if (end.givenUp) {
    // The session's thread still waits on the drive, with the test file: neither is waited for.
    measurement.FinishHistory();
    session.AbandonWorkFiles();
    std::fflush(nullptr);
    std::_Exit(kDriveNotAnswering);
  }
  // The test file is removed on its disk's freeing thread: the program ends once it is gone.
  TerminalMeasurement::WaitForRemovals({order.settings.folder});
  const bool historyWritten = measurement.FinishHistory() && !front.WriteFailed();

  int status = StatusOf(end);
  if (status == kAllReported && !historyWritten) status = kRowFailed;
  return TerminalMeasurement::EndStatus(status, stopping, console);
}

}  // namespace cli
