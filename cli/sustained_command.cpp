/*
 * Runs the sustained write from the terminal and prints its results, and renders sustained records
 * from the history. RunSustainedMeasurement places the one folder, builds the order, may run a
 * short trial write to reckon the rate, asks before a large write, then starts the session on the
 * measuring core and waits in the terminal loop while progress ticks redraw the line. The
 * session's end callback keeps its last end, which decides what is said, printed and returned;
 * TerminalRecord hears the history's answer meanwhile. SustainedResultText, SustainedRecordText
 * and SustainedListText render stored records with the same table and wording helpers.
 */
#include "cli/sustained_command.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/errno_text.h"
#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "cli/terminal.h"
#include "cli/terminal_measurement.h"
#include "cli/text_table.h"
#include "drives/drive_space.h"
#include "history/sustained_record_line.h"
#include "run/sustained_session.h"
#include "run/sustained_trial.h"
#include "system/local_time.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/queue_texts.h"
#include "wording/sustained_texts.h"

namespace cli {
namespace {

// Decimal units: 1.5 in the GB column is 1.5e9 bytes, and MB/s divides bytes per second by 1e6.
constexpr double kGB = 1e9;  // sizes as a drive's label gives them
constexpr double kMB = 1e6;

// Rounds to the given decimals by printf rules: Fixed(12.345, 1) is "12.3", Fixed(1234.56, 0) is
// "1235".
std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Gigabytes(std::int64_t bytes) { return wording::SustainedSizeText(bytes); }
std::string Rate(double bytesPerSecond) { return wording::SustainedRateText(bytesPerSecond); }

// H:MM:SS, or M:SS under an hour.
std::string ClockTime(std::int64_t ms) {
  // Rounds up to whole seconds, so any remainder counts: 59001 ms is 60 s and shows 1:00; 3725000
  // ms shows 1:02:05.
  const std::int64_t seconds = (ms + 999) / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string Duration(std::int64_t ms, const Console& console) {
  // Japanese puts its word before the time and English after it: "残り 1:00" or "1:00 left".
  return console.Pick("残り ", "") + ClockTime(ms) + console.Pick("", " left");
}

run::SustainedOrder OrderOf(const SustainedCommand& command, const drives::Drive& drive) {
  run::SustainedOrder order;
  order.drive = drive;
  engine::SustainedSettings& settings = order.settings;
  // The drive comes from the placed table, whose root for this letter PlaceRows set to the checked
  // folder, so the write's file goes into that folder.
  settings.folder = drive.root;
  // KiB to bytes: 64 becomes 65536.
  settings.blockSize = command.blockKiB << 10;
  settings.depth = command.depth;
  // GiB to bytes, rounded: 1.5 becomes 1610612736; zero when no size was given.
  const std::int64_t size = command.sizeGiB ? std::llround(*command.sizeGiB * (1 << 30)) : 0;
  settings.pointBytes = run::SustainedPointBytes(
      settings.blockSize, command.sizeGiB ? std::optional(size) : std::nullopt);
  // A byte limit smaller than one request is raised to one block.
  if (command.sizeGiB) settings.limit.bytes = std::max<std::int64_t>(size, settings.blockSize);
  // Percent to a share of the free space: 50 becomes 0.5.
  if (command.percent) settings.limit.shareOfFree = *command.percent / 100;
  // Seconds to nanoseconds, rounded: 2.5 becomes 2500000000.
  if (command.seconds) settings.limit.nanoseconds = std::llround(*command.seconds * 1e9);
  // Recovery is on unless it was refused; a given rest turns seconds into ms (30 becomes 30000),
  // else the recovery keeps its own rest.
  if (!command.noRecovery) {
    order.recovery.emplace();
    if (command.restSeconds) order.recovery->restMs = std::llround(*command.restSeconds * 1000);
  }
  return order;
}

// Whether the user says yes on the terminal; a signal meanwhile is a no.
bool AskedYes(const std::string& question, sys::StopSignals& signals) {
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  // Reads one byte at a time and polls in 100 ms slices, so a signal ends the wait within a slice
  // even while nothing is typed.
  while (signals.Received() == 0) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 100) <= 0) continue;
    char c = 0;
    // End of input, a read error or a newline ends the answer; only the bytes before it are
    // compared.
    if (::read(STDIN_FILENO, &c, 1) != 1 || c == '\n') break;
    answer += c;
  }
  std::fputs("\n", stderr);
  // Only these exact answers count as yes; anything else, an empty line included, is a no, as the
  // [y/N] shows.
  return signals.Received() == 0 &&
         (answer == "y" || answer == "yes" || answer == "Y" || answer == "はい");
}

std::string EndText(const run::SustainedSessionEnd& end, const Console& console) {
  return wording::SustainedEndText(end, ErrnoText(end.outcome.errnoValue, console.Language()),
                                   console.Language());
}

// A table width of zero is replaced by Console::kDefaultWidth for wrapping text.
std::size_t Wrap(const Console& console) {
  const std::size_t width = console.TableWidth();
  return width == 0 ? Console::kDefaultWidth : width;
}

std::string ResultText(const run::SustainedLevels& levels, bool partial, const Console& console) {
  TextTable table{{{console.Pick("から", "from"), Align::Right},
                   {console.Pick("まで", "to"), Align::Right},
                   {console.Pick("秒", "seconds"), Align::Right},
                   {"MB/s", Align::Right}},
                  {}};
  for (const run::SustainedLevel& level : levels.levels) {
    table.rows.push_back(
        {{Gigabytes(level.fromBytes), Gigabytes(level.toBytes),
          Fixed(level.toSeconds - level.fromSeconds, 1), Fixed(level.bytesPerSecond / kMB, 0)}});
  }
  // The table is rendered with the console's width as it is, zero included, while the text around
  // it wraps at the default when that width is zero.
  const std::size_t width = console.TableWidth();
  const std::size_t wrapAt = width == 0 ? Console::kDefaultWidth : width;
  std::string text = WrapToWidth(wording::SustainedLevelsText(levels, console.Language()), wrapAt);
  // With no levels only the levels' text and the totals are shown, without an empty table.
  if (!levels.levels.empty()) text += table.Render(width);
  // The slowest-window clause is added only when the levels have one, and the partial note only
  // when the caller says so.
  text += WrapToWidth(
      console.Pick(Gigabytes(levels.bytes) + " を " + Fixed(levels.seconds, 1) + " 秒、平均 " +
                       Rate(levels.averageBytesPerSecond),
                   Gigabytes(levels.bytes) + " in " + Fixed(levels.seconds, 1) + " s, average " +
                       Rate(levels.averageBytesPerSecond)) +
          (levels.worstWindow
               ? console.Pick("。最も遅い 1 % (" + Gigabytes(levels.worstWindow->fromBytes) +
                                  " から): " + Rate(levels.worstWindow->bytesPerSecond),
                              "; slowest 1 % (from " + Gigabytes(levels.worstWindow->fromBytes) +
                                  "): " + Rate(levels.worstWindow->bytesPerSecond))
               : std::string()) +
          (partial ? console.Pick(" (途中までの結果)", " (a partial result)") : std::string()),
      wrapAt);
  return text + WrapToWidth(wording::SustainedUnitsText(console.Language()), wrapAt);
}

std::string RecoveryText(const run::SustainedRecovery& recovery, const Console& console) {
  return wording::SustainedRecoveryText(recovery, console.Language());
}

// A failure text wins over any outcome. Otherwise a stop counts as a full report, bad settings,
// lack of space, an existing file or an unaligned block are usage errors, an unanswering drive has
// its own status, and any other error is a failed row.
int StatusOf(const run::SustainedSessionEnd& end) {
  if (!end.failure.empty()) return kRowFailed;
  switch (end.outcome.error) {
    case engine::QueueRunError::None:
    case engine::QueueRunError::Stopped:
      return kAllReported;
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

// The rate a trial write sees, on the same drive, with the same requests: the default write's
// length is reckoned from it before it starts. None where the trial wrote nothing (the real start
// says why); the status of a signal that stopped it.
struct TrialRate {
  // Both empty means: go on without a rate.
  std::optional<double> bytesPerSecond;
  std::optional<int> status;
};
// Runs the trial order to its end and reads its rate from the session's end; the progress callback
// only refreshes the files a second signal must remove.
TrialRate MeasureTrialRate(const run::SustainedOrder& order, TerminalMeasurement& measurement,
                           sys::StopSignals& signals, const Console& console) {
  const run::SustainedOrder trial = run::SustainedTrialOrder(order);
  console.Note(console.Pick("所要時間の見積もりのため数秒書いてみます",
                            "writing for a few seconds to reckon how long it takes"));
  core::MeasuringCore& core = measurement.Core();
  run::SustainedSession& session = core.Sustained();
  std::optional<run::SustainedSessionEnd> ended;
  const core::Listening listening = core.Listen(core::SustainedCalls{
      [&](const run::SustainedSessionProgress&) { signals.KeepFilesToRemove(core.WorkFiles()); },
      [&ended](const run::SustainedSessionEnd& end) { ended = end; }});
  // A refused trial returns neither rate nor status, so the caller goes on and the real start
  // reports the refusal.
  if (core.StartSustained(trial) != run::QueueStart::Started) return {};
  signals.KeepFilesToRemove(core.WorkFiles());
  const Stopping stopping = measurement.WaitWhile([&session] { return session.Running(); },
                                                  [&session] { session.Stop(); }, signals, console);
  // The trial's file is gone before anything is asked or written for real.
  TerminalMeasurement::WaitForRemovals({trial.settings.folder});
  // A stop during the trial ends the command with the stop's status, the trial itself counting as
  // fully reported.
  if (stopping.signal != 0 || stopping.readerGone) {
    return {std::nullopt, TerminalMeasurement::EndStatus(kAllReported, stopping, console)};
  }
  // No end was delivered: no rate, and the caller goes on.
  if (!ended) return {};
  return {run::SustainedTrialRate(*ended), std::nullopt};
}

// How much it will write, said before it starts: a flash drive wears with every byte; for the
// default write, how long it may take at the trial's rate too. Above the asking size a terminal is
// asked and anything else needs --yes; the command's end status where it does not start.
std::optional<int> AskBeforeWriting(const SustainedCommand& command,
                                    const run::SustainedOrder& order, const drives::Drive& drive,
                                    std::optional<double> trialRate, sys::StopSignals& signals,
                                    const Console& console) {
  // When the plan carries a duration, the trial's rate is named beside it.
  const run::SustainedPlan reckoned =
      run::PlanSustainedWrite(order, drives::AskDriveSpace(drive), trialRate);
  const std::int64_t planned = reckoned.bytes;
  std::string plan = console.Pick(
      "最大 " + Gigabytes(planned) + " を書きます (フラッシュのドライブはその分すり減ります)",
      "this writes up to " + Gigabytes(planned) + " (a flash drive wears with every byte)");
  if (reckoned.ms) {
    const std::int64_t ms = *reckoned.ms;
    const std::string rate = Rate(*trialRate);
    plan +=
        console.Pick("。いまの速さ " + rate + " なら全部でおよそ " + ClockTime(ms),
                     "; at the rate seen, " + rate + ", all of it takes about " + ClockTime(ms));
  }
  // Under the asking size, or with --yes, the plan is only noted and the write goes on.
  if (planned < kSustainedAskAboveBytes || command.yes) {
    console.Note(plan);
    return std::nullopt;
  }
  // Without a terminal on both stdin and stderr nobody can answer, so a large write needs --yes
  // and the command ends with a usage status.
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) {
    console.Say(plan + (trialRate ? console.Pick("。--yes で始めます。試しに書いた分は削除しました",
                                                 "; --yes starts it. The trial's file was removed")
                                  : console.Pick("。--yes で始めます。何も書いていません",
                                                 "; --yes starts it. Nothing was written")));
    return kUsage;
  }
  if (AskedYes(plan + console.Pick("。始めますか [y/N] ", ". Start? [y/N] "), signals)) {
    return std::nullopt;
  }
  // A no caused by a signal returns the signal's status rather than a usage one.
  if (signals.Received() != 0) return sys::StatusAfterSignal(signals.Received());
  console.Say(trialRate
                  ? console.Pick("試しに書いた分は削除しました", "the trial's file was removed")
                  : console.Pick("何も書いていません", "nothing was written"));
  return kUsage;
}

// The progress line at three widths.
std::vector<std::string> ProgressTexts(const run::SustainedSessionProgress& now,
                                       const Console& console) {
  // The cap follows a slash only when one above zero is set.
  const std::string written =
      Gigabytes(now.bytes) + (now.capBytes > 0 ? " / " + Gigabytes(now.capBytes) : std::string());
  const std::string rate = now.recentBytesPerSecond > 0 ? Rate(now.recentBytesPerSecond) : "";
  const std::string left = now.msLeft ? Duration(*now.msLeft, console) : "";
  // While resting, the countdown is the rest's time left, not the write's.
  if (now.stage == run::SustainedSessionProgress::Stage::Resting) {
    const std::string verb = now.stopping ? console.Pick("中止中", "stopping")
                                          : console.Pick("回復を待つ休止", "resting to recover");
    const std::string left = Duration(now.restMsLeft, console);
    return {verb + "  " + left, verb + " " + left, verb};
  }
  const std::string verb = now.stopping ? console.Pick("中止中", "stopping")
                           : now.stage == run::SustainedSessionProgress::Stage::Recovering
                               ? console.Pick("回復の書込", "recovery writing")
                               : console.Pick("書込", "writing");
  // Widest first; the narrowest keeps only the verb and the bytes written.
  return {verb + " " + written + "  " + rate + "  " + left, verb + " " + written + " " + rate,
          verb + " " + Gigabytes(now.bytes)};
}

// What the end says on stderr: a leftover removed, a reader gone, a failure, how it ended.
void SayTheEnd(const run::SustainedSessionEnd& end, const Stopping& stopping,
               const Console& console) {
  if (end.outcome.leftoverRemoved) {
    console.Note(wording::QueueLeftoverRemovedText(console.Language()));
  }
  if (stopping.readerGone) {
    console.Say(console.Pick("結果の読み手がいなくなったため、書き込みを中止しました",
                             "the results' reader has gone: the write was stopped"));
  }
  if (!end.failure.empty()) console.Say(end.failure);
  if (const std::string said = EndText(end, console); !said.empty()) {
    // An end without an error goes out as a note, one with an error as a message.
    if (end.outcome.error == engine::QueueRunError::None) {
      console.Note(said);
    } else {
      console.Say(said);
    }
  }
}

// The record the history was handed: its line on stdout under --json (whether or not the history
// keeps it: --no-history), and a failure to keep it said.
class TerminalRecord final : public history::RecordListener {
 public:
  // Registers itself as the recorder's listener for its lifetime and unregisters in the
  // destructor, so it must not outlive the recorder.
  TerminalRecord(const SustainedCommand& command, TerminalMeasurement& measurement,
                 const Console& console)
      : json_(command.json),
        console_(console),
        kept_(measurement.HistoryKept()),
        recorder_(measurement.Recorder()) {
    recorder_.SetListener(this);
  }
  ~TerminalRecord() override { recorder_.SetListener(nullptr); }
  TerminalRecord(const TerminalRecord&) = delete;
  TerminalRecord& operator=(const TerminalRecord&) = delete;

  bool WriteFailed() const { return writeFailed_; }

  void SustainedWriteAnswered(const history::HistoryWriter::Written& written,
                              const history::SustainedRecord& made) override {
    // Under --json the line is printed for each record handed over, whether or not the history
    // kept it.
    if (json_) console_.Print(history::SustainedRecordLine(made) + "\n");
    // Only the first failure is said; with no kept history there is nothing to fail.
    if (written.error == 0 || !kept_ || writeFailed_) return;
    writeFailed_ = true;
    console_.Say(
        console_.Pick("履歴に記録できませんでした: ", "the history could not keep a record: ") +
        ErrnoText(written.error, console_.Language()));
  }

 private:
  const bool json_;
  const Console& console_;
  const bool kept_;
  history::RunRecorder& recorder_;
  bool writeFailed_ = false;
};

}  // namespace

std::string SustainedResultText(const run::SustainedLevels& levels, bool partial,
                                const Console& console) {
  return ResultText(levels, partial, console);
}

std::string SustainedRecordText(const history::SustainedRecord& record, const Console& console) {
  // A drive with a known model shows the model, otherwise its mount point.
  const std::string drive = record.identity.model.empty()
                                ? wording::DisplayPath(record.drive.mountPoint)
                                : wording::DisplayPath(record.identity.model);
  std::string text = console.Pick("ドライブ: ", "drive: ") + drive + " (" +
                     wording::DisplayPath(record.settings.folder) + ")\n";
  text += console.Pick("日時: ", "date: ") +
          wording::DateTimeText(sys::LocalCivilTime(record.startedUnixMs)) + "\n";
  if (!record.provenance.host.empty()) {
    text +=
        console.Pick("ホスト: ", "host: ") + wording::DisplayPath(record.provenance.host) + "\n";
  }
  // Bytes back to KiB: 65536 shows 64 KiB.
  text += console.Pick("要求: ", "requests: ") + std::to_string(record.settings.blockSize >> 10) +
          " KiB, " + console.Pick("深さ ", "depth ") + std::to_string(record.settings.depth) + "\n";
  text += "ID: " + record.id + "\n\n";
  // Any engine error, a stop included, marks the levels as a partial result.
  text += ResultText(record.levels, record.outcome.error != engine::QueueRunError::None, console);
  if (record.recovery) text += WrapToWidth(RecoveryText(*record.recovery, console), Wrap(console));
  return text;
}

std::string SustainedListText(std::vector<history::SustainedRecord> records, bool hosts,
                              const Console& console) {
  if (records.empty()) return {};
  // Newest first; stable, so records started in the same millisecond keep their given order, and
  // the vector is a copy, so the caller's order stays.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.startedUnixMs > b.startedUnixMs; });
  TextTable table{{{console.Pick("日時", "date")},
                   {console.Pick("ドライブ", "drive"), Align::Left, 6},
                   {"GB", Align::Right},
                   {"MB/s", Align::Right},
                   {console.Pick("最初の落ち込み", "first fall"), Align::Right},
                   {console.Pick("終わり", "end")},
                   {"ID"}},
                  {}};
  // The host column goes in at the second place, and each row's host cell below goes at the same
  // index, so cells stay under their headers.
  if (hosts)
    table.columns.insert(table.columns.begin() + 1,
                         {console.Pick("ホスト", "host"), Align::Left, 6});
  for (const history::SustainedRecord& record : records) {
    const std::optional<std::int64_t> fall = record.levels.FirstFallBytes();
    const std::string end = wording::SustainedEndWord(record.outcome.error, record.Partial(),
                                                      record.outcome.end, console.Language());
    // The date is cut to its first 16 characters and the ID to its first 8; a record with no fall
    // shows a dash.
    std::vector<std::string> cells = {
        wording::DateTimeText(sys::LocalCivilTime(record.startedUnixMs)).substr(0, 16),
        record.identity.model.empty() ? wording::DisplayPath(record.drive.mountPoint)
                                      : wording::DisplayPath(record.identity.model),
        Fixed(static_cast<double>(record.levels.bytes) / kGB, 1),
        Fixed(record.levels.averageBytesPerSecond / kMB, 0),
        fall ? Gigabytes(*fall) : std::string("—"),
        end,
        record.id.substr(0, 8)};
    if (hosts) cells.insert(cells.begin() + 1, wording::DisplayPath(record.provenance.host));
    table.rows.push_back({std::move(cells)});
  }
  return console.Pick("連続書込:\n", "sustained writes:\n") + table.Render(console.TableWidth());
}

int RunSustainedMeasurement(const SustainedCommand& command, const history::Provenance& provenance,
                            sys::StopSignals& signals, Console& console) {
  // One place only; its letter names the drive the write goes to.
  const PlacedOrEnded placed = PlaceOrEnd({command.place}, false, signals, console);
  if (!placed.Placed()) return placed.status;
  const RowPlaces& places = placed.places;
  const drives::Drive& drive = *places.table->Find(places.letters.front());
  const run::SustainedOrder order = OrderOf(command, drive);

  TerminalMeasurement measurement(command.noHistory, provenance, console);
  std::optional<double> trialRate;
  // A trial runs only for a write that goes until steady; a signal during it ends the command with
  // its status.
  if (order.UntilSteady()) {
    const TrialRate trial = MeasureTrialRate(order, measurement, signals, console);
    if (trial.status) return *trial.status;
    trialRate = trial.bytesPerSecond;
  }
  // A value here means the write does not start; it is the command's status.
  if (const std::optional<int> refused =
          AskBeforeWriting(command, order, drive, trialRate, signals, console)) {
    return *refused;
  }

  TerminalRecord record(command, measurement, console);
  ProgressLine progress(stderr, console.ProgressShown(), TerminalTakesEscapes(std::getenv("TERM")));
  // Milliseconds on the steady clock, so the progress line's timing ignores changes to the wall
  // clock.
  const auto steadyMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // The write keeps its own time on this loop: its ticks draw the progress, tell its end and give
  // up on a write whose drive does not answer a stop.
  core::MeasuringCore& core = measurement.Core();
  run::SustainedSession& session = core.Sustained();
  std::optional<run::SustainedSessionEnd> ended;
  // Each progress tick refreshes the files a second signal removes before drawing the line; the
  // end callback keeps the session's end for after the wait.
  const core::Listening listening = core.Listen(
      core::SustainedCalls{[&](const run::SustainedSessionProgress& now) {
                             signals.KeepFilesToRemove(core.WorkFiles());
                             progress.Show(ProgressTexts(now, console), steadyMs());
                           },
                           [&ended](const run::SustainedSessionEnd& end) { ended = end; }});
  const run::QueueStart started = core.StartSustained(order);
  if (started != run::QueueStart::Started) {
    console.Say(wording::QueueStartRefusalText(started, console.Language()));
    // A missing thread is a failed row; any other refusal is a usage error.
    return started == run::QueueStart::NoThread ? kRowFailed : kUsage;
  }
  signals.KeepFilesToRemove(core.WorkFiles());

  // The first signal stops the write as the window's stop does, and so does a reader of the
  // results that has gone; a second ends the process after removing the file (StopSignals).
  const Stopping stopping = measurement.WaitWhile([&session] { return session.Running(); },
                                                  [&session] { session.Stop(); }, signals, console);
  progress.Clear();

  // With no end delivered, a default end is used for what follows.
  const run::SustainedSessionEnd end = ended.value_or(run::SustainedSessionEnd{});
  SayTheEnd(end, stopping, console);
  // Stopped or given up on, what was written before is printed (as JSON once the history has
  // its record: the line it keeps).
  if (!command.json && !end.outcome.points.empty() && !stopping.readerGone) {
    // Under --json the record's line comes from TerminalRecord instead, and with the reader gone
    // nothing more goes to stdout.
    console.Print(
        ResultText(end.levels, end.outcome.error != engine::QueueRunError::None, console));
    if (end.recovery)
      console.Print(WrapToWidth(RecoveryText(*end.recovery, console), Wrap(console)));
  }
  // FinishHistory runs first so the record is kept, and fflush pushes out buffered output because
  // _Exit skips it.
  if (end.givenUp) {
    // The write's thread still waits on the drive, with its file: neither is waited for.
    measurement.FinishHistory();
    session.AbandonWorkFiles();
    std::fflush(nullptr);
    std::_Exit(kDriveNotAnswering);
  }
  // The file is removed on its disk's freeing thread: the program ends once it is gone.
  TerminalMeasurement::WaitForRemovals({order.settings.folder});
  // The history must be finished before the status is settled: a record it failed to keep turns a
  // full report into a failed row.
  const bool historyWritten = measurement.FinishHistory() && !record.WriteFailed();

  int status = StatusOf(end);
  if (status == kAllReported && !historyWritten) status = kRowFailed;
  return TerminalMeasurement::EndStatus(status, stopping, console);
}

}  // namespace cli
