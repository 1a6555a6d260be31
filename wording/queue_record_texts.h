// The texts of deep-queue tests' records (UTF-8, Japanese, plain text): a test's line in the
// history, how a test compares with an earlier run of it, and whether the difference is larger
// than the loops' spread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/loop_spread.h"
#include "engine/queue_result.h"
#include "engine/queue_test.h"
#include "wording/language.h"

namespace wording {

// "SEQ1M Q8T1 読込", "RND4K Q32T16 書込", "SEQ128K Q2T2 混合 70 %".
std::string QueueTestLabel(const engine::QueueTest& test, Language language = Language::Japanese);
// "読込", "書込": as the rows' phases are named.
std::string QueueDirectionName(bool write, Language language = Language::Japanese);

// Whether two runs of a test differ by more than their loops vary.
enum class QueueJudgement {
  NoSpread,         // a side ran one loop: how much it varies is not known
  WithinSpread,     // the middle halves of the loops overlap: the difference may be chance
  BeyondQuartiles,  // the middle halves lie apart, the loops' ranges still overlap: likely real
  BeyondSpread,     // every loop of one run is faster than every loop of the other: real
};

// One direction's rates in two runs, each as its loops' spread (bytes per second), and the
// verdict.
struct QueueDirectionChange {
  bool write = false;
  engine::LoopSpread before;
  engine::LoopSpread after;
  // (after - before) / before of the medians, in per cent; none when `before` is 0.
  std::optional<double> percent;
  QueueJudgement judgement = QueueJudgement::NoSpread;
};

// "差はばらつきの範囲内", "速くなりました（ばらつきを超える差）" and so on.
std::string QueueJudgementText(const QueueDirectionChange& change, Language language = Language::Japanese);
// "読込 1234.5 MB/s → 1300.2 MB/s (+5.3 %)　差はばらつきの範囲内" (1 MB = 10^6 bytes).
std::string QueueChangeText(const QueueDirectionChange& change, char decimalSeparator,
                            Language language = Language::Japanese);
// "1234.5 MB/s": bytes per second in MB/s (10^6 bytes), one decimal.
std::string QueueRateText(double bytesPerSecond, char decimalSeparator);
// A test's median as the history's rate column shows it, saying which MB that is: "この欄:
// 1177.3 MB/秒（1 MB = 1 048 576 バイト）".
std::string QueueRateInColumnText(double bytesPerSecond, char decimalSeparator);

// Said under a comparison of tests, beside a list whose rate columns count MB of 2^20 bytes:
// "MB/s: 1 MB = 1 000 000 バイト (10⁶)".
std::string QueueComparisonUnitText();

// What differs between two runs of a test, said beside a comparison.
std::string QueueTestsDifferText(std::string_view before, std::string_view after, Language language = Language::Japanese);
std::string QueueEnginesDifferText(std::string_view before, std::string_view after, Language language = Language::Japanese);
std::string QueueFileSizesDifferText(std::int64_t beforeBytes, std::int64_t afterBytes, Language language = Language::Japanese);
std::string QueueLoopTimesDifferText(std::int64_t beforeNanoseconds, std::int64_t afterNanoseconds,
                                     Language language = Language::Japanese);

// The columns of a table of queue tests (the Markdown export, the history window's tooltips).
std::string QueueTestColumn(Language language = Language::Japanese);    // "テスト"
std::string QueueEngineColumn(Language language = Language::Japanese);  // "方式"
std::string QueueRateColumn();    // "MB/s"
std::string QueueIopsColumn();    // "IOPS"
std::string QueueSpreadColumn(Language language = Language::Japanese);  // "ばらつき (MB/s)"
// "p99 (µs)"; `percentile` as written ("p99.9").
std::string QueueLatencyColumn(std::string_view percentile);

// "1234.5–1300.2": the smallest and largest loop rate in MB/s.
std::string QueueSpreadText(const engine::LoopSpread& spread, char decimalSeparator);
// Nanoseconds as microseconds, one decimal: "12.3".
std::string MicrosecondsText(std::int64_t nanoseconds, char decimalSeparator);
// IOPS, whole: "101902".
std::string IopsText(double iops);

// A test's result in a few lines of plain text (a tooltip): its median rate and the loops' spread,
// each direction's latency percentiles (the median over the loops, as the queue window shows
// them), the queue depth reached, the engine (with why, where not the best), file and seed, and
// loops too short to trust.
std::string QueueSummaryText(const engine::QueueTestResult& result, std::int64_t fileBytes,
                             int loopsAsked, char decimalSeparator);

// The loop chart's texts.
std::string QueueChartTitle();          // "キューテストの速度（回ごと）"
std::string QueueChartEmptyText();      // "表示する記録がありません"
std::string QueueChartRateAxisText();   // "MB/s（1 MB = 10⁶ バイト）"
std::string QueueChartLoopAxisText();   // "回"
std::string QueueChartCloseText();      // "閉じる"
// "中央値 151.0 MB/s".
std::string QueueMedianText(double bytesPerSecond, char decimalSeparator);
// A series' legend: "2025/01/03 12:00:00　RND4K Q32T1 読込　Fast NVMe 2TB" (what tells two runs
// apart first, the drive's name, perhaps long, last).
std::string QueueChartLabel(std::string_view testLabel, std::string_view driveName,
                            std::string_view when);
// What a screen reader says of a series: "RND4K ...: 1 回目 150.0、2 回目 151.0 MB/s、中央値
// 151.0 MB/s".
std::string QueueChartDescription(std::string_view label, const std::vector<double>& loopRates,
                                  double median, char decimalSeparator);

// Two records of different kinds (a row and a queue test) cannot be compared.
std::string DifferentKindsText(Language language = Language::Japanese);

}  // namespace wording
