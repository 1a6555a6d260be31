// The texts of a sustained write's result, shared by the terminal and the windows: sizes as a
// drive's label gives them (10⁹ bytes), rates in MB/s (10⁶ bytes a second), its levels in words
// ("最初の 24.3 GB は 3150 MB/s、その後 980 MB/s（58.0 GB から 410 MB/s）"), what its recovery
// brought back and how it ended; and the deep-queue window's own: the question before it writes,
// its stage while it runs, and the status strip's line. UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/queue_runner.h"
#include "engine/sustained_write.h"
#include "run/sustained_levels.h"
#include "run/sustained_session.h"
#include "run/sustained_trial.h"
#include "wording/language.h"

namespace wording {

// "24.3 GB".
std::string SustainedSizeText(std::int64_t bytes);
// "3150 MB/s".
std::string SustainedRateText(double bytesPerSecond);

// The levels in words; "58.0 GB まで落ち込みなし (平均 980 MB/s)" where the rate never fell.
std::string SustainedLevelsText(const run::SustainedLevels& levels,
                                Language language = Language::Japanese);

// The slowest 1 % of what was written: "最も遅い 1 %（58.0 GB から）: 410 MB/s".
std::string SustainedWorstWindowText(const run::SustainedWindow& window,
                                     Language language = Language::Japanese);

// The sustained chart's x axis, "書込量（GB）"; the legend's entry for the shaded slowest 1 %;
// what hovering over a line says ("24.3 GB\n980 MB/s", its series' label first where there are
// two).
std::string SustainedSizeAxisTitle();
std::string SustainedWorstShadeText();
std::string SustainedHoverText(const std::string& label, std::int64_t bytes, double mbPerSecond);

// What came back after the rest: "回復: 60 秒休んだ後、最初の 24.3 GB のうち 12.1 GB (50 %) が
// 3150 MB/s で戻りました", all of it where the second write never fell, or the rest stopped.
std::string SustainedRecoveryText(const run::SustainedRecovery& recovery,
                                  Language language = Language::Japanese);
// How a write ended where that needs saying: a stop (a partial result), a full file system (a
// clean end, not a failure of the drive), a drive that stopped answering, the steady rule; empty
// for a limit reached. `reason`: why a transfer failed or the write could not start, in words (of
// its errno value).
std::string SustainedEndText(const run::SustainedSessionEnd& end, const std::string& reason,
                             Language language = Language::Japanese);

// The window's question before it writes: how much at most, how long at the trial's rate, that a
// flash drive wears.
std::string SustainedConfirmText(const run::SustainedPlan& plan,
                                 std::optional<double> trialBytesPerSecond);
// The stage and progress of a running write: "書込中 1.2 GB / 40.0 GB　980 MB/s　残り 約3分",
// "休止中 残り 45 秒", "回復の書込中 …", "中止しています…".
std::string SustainedStageText(const run::SustainedSessionProgress& progress);
// The status strip's forms of the same, longest first, and of its end.
std::vector<std::string> SustainedStripTexts(const run::SustainedSessionProgress& progress);
std::vector<std::string> SustainedStripEndTexts(const run::SustainedSessionEnd& end);

// A sustained write's settings as the history lists them: "連続書込 1 MiB Q8".
std::string SustainedSettingsText(std::int32_t blockSize, int depth,
                                  Language language = Language::Japanese);
// How a write ended, in a word: "中止" (stopped), "失敗" (given up on or failed: a partial result
// too), "満杯" (the file system filled first), "上限" (a limit).
std::string SustainedEndWord(engine::QueueRunError error, bool partial, engine::SustainedEnd end,
                             Language language = Language::Japanese);

// The units a sustained write's figures are in: "1 GB = 10⁹ バイト、1 MB/s = 10⁶ バイト/秒。".
std::string SustainedUnitsText(Language language = Language::Japanese);

// The comparison's items beside the figures: "設定", "終わり".
std::string SustainedSettingsName(Language language = Language::Japanese);
std::string SustainedEndName(Language language = Language::Japanese);

// The figures two writes are compared by, and the chart window lists: their names.
enum class SustainedFigure { Written, FirstFall, FastRate, AfterFallRate, Average, Worst };
std::string SustainedFigureName(SustainedFigure figure, Language language = Language::Japanese);
// A figure of `levels` as text: a size or a rate; "なし" for a fall or a level after it that
// never came, "—" for a figure not known.
std::string SustainedFigureText(const run::SustainedLevels& levels, SustainedFigure figure,
                                Language language = Language::Japanese);

// Why two records cannot be compared: a sustained write beside another kind, or two of other
// drives.
std::string SustainedOtherKindText(Language language = Language::Japanese);
std::string SustainedOtherDriveText(Language language = Language::Japanese);
// Exports as CSV or Markdown leave the sustained writes out: "連続書込の記録 2 件は JSON Lines
// でだけ書き出します".
std::string SustainedExportSkippedText(std::size_t records);

// The sustained chart's window title; the label of a recovery's second write in its legend.
std::string SustainedChartTitle();
// The figures' table below the chart, as a screen reader names it: "連続書込の数値".
std::string SustainedFiguresName();
std::string SustainedRecoveryLabel();

}  // namespace wording
