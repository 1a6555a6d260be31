/*
 * Words the deep-queue test records: a test's label, the change of one direction between two runs
 * with its judgement, notes on what differs between two records, column heads, a multi-line
 * summary of one result and the speed chart's texts. Rates come in bytes per second and are shown
 * in MB of 10⁶ bytes. The one exception is QueueRateInColumnText, which divides by 2²⁰ for the
 * history window's rate columns. Texts that take a Language default to Japanese; the summary and
 * chart texts are Japanese only. Each "differs" note is built by ChangedText, so all share one
 * shape.
 */
#include "wording/queue_record_texts.h"

#include <cmath>

#include "engine/queue_figures.h"
#include "wording/decimal_text.h"
#include "wording/queue_texts.h"
#include "wording/phase_names.h"

namespace wording {
namespace {

// Always uses '.' as the separator, whatever the caller's locale: 2 500 000 000 ns passes 2.5 to
// OneDecimalText, followed by " 秒" or " s".
std::string SecondsText(std::int64_t nanoseconds, Language language) {
  return OneDecimalText(static_cast<double>(nanoseconds) / 1e9, '.') + Pick(language, " 秒", " s");
}

// "※ 別のテストです（a → b）", "* Another test (a → b)".
std::string ChangedText(Language language, std::string_view japanese, std::string_view english,
                        std::string_view before, std::string_view after) {
  // English takes an ASCII asterisk and parentheses; Japanese takes ※ and full-width brackets
  // around the before → after pair.
  if (language == Language::English) {
    return "* " + std::string(english) + " (" + std::string(before) + " → " + std::string(after) +
           ")";
  }
  return "※ " + std::string(japanese) + "（" + std::string(before) + " → " + std::string(after) +
         "）";
}

}  // namespace

// The engine's test name followed by its direction; a mixed test shows its read share instead,
// e.g. readPercent 70 gives name + " 混合 70 %".
std::string QueueTestLabel(const engine::QueueTest& test, Language language) {
  const std::string name = engine::QueueTestName(test);
  switch (test.mix) {
    case engine::QueueMix::Read: return name + " " + QueueDirectionName(false, language);
    case engine::QueueMix::Write: return name + " " + QueueDirectionName(true, language);
    case engine::QueueMix::Mixed:
      return name + Pick(language, " 混合 ", " mixed ") + std::to_string(test.readPercent) + " %";
  }
  return name;
}

// Reuses the sequential phase names, so a queue direction reads "書込" or "読込" just as a row's phase
// does.
std::string QueueDirectionName(bool write, Language language) {
  return PhaseName(write ? engine::WorkerPhase::Write : engine::WorkerPhase::Read, language);
}

std::string QueueJudgementText(const QueueDirectionChange& change, Language language) {
  // A strict comparison of the medians, so equal medians take the "slower" wording in the two
  // beyond cases.
  const bool faster = change.after.median > change.before.median;
  if (language == Language::English) {
    switch (change.judgement) {
      case QueueJudgement::NoSpread: return "spread unknown (a single loop)";
      case QueueJudgement::WithinSpread: return "the difference is within the spread";
      case QueueJudgement::BeyondQuartiles:
        return faster ? "likely faster (beyond the quartiles)"
                      : "likely slower (beyond the quartiles)";
      case QueueJudgement::BeyondSpread:
        return faster ? "faster (beyond the spread)" : "slower (beyond the spread)";
    }
    return {};
  }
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

// Decimal MB: 123 456 789 bytes per second passes 123.456789 to OneDecimalText, followed by "
// MB/s".
std::string QueueRateText(double bytesPerSecond, char decimalSeparator) {
  return OneDecimalText(bytesPerSecond / 1e6, decimalSeparator) + " MB/s";
}

// Binary MB, for a column shared with history rows: 1 048 576 bytes per second passes 1.0.
std::string QueueRateInColumnText(double bytesPerSecond, char decimalSeparator) {
  return "この欄: " + OneDecimalText(bytesPerSecond / (1 << 20), decimalSeparator) +
         " MB/秒（1 MB = 1 048 576 バイト）";
}

std::string QueueChangeText(const QueueDirectionChange& change, char decimalSeparator,
                            Language language) {
  // Reads as direction, before → after, the percent in parentheses, then a separator (a wide space
  // in Japanese, two spaces in English) and the judgement.
  return QueueDirectionName(change.write, language) + ' ' +
         QueueRateText(change.before.median, decimalSeparator) + " → " +
         QueueRateText(change.after.median, decimalSeparator) + " (" +
         PercentChangeText(change.percent, decimalSeparator) + ")" + Pick(language, "　", "  ") +
         QueueJudgementText(change, language);
}

std::string QueueComparisonUnitText() { return "MB/s: 1 MB = 1 000 000 バイト (10⁶)"; }

std::string QueueTestsDifferText(std::string_view before, std::string_view after,
                                 Language language) {
  return ChangedText(language, "別のテストです", "Another test", before, after);
}

std::string QueueEnginesDifferText(std::string_view before, std::string_view after,
                                   Language language) {
  return ChangedText(language, "入出力の方式が違います", "The I/O engines differ", before, after);
}

std::string QueueFileSizesDifferText(std::int64_t beforeBytes, std::int64_t afterBytes,
                                     Language language) {
  // The shift drops any part below a whole MiB: a file of 1 572 864 bytes shows as "1 MiB".
  return ChangedText(language, "テストファイルの大きさが違います", "The test files' sizes differ",
                     std::to_string(beforeBytes >> 20) + " MiB",
                     std::to_string(afterBytes >> 20) + " MiB");
}

std::string QueueLoopTimesDifferText(std::int64_t beforeNanoseconds, std::int64_t afterNanoseconds,
                                     Language language) {
  return ChangedText(language, "1 回の計測時間が違います", "The loops' times differ",
                     SecondsText(beforeNanoseconds, language),
                     SecondsText(afterNanoseconds, language));
}

std::string QueueTestColumn(Language language) { return Pick(language, "テスト", "test"); }
std::string QueueEngineColumn(Language language) { return Pick(language, "方式", "engine"); }
std::string QueueRateColumn() { return "MB/s"; }
std::string QueueIopsColumn() { return "IOPS"; }
std::string QueueSpreadColumn(Language language) {
  return Pick(language, "ばらつき (MB/s)", "spread (MB/s)");
}
std::string QueueLatencyColumn(std::string_view percentile) {
  return std::string(percentile) + " (µs)";
}

// The lowest and highest loop rates in MB of 10⁶ bytes, joined by an en dash.
std::string QueueSpreadText(const engine::LoopSpread& spread, char decimalSeparator) {
  return OneDecimalText(spread.min / 1e6, decimalSeparator) + "–" +
         OneDecimalText(spread.max / 1e6, decimalSeparator);
}

// Nanoseconds to microseconds, e.g. 1500 ns passes 1.5.
std::string MicrosecondsText(std::int64_t nanoseconds, char decimalSeparator) {
  return OneDecimalText(static_cast<double>(nanoseconds) / 1e3, decimalSeparator);
}

// Rounded to the nearest whole number, with halves going away from zero: 2.5 gives "3".
std::string IopsText(double iops) { return std::to_string(std::llround(iops)); }

std::string QueueSummaryText(const engine::QueueTestResult& result, std::int64_t fileBytes,
                             int loopsAsked, char decimalSeparator) {
  const engine::LoopSpread& spread = result.spread;
  const auto mb = [&](double bytesPerSecond) {
    return OneDecimalText(bytesPerSecond / 1e6, decimalSeparator);
  };
  // Lines in order: the label; the median with the loops done against the loops asked, the range
  // and the quartiles; the latency basis; one latency line per direction; the depth; engine, file
  // size and seed; any notes; and last the unit line.
  std::string text = QueueTestLabel(result.test) + '\n';
  text += "中央値 " + QueueRateText(spread.median, decimalSeparator) + "（" +
          std::to_string(result.loops.size()) + " / " + std::to_string(loopsAsked) + " 回、範囲 " +
          mb(spread.min) + "–" + mb(spread.max) + "、四分位 " + mb(spread.lowerQuartile) + "–" +
          mb(spread.upperQuartile) + "）\n";
  const engine::QueueFigures figures = engine::FiguresOf(result);
  text += QueueLatencyBasisText() + '\n';
  // Read comes before write; a direction that made no requests gets no latency line, so a
  // read-only test shows only read latencies.
  for (const bool write : {false, true}) {
    if ((write ? result.write : result.read).requests == 0) continue;
    const engine::LatencyPercentiles& l = (write ? figures.write : figures.read).latency;
    const auto us = [&](std::int64_t ns) { return MicrosecondsText(ns, decimalSeparator); };
    text += QueueDirectionName(write) + "の遅延 (µs、" + QueueLatencyBasisLabel() + "): p50 " +
            us(l.p50) + "　p90 " + us(l.p90) +
            "　p99 " + us(l.p99) + "　p99.9 " + us(l.p999) + "　p99.99 " + us(l.p9999) +
            "　最大 " + us(l.max) + '\n';
  }
  text += "キューの深さ: 最大 " + std::to_string(result.depthReached) + " / " +
          std::to_string(result.test.depth);
  // Said only when the deepest queue the test reached falls short of the depth it asked for.
  if (result.depthReached < result.test.depth) text += "（指定の深さに届きませんでした）";
  text += '\n';
  text += "方式 " + QueueEngineName(result) + "、ファイル " + std::to_string(fileBytes >> 20) +
          " MiB、シード " + std::to_string(result.seed) + '\n';
  // The note, computed in the if itself, adds a line only when it is not empty.
  if (const std::string note = QueueEngineNote(result, true); !note.empty()) {
    text += "※ " + note + '\n';
  }
  if (figures.shortLoops > 0) text += "※ " + QueueShortLoopsText(figures.shortLoops) + '\n';
  // The unit line ends the text with no newline after it.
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
  // The parts are joined by wide spaces; an empty `when` or drive name drops out along with its
  // space, so ("Q32", "", "") gives just "Q32".
  std::string label = when.empty() ? std::string() : std::string(when) + "　";
  label += testLabel;
  if (!driveName.empty()) label += "　" + std::string(driveName);
  return label;
}

std::string QueueChartDescription(std::string_view label, const std::vector<double>& loopRates,
                                  double median, char decimalSeparator) {
  std::string text = std::string(label) + ": ";
  // Loops are numbered from 1 and separated by "、"; the unit " MB/s" is written once, after the
  // last rate, before the median.
  for (std::size_t i = 0; i < loopRates.size(); ++i) {
    if (i > 0) text += "、";
    text += std::to_string(i + 1) + " 回目 " + OneDecimalText(loopRates[i] / 1e6, decimalSeparator);
  }
  return text + " MB/s、" + QueueMedianText(median, decimalSeparator);
}

// Said when the two chosen records are of different kinds: one a row, the other a deep-queue test.
std::string DifferentKindsText(Language language) {
  return Pick(language, "種類の違う記録（行とキューテスト）は比べられません。",
              "Records of different kinds (a row and a deep-queue test) cannot be compared.");
}

}  // namespace wording
