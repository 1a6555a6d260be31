/*
 * Turns a row's speed and temperature verdicts into display lines. Figure gives every rate and
 * size its digits and puts in the caller's decimal separator; ApproximateSizeText and RateText
 * build on it, and CliffText joins them into one sentence. CelsiusText rounds the temperatures
 * that TemperatureText and HeatWarnings quote. SpeedNotes calls these in order, the cliff first
 * and then the temperature line and its warnings.
 */
#include "wording/speed_text.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/phase_plan.h"
#include "wording/phase_names.h"

namespace wording {
namespace {

// `value` with one decimal below 10 and whole from 10 up.
std::string Figure(double value, char decimalSeparator) {
  char text[64];
  // The cut is 9.95 rather than 10 because "%.1f" already rounds 9.96 up to "10.0"; such values
  // take the whole-number branch and print "10", while 9.94 still prints "9.9".
  if (std::fabs(value) < 9.95) {
    std::snprintf(text, sizeof text, "%.1f", value);
  } else {
    std::snprintf(text, sizeof text, "%.0f", value);
  }
  std::string figure = text;
  for (char& c : figure) {
    if (c == '.') c = decimalSeparator;
  }
  return figure;
}

}  // namespace

std::string ApproximateSizeText(double megabytes, char decimalSeparator) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  // Starting from KB lets amounts under a megabyte show as KB; 3276.8 MB becomes 3355443.2 KB and
  // is divided twice by 1024 to 3.2, giving "約 3.2 GB".
  double amount = megabytes * 1024;  // in KB
  std::size_t unit = 0;
  // Up a unit from 1000 on, so that no figure has four digits.
  while (unit + 1 < std::size(kUnits) && amount >= 999.5) {
    // The cut is 999.5 rather than 1000 because Figure would round 999.6 to "1000"; the amount
    // moves up a unit and shows "1.0" instead. The loop stops at PB, so larger amounts stay in PB.
    amount /= 1024;
    ++unit;
  }
  return "約 " + Figure(amount, decimalSeparator) + ' ' + kUnits[unit];
}

std::string RateText(double mbPerSecond, char decimalSeparator) {
  return Figure(mbPerSecond, decimalSeparator) + " MB/s";
}

std::string CelsiusText(double celsius) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", celsius);
  // "-0" reads oddly.
  const std::string figure = std::string(text) == "-0" ? "0" : text;
  return figure + "℃";
}

std::string CliffText(const run::SpeedCliff& cliff, char decimalSeparator) {
  return "最初の" + ApproximateSizeText(cliff.megabytesBefore, decimalSeparator) + " は " +
         RateText(cliff.mbPerSecondBefore, decimalSeparator) + "、その後は " +
         RateText(cliff.mbPerSecondAfter, decimalSeparator);
}

std::string TemperatureText(const run::DiskTemperature& temperature) {
  std::string readings;
  const auto add = [&](const char* label, const std::optional<double>& celsius) {
    if (!celsius) return;
    if (!readings.empty()) readings += "、";
    readings += label + CelsiusText(*celsius);
  };
  add("開始時 ", temperature.before);
  add("最高 ", temperature.highest);
  add("終了時 ", temperature.after);
  if (readings.empty()) readings = "読めませんでした";
  std::string thresholds;
  if (temperature.warningCelsius) thresholds = "警告温度 " + CelsiusText(*temperature.warningCelsius);
  if (temperature.criticalCelsius) {
    if (!thresholds.empty()) thresholds += "、";
    thresholds += "限界温度 " + CelsiusText(*temperature.criticalCelsius);
  }
  std::string text = "ディスクの温度: " + readings;
  if (!thresholds.empty()) text += "（" + thresholds + "）";
  return text;
}

std::vector<std::string> HeatWarnings(const run::DriveHeat& heat, char decimalSeparator) {
  std::vector<std::string> lines;
  // The closeness line needs all three: the near flag, a threshold and a highest reading; without
  // them only the slowdown lines are given.
  if (heat.nearThreshold && heat.thresholdCelsius && heat.highestCelsius) {
    const std::string threshold = CelsiusText(*heat.thresholdCelsius);
    std::string line = "※ ディスクの温度が最高 " + CelsiusText(*heat.highestCelsius) + " になり、";
    if (heat.overThreshold) {
      line += "警告温度 " + threshold + " を超えました。";
    } else {
      // The difference of the rounded figures, so that it matches the two numbers printed: a
      // threshold of 75.4 and a highest of 72.6 show as 75 and 73 and give 2, where 2.8 would
      // print as 3. Clamped at zero for a highest that rounds above the threshold without
      // overThreshold set.
      const double left = std::max(0.0, std::round(*heat.thresholdCelsius) -
                                            std::round(*heat.highestCelsius));
      line += "警告温度 " + threshold + " まであと " + CelsiusText(left) + " でした。";
    }
    lines.push_back(line);
  }
  for (const run::HotSlowdown& slowdown : heat.slowdowns) {
    lines.push_back("※ " + PhaseName(slowdown.phase) + "はディスクが熱い間（" +
                    CelsiusText(slowdown.hotFromCelsius) + " 以上）、" +
                    RateText(slowdown.mbPerSecondHot, decimalSeparator) + " に落ちました（それ以外は " +
                    RateText(slowdown.mbPerSecondCool, decimalSeparator) + "）。");
  }
  return lines;
}

std::vector<std::string> SpeedNotes(const run::RowSpeed& speed, char decimalSeparator) {
  std::vector<std::string> lines;
  if (const std::optional<run::SpeedCliff>& cliff = speed.verdicts.writeCliff) {
    lines.push_back(PhaseName(engine::WorkerPhase::Write) + ": " +
                    CliffText(*cliff, decimalSeparator));
  }
  // Heat warnings follow only a temperature line, so heat verdicts without temperature readings
  // add nothing.
  if (speed.temperature) {
    lines.push_back(TemperatureText(*speed.temperature));
    if (const std::optional<run::DriveHeat>& heat = speed.verdicts.heat) {
      for (std::string& line : HeatWarnings(*heat, decimalSeparator)) lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace wording
