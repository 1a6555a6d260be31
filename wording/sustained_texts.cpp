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

std::string SustainedSettingsText(std::int32_t blockSize, int depth) {
  const std::string block = blockSize % (1 << 20) == 0 ? std::to_string(blockSize >> 20) + " MiB"
                                                       : std::to_string(blockSize >> 10) + " KiB";
  return "長い書き込み " + block + " Q" + std::to_string(depth);
}

std::string SustainedEndText(engine::QueueRunError error, bool partial, engine::SustainedEnd end,
                             Language language) {
  if (error == engine::QueueRunError::Stopped) return Pick(language, "中止", "stopped");
  if (partial) return Pick(language, "失敗", "failed");
  if (end == engine::SustainedEnd::DiskFull) return Pick(language, "満杯", "full");
  return Pick(language, "上限", "limit");
}

std::string SustainedSettingsName() { return "設定"; }

std::string SustainedEndName() { return "終わり"; }

std::string SustainedFigureName(SustainedFigure figure) {
  switch (figure) {
    case SustainedFigure::Written:
      return "書いた量";
    case SustainedFigure::FirstFall:
      return "最初の落ち込み";
    case SustainedFigure::FastRate:
      return "落ち込む前";
    case SustainedFigure::AfterFallRate:
      return "落ち込んだ後";
    case SustainedFigure::Average:
      return "平均";
    case SustainedFigure::Worst:
      return "最も遅い 1 %";
  }
  return {};
}

std::string SustainedFigureText(const run::SustainedLevels& levels, SustainedFigure figure) {
  const std::vector<run::SustainedLevel>& steps = levels.levels;
  switch (figure) {
    case SustainedFigure::Written:
      return SustainedSizeText(levels.bytes);
    case SustainedFigure::FirstFall: {
      const std::optional<std::int64_t> fall = levels.FirstFallBytes();
      return fall ? SustainedSizeText(*fall) : "なし";
    }
    case SustainedFigure::FastRate:
      return steps.empty() ? "—" : SustainedRateText(steps.front().bytesPerSecond);
    case SustainedFigure::AfterFallRate: {
      // The level the first fall led to.
      const std::optional<std::int64_t> fall = levels.FirstFallBytes();
      for (const run::SustainedLevel& level : steps) {
        if (fall && level.fromBytes == *fall) return SustainedRateText(level.bytesPerSecond);
      }
      return "なし";
    }
    case SustainedFigure::Average:
      return SustainedRateText(levels.averageBytesPerSecond);
    case SustainedFigure::Worst:
      return levels.worstWindow ? SustainedRateText(levels.worstWindow->bytesPerSecond) : "—";
  }
  return {};
}

std::string SustainedOtherKindText() {
  return "長い書き込みの記録は、長い書き込みの記録とだけ比べられます。";
}

std::string SustainedOtherDriveText() {
  return "長い書き込みの記録は、同じドライブのものどうしでだけ比べられます。";
}

std::string SustainedExportSkippedText(std::size_t records) {
  return "長い書き込みの記録 " + std::to_string(records) + " 件は JSON Lines でだけ書き出します";
}

std::string SustainedChartTitle() { return "長い書き込みのグラフ"; }

std::string SustainedFiguresName() { return "長い書き込みの数値"; }

std::string SustainedRecoveryLabel() { return "休止後の書込"; }

}  // namespace wording
