// The texts of the speed chart: its legend, axes, tick labels and what hovering says. UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/phase_plan.h"

namespace wording {

// A row's legend entry: "1: c: [/]　8 KB × 128　ランダム" (the drive as its picker shows it);
// `when`, where given, follows for a record compared with another ("　2024/05/01 12:30").
std::string ChartRowLabel(int number, const std::string& driveText, std::int32_t blockSize,
                          std::int32_t count, bool random, const std::string& when = {});

// "MB/s"; "時間（秒）" or, for long runs, "時間（分）".
std::string RateAxisTitle();
std::string TimeAxisTitle(bool minutes);

// A tick's label: as many decimals as the step between ticks needs ("0", "2.5", "0.25"; "1,5"
// with a comma separator).
std::string TickText(double value, double step, char decimalSeparator = '.');

// What hovering over a row's line says: "1行目　書込\n12.3秒\n480 MB/s".
std::string ChartHoverText(int number, engine::WorkerPhase phase, double seconds,
                           double mbPerSecond, char decimalSeparator = '.');

// The average line's hover: "書込の平均 480 MB/s（一覧の値）".
std::string ChartAverageText(engine::WorkerPhase phase, double mbPerSecond,
                             char decimalSeparator = '.');

// While a run goes on and before anything was sampled: "計測中のデータはまだありません".
std::string ChartEmptyText(bool live);

// The chart window's save dialog: its title, and the kind of file offered ("PNG 画像 (*.png)",
// "SVG 画像 (*.svg)").
std::string ChartSaveTitle(bool svg);
std::string ChartFileFilter(bool svg);

// The chart's table, which gives a screen reader and the keyboard what the chart shows: its name
// and description, and its columns' titles, in order ("行", "段階", "時間", "平均", "最小", "最大",
// "急な低下", "温度").
std::string ChartTableName();
std::string ChartTableDescription();
std::vector<std::string> ChartTableColumns();
// A line's name for a screen reader: "1行目　書込".
std::string ChartTableLineName(int number, engine::WorkerPhase phase);
// The cells that say nothing: a cliff looked for and not found ("なし"); a figure not known, or a
// cliff not looked for (phases other than a write), "—".
std::string NoCliffText();
std::string UnknownText();
// The temperatures read during a phase: "41℃" where all agree, else "41〜58℃".
std::string PhaseTemperatureText(double lowestCelsius, double highestCelsius);

// The strip's chart button's tooltip, which a screen reader reads as its description.
std::string ChartButtonToolTip();

}  // namespace wording
