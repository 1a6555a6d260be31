#include "wording/queue_texts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "engine/fio_command.h"
#include "wording/phase_names.h"
#include "wording/run_status_text.h"

namespace wording {
namespace {

// Fixed notation with `digits` after the point, whatever the C library's locale.
std::string Fixed(double value, int digits) {
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("?");
}

// Nanoseconds as microseconds with one digit after the point.
std::string Micro(double nanoseconds) { return Fixed(nanoseconds / 1000.0, 1); }

// The mean latency of a loop's requests of both directions.
double MeanLatency(const engine::QueueLoop& loop) {
  const double requests = static_cast<double>(loop.read.latency.count + loop.write.latency.count);
  if (requests == 0) return 0;
  return (loop.read.latency.mean * static_cast<double>(loop.read.latency.count) +
          loop.write.latency.mean * static_cast<double>(loop.write.latency.count)) /
         requests;
}

double RequestsPerSecond(const engine::QueueLoop& loop) {
  if (loop.nanoseconds <= 0) return 0;
  return static_cast<double>(loop.read.requests + loop.write.requests) * 1e9 /
         static_cast<double>(loop.nanoseconds);
}

std::string SystemReason(int errnoValue, Language language) {
  std::string reason;
  switch (errnoValue) {
    case 0:
      return "";
    case ENOSPC:
      reason = Pick(language, "空き容量がありません", "no free space");
      break;
    case EACCES:
    case EPERM:
      reason = Pick(language, "アクセスが拒否されました", "permission denied");
      break;
    case EROFS:
      reason = Pick(language, "書き込み禁止のドライブです", "a write-protected drive");
      break;
    case ENOENT:
      reason = Pick(language, "フォルダが見つかりません", "no such folder");
      break;
    case EIO:
      reason = Pick(language, "入出力エラー", "an input/output error");
      break;
    case ENOMEM:
      reason = Pick(language, "メモリが足りません", "not enough memory");
      break;
    case EAGAIN:
      reason = Pick(language, "スレッドの上限に達しています", "the limit of threads is reached");
      break;
    default:
      reason = Pick(language, "エラー番号 ", "error ") + std::to_string(errnoValue);
  }
  return Pick(language, "（", " (") + reason + Pick(language, "）", ")");
}

// Two lines, short enough that a tooltip shows them unwrapped.
std::string LatencyLines(bool write, const engine::LatencyPercentiles& latency,
                         Language language) {
  const std::string gap = Pick(language, "　", "  ");
  return QueueMixName(write ? engine::QueueMix::Write : engine::QueueMix::Read, language) +
         Pick(language, "の遅延 (µs): 平均 ", " latency (µs): mean ") + Micro(latency.mean) + gap +
         "50% " + Micro(static_cast<double>(latency.p50)) + gap + "90% " +
         Micro(static_cast<double>(latency.p90)) + "\n" + gap + "99% " +
         Micro(static_cast<double>(latency.p99)) + gap + "99.9% " +
         Micro(static_cast<double>(latency.p999)) + gap + "99.99% " +
         Micro(static_cast<double>(latency.p9999)) + gap + Pick(language, "最大 ", "max ") +
         Micro(static_cast<double>(latency.max)) + "\n";
}

// As the strip names the rows' phases: "読込", "書込".
std::string ShortMixName(engine::QueueMix mix) {
  switch (mix) {
    case engine::QueueMix::Read:
      return PhaseName(engine::WorkerPhase::Read);
    case engine::QueueMix::Write:
      return PhaseName(engine::WorkerPhase::Write);
    case engine::QueueMix::Mixed:
      return "混合";
  }
  return "";
}

// "残り 約40秒", or "残り 計算中" while the fill's pace is not known.
std::string TimeLeft(const run::QueueSessionProgress& progress,
                     Language language = Language::Japanese) {
  return TimeLeftText(progress.msLeft
                          ? std::optional<double>(static_cast<double>(*progress.msLeft) / 1000.0)
                          : std::nullopt,
                      false, language);
}

}  // namespace

std::string QueueUnitName(QueueUnit unit) {
  switch (unit) {
    case QueueUnit::MegabytesPerSecond:
      return "MB/s";
    case QueueUnit::GigabytesPerSecond:
      return "GB/s";
    case QueueUnit::Iops:
      return "IOPS";
    case QueueUnit::Microseconds:
      return "µs";
  }
  return "";
}

std::string QueueUnitExplanation(QueueUnit unit) {
  switch (unit) {
    case QueueUnit::MegabytesPerSecond:
      return "1 秒あたりのメガバイト数 (1 MB = 1 000 000 バイト。ドライブの仕様と同じ数え方)";
    case QueueUnit::GigabytesPerSecond:
      return "1 秒あたりのギガバイト数 (1 GB = 1 000 000 000 バイト)";
    case QueueUnit::Iops:
      return "1 秒あたりに終わった要求の数";
    case QueueUnit::Microseconds:
      return "要求を出してから終わるまでの平均時間 (マイクロ秒)";
  }
  return "";
}

std::string QueuePresetName(std::optional<engine::QueuePreset> preset) {
  if (!preset) return "カスタム";
  switch (*preset) {
    case engine::QueuePreset::Standard:
      return "標準";
    case engine::QueuePreset::Nvme:
      return "NVMe";
    case engine::QueuePreset::RealUse:
      return "実使用 (QD1 のみ)";
  }
  return "";
}

std::string QueueMixName(engine::QueueMix mix, Language language) {
  switch (mix) {
    case engine::QueueMix::Read:
      return Pick(language, "読み込み", "read");
    case engine::QueueMix::Write:
      return Pick(language, "書き込み", "write");
    case engine::QueueMix::Mixed:
      return Pick(language, "混合", "mixed");
  }
  return "";
}

double QueueFigure(const engine::QueueTestResult& result, QueueUnit unit) {
  if (result.loops.empty()) return 0;
  const engine::QueueLoop& loop = result.MedianLoop();
  switch (unit) {
    case QueueUnit::MegabytesPerSecond:
      return loop.BytesPerSecond() / 1e6;
    case QueueUnit::GigabytesPerSecond:
      return loop.BytesPerSecond() / 1e9;
    case QueueUnit::Iops:
      return RequestsPerSecond(loop);
    case QueueUnit::Microseconds:
      return MeanLatency(loop) / 1000.0;
  }
  return 0;
}

std::string QueueFigureText(const engine::QueueTestResult& result, QueueUnit unit) {
  const double figure = QueueFigure(result, unit);
  switch (unit) {
    case QueueUnit::MegabytesPerSecond:
      return Fixed(figure, 2);
    case QueueUnit::GigabytesPerSecond:
      return Fixed(figure, 3);
    case QueueUnit::Iops:
      return Fixed(figure, 0);
    case QueueUnit::Microseconds:
      return Fixed(figure, 1);
  }
  return "";
}

std::string QueueCellToolTip(const engine::QueueTestResult& result,
                             const engine::QueueSettings& settings, const std::string& filePath,
                             Language language) {
  const engine::QueueTest& test = result.test;
  const std::string gap = Pick(language, "　", "  ");
  std::string mix = QueueMixName(test.mix, language);
  if (test.mix == engine::QueueMix::Mixed) {
    mix += Pick(language, " (読み込み ", " (reads ") + std::to_string(test.readPercent) + "%)";
  }
  std::string text = engine::QueueTestName(test) + gap + mix + "\n";
  if (result.loops.empty()) return text;
  const engine::QueueLoop& median = result.MedianLoop();
  text += Pick(language, "中央値の回: ", "Median loop: ") +
          QueueFigureText(result, QueueUnit::MegabytesPerSecond) + " MB/s" + gap +
          QueueFigureText(result, QueueUnit::Iops) +
          Pick(language, " IOPS (1 MB = 1 000 000 バイト)\n", " IOPS (1 MB = 1 000 000 bytes)\n");
  text += std::to_string(result.loops.size()) +
          Pick(language, " 回の広がり (MB/s): 最小 ", " loops' spread (MB/s): min ") +
          Fixed(result.spread.min / 1e6, 2) + gap + "25% " +
          Fixed(result.spread.lowerQuartile / 1e6, 2) + gap + Pick(language, "中央値 ", "median ") +
          Fixed(result.spread.median / 1e6, 2) + "\n" + gap + "75% " +
          Fixed(result.spread.upperQuartile / 1e6, 2) + gap + Pick(language, "最大 ", "max ") +
          Fixed(result.spread.max / 1e6, 2) + "\n";
  if (median.read.requests > 0) text += LatencyLines(false, median.read.latency, language);
  if (median.write.requests > 0) text += LatencyLines(true, median.write.latency, language);
  const int asked = test.depth;
  text += Pick(language, "到達した深さ: ", "Depth reached: ") + std::to_string(result.depthReached) +
          " / " + std::to_string(asked) + Pick(language, " (平均 ", " (mean ") +
          Fixed(median.meanDepth, 1) + ")";
  if (result.depthReached < asked) {
    text += gap + Pick(language, "指定の深さに届きませんでした", "short of the depth asked");
  }
  text += "\n";
  text += Pick(language, "エンジン: ", "Engine: ") + platform::IoQueueEngineName(result.engine) +
          gap + Pick(language, "シード: ", "seed: ") + std::to_string(result.seed) + "\n";
  text += Pick(language, "同じ測定を fio で:\n", "The same measurement with fio:\n") +
          engine::FioCommandLine(result, settings, filePath);
  return text;
}

std::string QueueProgressText(const run::QueueSessionProgress& progress, Language language) {
  if (!progress.running) return "";
  if (progress.stopping) return Pick(language, "中止しています…", "stopping…");
  const std::string gap = Pick(language, "　", "  ");
  std::string text;
  switch (progress.phase) {
    case engine::QueueProgress::Phase::Filling:
      text = Pick(language, "テストファイルを準備しています ", "preparing the test file ") +
             std::to_string(progress.filledBytes >> 20) + " / " +
             std::to_string(progress.fileBytes >> 20) + " MiB";
      break;
    case engine::QueueProgress::Phase::Measuring:
      text = engine::QueueTestName(progress.current) + " " +
             QueueMixName(progress.current.mix, language) + " " +
             Pick(language, "", "loop ") + std::to_string(progress.loop + 1) + "/" +
             std::to_string(progress.loops) + Pick(language, " 回目", "");
      break;
    case engine::QueueProgress::Phase::Pausing:
      text = Pick(language, "次のテストまで休んでいます", "pausing before the next test");
      break;
  }
  text += gap + std::to_string(static_cast<int>(std::floor(progress.percent))) + "%" + gap;
  text += TimeLeft(progress, language);
  return text;
}

std::vector<std::string> QueueStripTexts(const run::QueueSessionProgress& progress) {
  if (!progress.running) return {};
  if (progress.stopping) return {"キュー 中止しています…"};
  const std::string share =
      std::to_string(static_cast<int>(std::floor(progress.percent))) + "%　" + TimeLeft(progress);
  const std::string tests =
      std::to_string(progress.test + 1) + "/" + std::to_string(progress.tests) + " ";
  switch (progress.phase) {
    case engine::QueueProgress::Phase::Filling:
      return {"キュー テストファイルを準備しています " +
                  std::to_string(progress.filledBytes >> 20) + "/" +
                  std::to_string(progress.fileBytes >> 20) + " MiB " + share,
              "キュー 準備中 " + share, "キュー " + share};
    case engine::QueueProgress::Phase::Measuring: {
      const std::string loop = "ループ " + std::to_string(progress.loop + 1) + "/" +
                               std::to_string(progress.loops) + " ";
      return {"キュー " + tests + engine::QueueTestName(progress.current) + " " +
                  ShortMixName(progress.current.mix) + " " + loop + share,
              "キュー " + tests + loop + share, "キュー " + share};
    }
    case engine::QueueProgress::Phase::Pausing:
      return {"キュー 次のテストまで休んでいます " + share, "キュー 休止中 " + share,
              "キュー " + share};
  }
  return {};
}

std::vector<std::string> QueueStripEndTexts(const run::QueueSessionEnd& end) {
  std::string text = "キュー: " + QueueEndText(end);
  const bool ran = !end.givenUp && end.failure.empty() &&
                   (end.outcome.error == engine::QueueRunError::None ||
                    end.outcome.error == engine::QueueRunError::Stopped);
  if (ran) text += "（所要時間 " + DurationText(end.endedUnixMs - end.startedUnixMs) + "）";
  if (end.fileLeftError) text += "　" + WorkFileLeftText(end.filePath, *end.fileLeftError);
  return {text};
}

std::string QueueStartRefusalText(run::QueueStart refusal, Language language) {
  switch (refusal) {
    case run::QueueStart::Started:
      return "";
    case run::QueueStart::AlreadyRunning:
      return Pick(language, "測定中です。終わるか中止してから開始してください",
                  "A measurement is running: start once it has ended or been stopped");
    case run::QueueStart::RowsOnDisk:
      return Pick(language,
                  "このドライブのディスクでは通常の測定が実行中です。互いの転送が結果を乱すため、"
                  "終わってから開始してください",
                  "Rows are measuring on this drive's disk; each would disturb the other's "
                  "figures: start once they have ended");
    case run::QueueStart::LeftBehindOnDisk:
      return Pick(language,
                  "このドライブのディスクは前回中止した測定が応答しないまま残っているため、"
                  "開始しませんでした",
                  "Not started: a measurement stopped earlier on this drive's disk still does "
                  "not answer");
    case run::QueueStart::BadOrder:
      return Pick(language, "テストの設定が範囲外です", "The tests' settings are out of range");
    case run::QueueStart::NoThread:
      return Pick(language, "測定のスレッドを作れませんでした (プロセスかメモリの上限)",
                  "The measurement's thread could not be made (a process or memory limit)");
  }
  return "";
}

std::string QueueEndText(const run::QueueSessionEnd& end, Language language) {
  const auto say = [language](std::string_view japanese, std::string_view english) {
    return Pick(language, japanese, english);
  };
  if (end.givenUp) {
    return say("ドライブが応答しないため、中止を待たずに測定を打ち切りました。"
               "テストファイルはドライブが応答すれば削除されます",
               "The drive does not answer: the measurement was ended without waiting for the "
               "stop. The test file is removed once the drive answers");
  }
  if (!end.failure.empty()) {
    return say("測定を続けられませんでした: ", "The measurement could not go on: ") + end.failure;
  }
  const engine::QueueRunOutcome& outcome = end.outcome;
  switch (outcome.error) {
    case engine::QueueRunError::None:
      return say("測定が終わりました", "The measurement has ended");
    case engine::QueueRunError::Stopped:
      return language == Language::English
                 ? "Stopped (" + std::to_string(outcome.tests.size()) + " test(s) ended)"
                 : "中止しました (" + std::to_string(outcome.tests.size()) +
                       " 件のテストが終わっています)";
    case engine::QueueRunError::BadSettings:
      return say("テストの設定が範囲外か、ファイルサイズがテストに対して小さすぎます",
                 "The tests' settings are out of range, or the file is too small for a test");
    case engine::QueueRunError::FileExists:
      return language == Language::English
                 ? std::string("The folder holds ") + engine::kQueueFileName +
                       " already: make sure no other measurement is using it"
                 : std::string("フォルダにはすでに ") + engine::kQueueFileName +
                       " があります。他の測定が使っていないか確かめてください";
    case engine::QueueRunError::CannotCreateFile:
      return say("テストファイルを作れませんでした", "The test file could not be made") +
             SystemReason(outcome.errnoValue, language);
    case engine::QueueRunError::DirectIoRefused:
      return say("このファイルシステムはキャッシュを通さない転送 (O_DIRECT) に対応していないため、"
                 "測定できません",
                 "This file system takes no transfers past the cache (O_DIRECT): nothing can be "
                 "measured");
    case engine::QueueRunError::NotEnoughSpace:
      return say("ドライブの空き容量がテストファイルの大きさに足りないため、開始しませんでした。"
                 "ファイルサイズを小さくしてください",
                 "The drive's free space is short of the test file's size: not started. Choose a "
                 "smaller file");
    case engine::QueueRunError::BlockSizeNotAligned:
      return language == Language::English
                 ? "The block size is no multiple of the device's sector size (" +
                       std::to_string(outcome.transferAlignment) + " bytes)"
                 : "ブロックサイズがデバイスのセクタサイズ (" +
                       std::to_string(outcome.transferAlignment) + " バイト) の倍数ではありません";
    case engine::QueueRunError::NoQueue:
      return language == Language::English
                 ? "Neither io_uring nor libaio can be used: nothing can be measured (io_uring: "
                   "error " +
                       std::to_string(outcome.ioUringError) + ", libaio: error " +
                       std::to_string(outcome.libAioError) + ")"
                 : "io_uring も libaio も使えないため測定できません (io_uring: エラー番号 " +
                       std::to_string(outcome.ioUringError) + "、libaio: エラー番号 " +
                       std::to_string(outcome.libAioError) + ")";
    case engine::QueueRunError::TransferFailed:
      return say("転送に失敗しました", "Transfers failed") +
             SystemReason(outcome.errnoValue, language);
    case engine::QueueRunError::ThreadNotStarted:
      return say("測定のスレッドを作れませんでした", "The measurement's thread could not be made") +
             SystemReason(outcome.errnoValue, language);
  }
  return "";
}

std::string QueueLeftoverRemovedText(Language language) {
  if (language == Language::English) {
    return std::string("A test file left by a measurement that ended abnormally (") +
           engine::kQueueFileName + ") was removed before measuring";
  }
  return std::string("前回の測定が異常終了して残っていたテストファイル (") + engine::kQueueFileName +
         ") を削除してから測定しました";
}

}  // namespace wording
