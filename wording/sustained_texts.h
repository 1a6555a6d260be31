// The texts of a sustained write's result, shared by the terminal and the windows: sizes as a
// drive's label gives them (10⁹ bytes), rates in MB/s (10⁶ bytes a second), and its levels in
// words: "最初の 24.3 GB は 3150 MB/s、その後 980 MB/s（58.0 GB から 410 MB/s）". UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "run/sustained_levels.h"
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

}  // namespace wording
