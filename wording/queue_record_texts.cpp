#include "wording/queue_record_texts.h"

#include <cmath>

#include "wording/decimal_text.h"
#include "wording/phase_names.h"

namespace wording {
namespace {

std::string SecondsText(std::int64_t nanoseconds) {
  return OneDecimalText(static_cast<double>(nanoseconds) / 1e9, '.') + " 秒";
}

}  // namespace

std::string QueueTestLabel(const engine::QueueTest& test) {
  const std::string name = engine::QueueTestName(test);
  switch (test.mix) {
    case engine::QueueMix::Read: return name + " " + QueueDirectionName(false);
    case engine::QueueMix::Write: return name + " " + QueueDirectionName(true);
    case engine::QueueMix::Mixed: return name + " 混合 " + std::to_string(test.readPercent) + " %";
  }
  return name;
}

std::string QueueDirectionName(bool write) {
  return PhaseName(write ? engine::WorkerPhase::Write : engine::WorkerPhase::Read);
}

std::string QueueJudgementText(const QueueDirectionChange& change) {
  const bool faster = change.after.median > change.before.median;
  switch (change.judgement) {
    case QueueJudgement::NoSpread: return "ばらつき不明（1 回だけの計測）";
    case QueueJudgement::WithinSpread: return "差はばらつきの範囲内";
    case QueueJudgement::BeyondQuartiles:
      return faster ? "速くなったようです（四分位範囲を超える差）"
                    : "遅くなったようです（四分位範囲を超える差）";
    case QueueJudgement::BeyondSpread:
      return faster ? "速くなりました（ばらつきを超える差）" : "遅くなりました（ばらつきを超える差）";
  }
  return {};
}

std::string QueueRateText(double bytesPerSecond, char decimalSeparator) {
  return OneDecimalText(bytesPerSecond / 1e6, decimalSeparator) + " MB/s";
}

std::string QueueRateInColumnText(double bytesPerSecond, char decimalSeparator) {
  return "この欄: " + OneDecimalText(bytesPerSecond / (1 << 20), decimalSeparator) +
         " MB/秒（1 MB = 1 048 576 バイト）";
}

std::string QueueChangeText(const QueueDirectionChange& change, char decimalSeparator) {
  return QueueDirectionName(change.write) + ' ' + QueueRateText(change.before.median, decimalSeparator) +
         " → " + QueueRateText(change.after.median, decimalSeparator) + " (" +
         PercentChangeText(change.percent, decimalSeparator) + ")　" + QueueJudgementText(change);
}

std::string QueueComparisonUnitText() { return "MB/s: 1 MB = 1 000 000 バイト (10⁶)"; }

std::string QueueTestsDifferText(std::string_view before, std::string_view after) {
  return "※ 別のテストです（" + std::string(before) + " → " + std::string(after) + "）";
}

std::string QueueEnginesDifferText(std::string_view before, std::string_view after) {
  return "※ 入出力の方式が違います（" + std::string(before) + " → " + std::string(after) + "）";
}

std::string QueueFileSizesDifferText(std::int64_t beforeBytes, std::int64_t afterBytes) {
  return "※ テストファイルの大きさが違います（" + std::to_string(beforeBytes >> 20) + " MiB → " +
         std::to_string(afterBytes >> 20) + " MiB）";
}

std::string QueueLoopTimesDifferText(std::int64_t beforeNanoseconds, std::int64_t afterNanoseconds) {
  return "※ 1 回の計測時間が違います（" + SecondsText(beforeNanoseconds) + " → " +
         SecondsText(afterNanoseconds) + "）";
}

std::string QueueTestColumn() { return "テスト"; }
std::string QueueEngineColumn() { return "方式"; }
std::string QueueRateColumn() { return "MB/s"; }
std::string QueueIopsColumn() { return "IOPS"; }
std::string QueueSpreadColumn() { return "ばらつき (MB/s)"; }
std::string QueueLatencyColumn(std::string_view percentile) {
  return std::string(percentile) + " (µs)";
}

std::string QueueSpreadText(const engine::LoopSpread& spread, char decimalSeparator) {
  return OneDecimalText(spread.min / 1e6, decimalSeparator) + "–" +
         OneDecimalText(spread.max / 1e6, decimalSeparator);
}

std::string MicrosecondsText(std::int64_t nanoseconds, char decimalSeparator) {
  return OneDecimalText(static_cast<double>(nanoseconds) / 1e3, decimalSeparator);
}

std::string IopsText(double iops) { return std::to_string(std::llround(iops)); }

std::string QueueSummaryText(const engine::QueueTestResult& result, std::int64_t fileBytes,
                             int loopsAsked, char decimalSeparator) {
  const engine::LoopSpread& spread = result.spread;
  const auto mb = [&](double bytesPerSecond) {
    return OneDecimalText(bytesPerSecond / 1e6, decimalSeparator);
  };
  std::string text = QueueTestLabel(result.test) + '\n';
  text += "中央値 " + QueueRateText(spread.median, decimalSeparator) + "（" +
          std::to_string(result.loops.size()) + " / " + std::to_string(loopsAsked) + " 回、範囲 " +
          mb(spread.min) + "–" + mb(spread.max) + "、四分位 " + mb(spread.lowerQuartile) + "–" +
          mb(spread.upperQuartile) + "）\n";
  for (const bool write : {false, true}) {
    const engine::QueueDirection& direction = write ? result.write : result.read;
    if (direction.requests == 0) continue;
    const engine::LatencyPercentiles& l = direction.latency;
    const auto us = [&](std::int64_t ns) { return MicrosecondsText(ns, decimalSeparator); };
    text += QueueDirectionName(write) + "の遅延 (µs): p50 " + us(l.p50) + "　p90 " + us(l.p90) +
            "　p99 " + us(l.p99) + "　p99.9 " + us(l.p999) + "　p99.99 " + us(l.p9999) +
            "　最大 " + us(l.max) + '\n';
  }
  text += "キューの深さ: 最大 " + std::to_string(result.depthReached) + " / " +
          std::to_string(result.test.depth);
  if (result.depthReached < result.test.depth) text += "（指定の深さに届きませんでした）";
  text += '\n';
  text += std::string("方式 ") + platform::IoQueueEngineName(result.engine) + "、ファイル " +
          std::to_string(fileBytes >> 20) + " MiB、シード " + std::to_string(result.seed) + '\n';
  text += "1 MB = 1 000 000 バイト";
  return text;
}

std::string QueueChartTitle() { return "キューテストの速度（回ごと）"; }
std::string QueueChartEmptyText() { return "表示する記録がありません"; }
std::string QueueChartRateAxisText() { return "MB/s（1 MB = 10⁶ バイト）"; }
std::string QueueChartLoopAxisText() { return "回"; }
std::string QueueChartCloseText() { return "閉じる"; }

std::string QueueMedianText(double bytesPerSecond, char decimalSeparator) {
  return "中央値 " + QueueRateText(bytesPerSecond, decimalSeparator);
}

std::string QueueChartLabel(std::string_view testLabel, std::string_view driveName,
                            std::string_view when) {
  std::string label = when.empty() ? std::string() : std::string(when) + "　";
  label += testLabel;
  if (!driveName.empty()) label += "　" + std::string(driveName);
  return label;
}

std::string QueueChartDescription(std::string_view label, const std::vector<double>& loopRates,
                                  double median, char decimalSeparator) {
  std::string text = std::string(label) + ": ";
  for (std::size_t i = 0; i < loopRates.size(); ++i) {
    if (i > 0) text += "、";
    text += std::to_string(i + 1) + " 回目 " + OneDecimalText(loopRates[i] / 1e6, decimalSeparator);
  }
  return text + " MB/s、" + QueueMedianText(median, decimalSeparator);
}

std::string DifferentKindsText() { return "種類の違う記録（行とキューテスト）は比べられません。"; }

}  // namespace wording
