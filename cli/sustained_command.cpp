#include "cli/sustained_command.h"

#include <poll.h>
#include <unistd.h>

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
#include "cli/row_places.h"
#include "cli/terminal.h"
#include "cli/text_table.h"
#include "cli/work_files_left.h"
#include "drives/drive_space.h"
#include "history/sustained_record_line.h"
#include "run/sustained_session.h"
#include "system/block_freeing.h"
#include "system/drive_answer.h"
#include "system/queue_ticker.h"
#include "system/simple_message_loop.h"
#include "wording/queue_texts.h"

namespace cli {
namespace {

constexpr std::chrono::milliseconds kLookEvery{100};
constexpr double kGB = 1e9;  // sizes as a drive's label gives them
constexpr double kMB = 1e6;

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Gigabytes(std::int64_t bytes) {
  return Fixed(static_cast<double>(bytes) / kGB, 1) + " GB";
}
std::string Rate(double bytesPerSecond) { return Fixed(bytesPerSecond / kMB, 0) + " MB/s"; }

std::string Duration(std::int64_t ms, const Console& console) {
  const std::int64_t seconds = (ms + 999) / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return console.Pick("残り ", "") + text + console.Pick("", " left");
}

run::SustainedOrder OrderOf(const SustainedCommand& command, const drives::Drive& drive) {
  run::SustainedOrder order;
  order.drive = drive;
  engine::SustainedSettings& settings = order.settings;
  settings.folder = drive.root;
  settings.blockSize = command.blockKiB << 10;
  settings.depth = command.depth;
  // A point every 256 MiB on a long write, finer on a short one: at least some forty points.
  const std::int64_t size = command.sizeGiB ? std::llround(*command.sizeGiB * (1 << 30)) : 0;
  settings.pointBytes = std::max<std::int64_t>(
      settings.blockSize, std::min<std::int64_t>(std::int64_t{256} << 20,
                                                 size > 0 ? size / 40 : std::int64_t{256} << 20));
  if (command.sizeGiB) settings.limit.bytes = std::max<std::int64_t>(size, settings.blockSize);
  if (command.percent) settings.limit.shareOfFree = *command.percent / 100;
  if (command.seconds) settings.limit.nanoseconds = std::llround(*command.seconds * 1e9);
  return order;
}

// Whether the user says yes on the terminal; a signal meanwhile is a no.
bool AskedYes(const std::string& question, sys::StopSignals& signals) {
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  while (signals.Received() == 0) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(STDIN_FILENO, &c, 1) != 1 || c == '\n') break;
    answer += c;
  }
  std::fputs("\n", stderr);
  return signals.Received() == 0 &&
         (answer == "y" || answer == "yes" || answer == "Y" || answer == "はい");
}

std::string EndText(const run::SustainedSessionEnd& end, const Console& console) {
  switch (end.outcome.error) {
    case engine::QueueRunError::None:
      break;
    case engine::QueueRunError::Stopped:
      return console.Pick("中止しました。ここまでに書いた分の結果です",
                          "stopped: the result of what was written before");
    case engine::QueueRunError::NotEnoughSpace:
      return console.Pick(
          "空きが足りません: ファイルシステムの 5 % と 2 GiB は空けておきます。"
          "何も書いていません",
          "not enough free space: 5 % of the file system and 2 GiB stay free; "
          "nothing was written");
    case engine::QueueRunError::DriveNotAnswering:
      return console.Pick("ドライブが応答しません。ここまでの結果です",
                          "the drive does not answer: the result of what was written before");
    case engine::QueueRunError::TransferFailed:
      return console.Pick("書き込みに失敗しました: ", "a write failed: ") +
             ErrnoText(end.outcome.errnoValue, console.Language());
    default:
      return wording::Pick(console.Language(), "書き込みを始められませんでした",
                           "the write could not start") +
             (end.outcome.errnoValue != 0
                  ? ": " + ErrnoText(end.outcome.errnoValue, console.Language())
                  : std::string());
  }
  if (end.outcome.end == engine::SustainedEnd::DiskFull) {
    return console.Pick("ファイルシステムが先にいっぱいになりました (ドライブの故障ではありません)",
                        "the file system filled up first (not a failure of the drive)");
  }
  return {};
}

// "first 24.3 GB at 3150 MB/s, then 980 MB/s (from 58.0 GB 410 MB/s)", or no fall.
std::string Summary(const run::SustainedLevels& levels, const Console& console) {
  if (levels.levels.size() <= 1) {
    return console.Pick(Gigabytes(levels.bytes) + " まで落ち込みなし (平均 " +
                            Rate(levels.averageBytesPerSecond) + ")",
                        "no fall within " + Gigabytes(levels.bytes) + " (average " +
                            Rate(levels.averageBytesPerSecond) + ")");
  }
  const run::SustainedLevel& first = levels.levels.front();
  std::string text =
      console.Pick("最初の " + Gigabytes(first.toBytes) + " は " + Rate(first.bytesPerSecond) +
                       "、その後 " + Rate(levels.levels[1].bytesPerSecond),
                   "first " + Gigabytes(first.toBytes) + " at " + Rate(first.bytesPerSecond) +
                       ", then " + Rate(levels.levels[1].bytesPerSecond));
  for (std::size_t i = 2; i < levels.levels.size(); ++i) {
    const run::SustainedLevel& level = levels.levels[i];
    text += console.Pick(
        "（" + Gigabytes(level.fromBytes) + " から " + Rate(level.bytesPerSecond) + "）",
        " (from " + Gigabytes(level.fromBytes) + " " + Rate(level.bytesPerSecond) + ")");
  }
  return text;
}

std::string ResultText(const run::SustainedSessionEnd& end, const Console& console) {
  const run::SustainedLevels& levels = end.levels;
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
  const std::size_t width = console.TableWidth();
  const std::size_t wrapAt = width == 0 ? Console::kDefaultWidth : width;
  std::string text = WrapToWidth(Summary(levels, console), wrapAt);
  if (!levels.levels.empty()) text += table.Render(width);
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
          (end.Stopped() ? console.Pick(" (中止: 途中までの結果)", " (stopped: a partial result)")
                         : std::string()),
      wrapAt);
  return text + WrapToWidth(console.Pick("1 GB = 10⁹ バイト、1 MB/s = 10⁶ バイト/秒。",
                                         "1 GB = 10^9 bytes, 1 MB/s = 10^6 bytes a second."),
                            wrapAt);
}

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

}  // namespace

int RunSustainedMeasurement(const SustainedCommand& command, const history::Provenance& provenance,
                            sys::StopSignals& signals, Console& console) {
  sys::KeepFreeingThread();
  const RowPlaces places = PlaceRows(
      {command.place}, drives::HostDriveTable(),
      std::chrono::milliseconds(sys::DriveAnswerMs()),
      [&signals] { return signals.Received() != 0; }, console.Language(), false);
  if (places.outcome == RowPlaces::Outcome::Refused) {
    console.Say(places.message);
    return kUsage;
  }
  if (places.outcome != RowPlaces::Outcome::Ready) {
    if (!places.message.empty()) console.Say(places.message);
    std::fflush(nullptr);
    std::_Exit(places.outcome == RowPlaces::Outcome::Stopped
                   ? sys::StatusAfterSignal(signals.Received())
                   : kDriveNotAnswering);
  }
  const drives::Drive& drive = *places.table->Find(places.letters.front());
  const run::SustainedOrder order = OrderOf(command, drive);

  // How much it will write, said before it starts: a flash drive wears with every byte.
  const std::optional<drives::DriveSpace> space = drives::AskDriveSpace(drive);
  const std::int64_t planned =
      space ? engine::SustainedCapBytes(
                  order.settings.limit, static_cast<std::int64_t>(space->freeBytes),
                  static_cast<std::int64_t>(space->totalBytes), order.settings.blockSize)
            : order.settings.limit.bytes.value_or(0);
  const std::string plan = console.Pick(
      "最大 " + Gigabytes(planned) + " を書きます (フラッシュのドライブはその分すり減ります)",
      "this writes up to " + Gigabytes(planned) + " (a flash drive wears with every byte)");
  if (planned >= kSustainedAskAboveBytes && !command.yes) {
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) {
      console.Say(plan + console.Pick("。--yes で始めます。何も書いていません",
                                      "; --yes starts it. Nothing was written"));
      return kUsage;
    }
    if (!AskedYes(plan + console.Pick("。始めますか [y/N] ", ". Start? [y/N] "), signals)) {
      if (signals.Received() != 0) return sys::StatusAfterSignal(signals.Received());
      console.Say(console.Pick("何も書いていません", "nothing was written"));
      return kUsage;
    }
  } else {
    console.Note(plan);
  }

  sys::SimpleMessageLoop loop;
  ProgressLine progress(stderr, console.ProgressShown(), TerminalTakesEscapes(std::getenv("TERM")));
  const auto steadyMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  sys::QueueTicker ticker(loop);
  run::SustainedSession session({}, {}, &ticker);
  std::optional<run::SustainedSessionEnd> ended;
  session.AddListener([&ended](const run::SustainedSessionEnd& end) { ended = end; });
  session.AddProgressListener([&](const run::SustainedSessionProgress& now) {
    signals.KeepFilesToRemove(session.WorkFiles());
    const std::string written =
        Gigabytes(now.bytes) + (now.capBytes > 0 ? " / " + Gigabytes(now.capBytes) : std::string());
    const std::string rate = now.recentBytesPerSecond > 0 ? Rate(now.recentBytesPerSecond) : "";
    const std::string left = now.msLeft ? Duration(*now.msLeft, console) : "";
    const std::string verb =
        now.stopping ? console.Pick("中止中", "stopping") : console.Pick("書込", "writing");
    progress.Show({verb + " " + written + "  " + rate + "  " + left,
                   verb + " " + written + " " + rate, verb + " " + Gigabytes(now.bytes)},
                  steadyMs());
  });
  const run::QueueStart started = session.Start(order);
  if (started != run::QueueStart::Started) {
    console.Say(wording::QueueStartRefusalText(started, console.Language()));
    return started == run::QueueStart::NoThread ? kRowFailed : kUsage;
  }
  signals.KeepFilesToRemove(session.WorkFiles());

  // The first signal stops the write as the window's stop does, and so does a reader of the
  // results that has gone; a second ends the process after removing the file (StopSignals).
  int stopSignal = 0;
  bool readerGone = false;
  const auto stopAsked = [&] { return signals.Received() != 0 || console.Out().ReaderGone(); };
  while (session.Running()) {
    loop.PumpUntil(
        [&] { return !session.Running() || (stopSignal == 0 && !readerGone && stopAsked()); },
        kLookEvery);
    if (stopSignal == 0 && !readerGone && stopAsked()) {
      stopSignal = signals.Received();
      readerGone = stopSignal == 0;
      session.Stop();
    }
  }
  progress.Clear();
  signals.KeepFilesToRemove(session.WorkFiles());

  const run::SustainedSessionEnd end = ended.value_or(run::SustainedSessionEnd{});
  if (end.outcome.leftoverRemoved)
    console.Note(wording::QueueLeftoverRemovedText(console.Language()));
  if (readerGone) {
    console.Say(console.Pick("結果の読み手がいなくなったため、書き込みを中止しました",
                             "the results' reader has gone: the write was stopped"));
  }
  if (!end.failure.empty()) console.Say(end.failure);
  if (const std::string said = EndText(end, console); !said.empty()) {
    if (end.outcome.error == engine::QueueRunError::None) {
      console.Note(said);
    } else {
      console.Say(said);
    }
  }
  // Stopped or given up on, what was written before is printed.
  if (!end.outcome.points.empty() && !readerGone) {
    if (command.json) {
      history::SustainedRecord record;
      record.id = history::NewRecordId();
      record.startedUnixMs = end.startedUnixMs;
      record.endedUnixMs = end.endedUnixMs;
      record.provenance = provenance;
      record.folder = order.settings.folder;
      record.settings = order.settings;
      record.outcome = end.outcome;
      record.levels = end.levels;
      console.Print(history::SustainedRecordLine(record) + "\n");
    } else {
      console.Print(ResultText(end, console));
    }
  }
  if (end.givenUp) {
    // The write's thread still waits on the drive, with its file: neither is waited for.
    session.AbandonWorkFiles();
    std::fflush(nullptr);
    std::_Exit(kDriveNotAnswering);
  }
  sys::WaitForPendingDeletions(order.settings.folder.c_str(), sys::DriveAnswerMs());

  int status = StatusOf(end);
  if (stopSignal != 0) status = sys::StatusAfterSignal(stopSignal);
  if (readerGone) status = kOutputGone;
  if (SayWorkFilesLeft(console)) status = kFileLeft;
  return status;
}

}  // namespace cli
