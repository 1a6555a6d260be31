// The texts of the status strip below the main window's client area: what each running row is
// doing, the time left, and how the last run ended. Qt-free, UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/worker_progress.h"

namespace ui {

// One running row as the strip shows it.
struct RowStatus {
  int number = 0;  // 1 to 4
  engine::WorkerPhase phase = engine::WorkerPhase::Starting;
  int percent = 0;  // of the row's planned transfers, 0 to 100
};

// The name of a phase: "書込", "ランダム書込", "読込", "ランダム読込" ("準備中" before the first,
// "完了" after the last).
std::string PhaseName(engine::WorkerPhase phase);

// Whole percent of `planned` that `done` is, rounded down, so 100 only when everything is done;
// 0 when nothing is planned.
int PercentDone(std::int64_t done, std::int64_t planned);

// A measured length of time: "0.8秒", "12.3秒" below a minute (tenths cut off), then "3分5秒",
// "1時間2分3秒".
std::string DurationText(std::int64_t milliseconds);

// An estimated time left, rounded as coarsely as an estimate deserves: "残り 約5秒" (up to a
// minute, rounded up to 5 s), "残り 約3分20秒" (up to ten minutes, to 10 s), "残り 約25分" (up
// to an hour, to the minute), "残り 約1時間5分" (beyond, to 5 minutes). "残り 計算中" while
// it cannot be known.
std::string TimeLeftText(std::optional<double> seconds);

// While workers run: "1:書込 42%　3:ランダム読込 7%　残り 約3分20秒".
std::string RunningText(const std::vector<RowStatus>& rows, std::optional<double> secondsLeft);
// The same, shorter where rows share a phase, named once for them in the order of the phases:
// "ランダム書込 1:29% 2:31%　読込 3:7%　残り 約3分20秒".
std::string GroupedRunningText(const std::vector<RowStatus>& rows,
                               std::optional<double> secondsLeft);

// After the last worker has ended: "終了しました（所要時間 3分5秒）", or, when rows were stopped,
// "2, 4番目を中止しました（所要時間 12.3秒）".
std::string EndedText(std::int64_t elapsedMilliseconds, const std::vector<int>& stoppedRows);

// Start was pressed, but every checked row's worker was still running, so nothing started.
std::string NothingStartedText();

}  // namespace ui
