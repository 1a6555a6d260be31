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

std::string SystemReason(int errnoValue) {
  switch (errnoValue) {
    case 0:
      return "";
    case ENOSPC:
      return "（空き容量がありません）";
    case EACCES:
    case EPERM:
      return "（アクセスが拒否されました）";
    case EROFS:
      return "（書き込み禁止のドライブです）";
    case ENOENT:
      return "（フォルダが見つかりません）";
    case EIO:
      return "（入出力エラー）";
    case ENOMEM:
      return "（メモリが足りません）";
    case EAGAIN:
      return "（スレッドの上限に達しています）";
    default:
      return "（エラー番号 " + std::to_string(errnoValue) + "）";
  }
}

// Two lines, short enough that a tooltip shows them unwrapped.
std::string LatencyLines(const std::string& label, const engine::LatencyPercentiles& latency) {
  return label + "の遅延 (µs): 平均 " + Micro(latency.mean) + "　50% " +
         Micro(static_cast<double>(latency.p50)) + "　90% " +
         Micro(static_cast<double>(latency.p90)) + "\n　99% " +
         Micro(static_cast<double>(latency.p99)) + "　99.9% " +
         Micro(static_cast<double>(latency.p999)) + "　99.99% " +
         Micro(static_cast<double>(latency.p9999)) + "　最大 " +
         Micro(static_cast<double>(latency.max)) + "\n";
}

// "ループ 2/5": the loop measured now, in the window and the strip alike.
std::string LoopText(const run::QueueSessionProgress& progress) {
  return "ループ " + std::to_string(progress.loop + 1) + "/" + std::to_string(progress.loops);
}

// "残り 約40秒", or "残り 計算中" while the fill's pace is not known.
std::string TimeLeft(const run::QueueSessionProgress& progress) {
  return TimeLeftText(progress.msLeft
                          ? std::optional<double>(static_cast<double>(*progress.msLeft) / 1000.0)
                          : std::nullopt);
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

std::string QueueMixName(engine::QueueMix mix) {
  // The words the rows' phases go by, in the strip, the chart and the report.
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
                             const engine::QueueSettings& settings, const std::string& filePath) {
  const engine::QueueTest& test = result.test;
  std::string mix = QueueMixName(test.mix);
  if (test.mix == engine::QueueMix::Mixed) {
    mix += " (" + QueueMixName(engine::QueueMix::Read) + " " + std::to_string(test.readPercent) +
           "%)";
  }
  std::string text = engine::QueueTestName(test) + "　" + mix + "\n";
  if (result.loops.empty()) return text;
  const engine::QueueLoop& median = result.MedianLoop();
  text += "中央値の回: " + QueueFigureText(result, QueueUnit::MegabytesPerSecond) + " MB/s　" +
          QueueFigureText(result, QueueUnit::Iops) + " IOPS (1 MB = 1 000 000 バイト)\n";
  text += std::to_string(result.loops.size()) + " 回の広がり (MB/s): 最小 " +
          Fixed(result.spread.min / 1e6, 2) + "　25% " +
          Fixed(result.spread.lowerQuartile / 1e6, 2) + "　中央値 " +
          Fixed(result.spread.median / 1e6, 2) + "\n　75% " +
          Fixed(result.spread.upperQuartile / 1e6, 2) + "　最大 " +
          Fixed(result.spread.max / 1e6, 2) + "\n";
  if (median.read.requests > 0) {
    text += LatencyLines(QueueMixName(engine::QueueMix::Read), median.read.latency);
  }
  if (median.write.requests > 0) {
    text += LatencyLines(QueueMixName(engine::QueueMix::Write), median.write.latency);
  }
  const int asked = test.depth;
  text += "到達した深さ: " + std::to_string(result.depthReached) + " / " + std::to_string(asked) +
          " (平均 " + Fixed(median.meanDepth, 1) + ")";
  if (result.depthReached < asked) text += "　指定の深さに届きませんでした";
  text += "\n";
  text += std::string("エンジン: ") + platform::IoQueueEngineName(result.engine) +
          "　シード: " + std::to_string(result.seed) + "\n";
  text += "同じ測定を fio で:\n" + engine::FioCommandLine(result, settings, filePath);
  return text;
}

std::string QueueProgressText(const run::QueueSessionProgress& progress) {
  if (!progress.running) return "";
  if (progress.stopping) return "中止しています…";
  std::string text;
  switch (progress.phase) {
    case engine::QueueProgress::Phase::Filling:
      text = "テストファイルを準備しています " + std::to_string(progress.filledBytes >> 20) +
             " / " + std::to_string(progress.fileBytes >> 20) + " MiB";
      break;
    case engine::QueueProgress::Phase::Measuring:
      text = engine::QueueTestName(progress.current) + " " + QueueMixName(progress.current.mix) +
             " " + LoopText(progress);
      break;
    case engine::QueueProgress::Phase::Pausing:
      text = "次のテストまで休んでいます";
      break;
  }
  text += "　" + std::to_string(static_cast<int>(std::floor(progress.percent))) + "%　";
  text += TimeLeft(progress);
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
      const std::string loop = LoopText(progress) + " ";
      return {"キュー " + tests + engine::QueueTestName(progress.current) + " " +
                  QueueMixName(progress.current.mix) + " " + loop + share,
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
  return {text};
}

std::string QueueStartRefusalText(run::QueueStart refusal) {
  switch (refusal) {
    case run::QueueStart::Started:
      return "";
    case run::QueueStart::AlreadyRunning:
      return "測定中です。終わるか中止してから開始してください";
    case run::QueueStart::RowsOnDisk:
      return "このドライブのディスクでは通常の測定が実行中です。互いの転送が結果を乱すため、"
             "終わってから開始してください";
    case run::QueueStart::LeftBehindOnDisk:
      return "このドライブのディスクは前回中止した測定が応答しないまま残っているため、"
             "開始しませんでした";
    case run::QueueStart::BadOrder:
      return "テストの設定が範囲外です";
    case run::QueueStart::NoThread:
      return "測定のスレッドを作れませんでした (プロセスかメモリの上限)";
  }
  return "";
}

std::string QueueEndText(const run::QueueSessionEnd& end) {
  if (end.givenUp) {
    return "ドライブが応答しないため、中止を待たずに測定を打ち切りました。"
           "テストファイルはドライブが応答すれば削除されます";
  }
  if (!end.failure.empty()) return "測定を続けられませんでした: " + end.failure;
  const engine::QueueRunOutcome& outcome = end.outcome;
  switch (outcome.error) {
    case engine::QueueRunError::None:
      return "測定が終わりました";
    case engine::QueueRunError::Stopped:
      return "中止しました (" + std::to_string(outcome.tests.size()) +
             " 件のテストが終わっています)";
    case engine::QueueRunError::BadSettings:
      return "テストの設定が範囲外か、ファイルサイズがテストに対して小さすぎます";
    case engine::QueueRunError::FileExists:
      return std::string("フォルダにはすでに ") + engine::kQueueFileName +
             " があります。他の測定が使っていないか確かめてください";
    case engine::QueueRunError::CannotCreateFile:
      return "テストファイルを作れませんでした" + SystemReason(outcome.errnoValue);
    case engine::QueueRunError::DirectIoRefused:
      return "このファイルシステムはキャッシュを通さない転送 (O_DIRECT) に対応していないため、"
             "測定できません";
    case engine::QueueRunError::NotEnoughSpace:
      return "ドライブの空き容量がテストファイルの大きさに足りないため、開始しませんでした。"
             "ファイルサイズを小さくしてください";
    case engine::QueueRunError::BlockSizeNotAligned:
      return "ブロックサイズがデバイスのセクタサイズ (" +
             std::to_string(outcome.transferAlignment) + " バイト) の倍数ではありません";
    case engine::QueueRunError::NoQueue:
      return "io_uring も libaio も使えないため測定できません (io_uring: エラー番号 " +
             std::to_string(outcome.ioUringError) + "、libaio: エラー番号 " +
             std::to_string(outcome.libAioError) + ")";
    case engine::QueueRunError::TransferFailed:
      return "転送に失敗しました" + SystemReason(outcome.errnoValue);
    case engine::QueueRunError::ThreadNotStarted:
      return "測定のスレッドを作れませんでした" + SystemReason(outcome.errnoValue);
  }
  return "";
}

std::string QueueLeftoverRemovedText() {
  return std::string("前回の測定が異常終了して残っていたテストファイル (") + engine::kQueueFileName +
         ") を削除してから測定しました";
}

}  // namespace wording
