#include "wording/sustained_texts.h"

#include <cstdio>

namespace wording {
namespace {

constexpr double kGB = 1e9;
constexpr double kMB = 1e6;

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

std::string SustainedSizeText(std::int64_t bytes) {
  return Fixed(static_cast<double>(bytes) / kGB, 1) + " GB";
}

std::string SustainedRateText(double bytesPerSecond) {
  return Fixed(bytesPerSecond / kMB, 0) + " MB/s";
}

std::string SustainedLevelsText(const run::SustainedLevels& levels, Language language) {
  const std::string average = SustainedRateText(levels.averageBytesPerSecond);
  if (levels.levels.size() <= 1) {
    return Pick(language,
                SustainedSizeText(levels.bytes) + " まで落ち込みなし (平均 " + average + ")",
                "no fall within " + SustainedSizeText(levels.bytes) + " (average " + average + ")");
  }
  const run::SustainedLevel& first = levels.levels.front();
  const std::string size = SustainedSizeText(first.toBytes);
  const std::string fast = SustainedRateText(first.bytesPerSecond);
  const std::string then = SustainedRateText(levels.levels[1].bytesPerSecond);
  std::string text = Pick(language, "最初の " + size + " は " + fast + "、その後 " + then,
                          "first " + size + " at " + fast + ", then " + then);
  for (std::size_t i = 2; i < levels.levels.size(); ++i) {
    const run::SustainedLevel& level = levels.levels[i];
    const std::string from = SustainedSizeText(level.fromBytes);
    const std::string rate = SustainedRateText(level.bytesPerSecond);
    text +=
        Pick(language, "（" + from + " から " + rate + "）", " (from " + from + " " + rate + ")");
  }
  return text;
}

std::string SustainedWorstWindowText(const run::SustainedWindow& window, Language language) {
  const std::string from = SustainedSizeText(window.fromBytes);
  const std::string rate = SustainedRateText(window.bytesPerSecond);
  return Pick(language, "最も遅い 1 %（" + from + " から）: " + rate,
              "slowest 1 % (from " + from + "): " + rate);
}

std::string SustainedSizeAxisTitle() { return "書込量（GB）"; }

std::string SustainedWorstShadeText() { return "最も遅い 1 % の区間"; }

std::string SustainedHoverText(const std::string& label, std::int64_t bytes, double mbPerSecond) {
  std::string text = label.empty() ? std::string() : label + "\n";
  return text + SustainedSizeText(bytes) + "\n" + SustainedRateText(mbPerSecond * kMB);
}

}  // namespace wording
