/*
 * Builds the speed chart's UTF-8 strings: legend labels, axis titles, tick labels, hover and
 * average texts, the empty-chart messages, the save dialog's title and filter, and the accessible
 * table's name, columns and cells. Phase names, durations, rates and temperatures come from the
 * other wording helpers; here they are only joined with fixed Japanese words and full-width
 * spaces. Where this file formats a number itself, it writes a '.' and then swaps it for the
 * caller's separator.
 */
#include "wording/chart_text.h"

#include <cmath>
#include <cstdio>

#include "wording/phase_names.h"
#include "wording/run_status_text.h"
#include "wording/speed_text.h"

namespace wording {

std::string ChartRowLabel(int number, const std::string& driveText, std::int32_t blockSize,
                          std::int32_t count, bool random, const std::string& when) {
  std::string label = std::to_string(number) + ": " + driveText + "　" +
                      std::to_string(blockSize / 1024) + " KB × " + std::to_string(count);
  if (random) label += "　ランダム";
  if (!when.empty()) label += "　" + when;
  return label;
}

std::string RateAxisTitle() { return "MB/s"; }

std::string TimeAxisTitle(bool minutes) { return minutes ? "時間（分）" : "時間（秒）"; }

std::string TickText(double value, double step, char decimalSeparator) {
  int decimals = 0;
  // Finds the fewest decimals, at most 6, at which step × 10^decimals is within 1e-6 of a whole
  // number. For step 0.25: at 0 decimals it is 0.25 away, at 1 (2.5) it is 0.5 away, at 2 (25) it
  // is whole, so 2 decimals. A step of 2 needs 0.
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) -
                                   std::round(step * std::pow(10.0, decimals))) > 1e-6) {
    ++decimals;
  }
  char text[64];
  // Only the step picks the precision, so every tick on one axis gets the same number of decimals,
  // whatever its value.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string tick = text;
  // A small negative value printed with no decimals, such as -0.2 with step 1, comes out as "-0";
  // that is shown as "0".
  if (tick == "-0") tick = "0";
  for (char& c : tick) {
    if (c == '.') c = decimalSeparator;
  }
  return tick;
}

std::string ChartHoverText(int number, engine::WorkerPhase phase, double seconds,
                           double mbPerSecond, char decimalSeparator) {
  // Seconds become whole milliseconds, rounded: 12.3456 s gives 12346 ms, which DurationText then
  // formats.
  std::string time = DurationText(static_cast<std::int64_t>(std::llround(seconds * 1000)));
  // With '.' as the separator there is nothing to swap, so the loop is skipped.
  if (decimalSeparator != '.') {
    for (char& c : time) {
      if (c == '.') c = decimalSeparator;
    }
  }
  // Three lines joined by '\n': the row as "1行目" with its phase name, then the time, then the
  // rate.
  return std::to_string(number) + "行目　" + PhaseName(phase) + "\n" + time + "\n" +
         RateText(mbPerSecond, decimalSeparator);
}

std::string ChartAverageText(engine::WorkerPhase phase, double mbPerSecond,
                             char decimalSeparator) {
  return PhaseName(phase) + "の平均 " + RateText(mbPerSecond, decimalSeparator) + "（一覧の値）";
}

// A live run with no samples yet says measuring has found nothing so far; a finished record with
// no samples says it has no speed record.
std::string ChartEmptyText(bool live) {
  return live ? "計測中のデータはまだありません" : "速さの記録がありません";
}

std::string ChartButtonToolTip() { return "各行の速さの移り変わりをグラフで表示します"; }

std::string ChartSaveTitle(bool svg) {
  return svg ? "グラフを SVG で保存" : "グラフを PNG で保存";
}

std::string ChartFileFilter(bool svg) { return svg ? "SVG 画像 (*.svg)" : "PNG 画像 (*.png)"; }

std::string ChartTableName() { return "段階ごとの速さ"; }

std::string ChartTableDescription() {
  return "グラフの内容を、行と段階ごとに平均・最小・最大の速さ、急な低下、温度の表にしたものです";
}

std::vector<std::string> ChartTableColumns() {
  return {"行", "段階", "時間", "平均", "最小", "最大", "急な低下", "温度"};
}

std::string ChartTableLineName(int number, engine::WorkerPhase phase) {
  return std::to_string(number) + "行目　" + PhaseName(phase);
}

std::string NoCliffText() { return "なし"; }

std::string UnknownText() { return "—"; }

std::string PhaseTemperatureText(double lowestCelsius, double highestCelsius) {
  const std::string lowest = CelsiusText(lowestCelsius);
  const std::string highest = CelsiusText(highestCelsius);
  // The two readings are compared after formatting, so readings that format alike give one figure,
  // such as "41℃".
  if (lowest == highest) return highest;
  // Drops the trailing "℃" from the lower text, measured in the sign's UTF-8 bytes, so 41 and 58
  // give "41〜58℃".
  return lowest.substr(0, lowest.size() - std::string("℃").size()) + "〜" + highest;
}

}  // namespace wording
