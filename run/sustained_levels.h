// What a sustained write's series says: the levels the drive wrote at and where each began (in
// bytes written and in seconds), the average over the whole, and the slowest stretch of 1 % of
// what was written. Levels are cut as run/level_split.h cuts them, again within each part while a
// part still holds a change, so a drive that falls twice (its cache full, then its folding) shows
// three levels, and one that comes back after a while shows the rise too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/sustained_write.h"
#include "run/level_split.h"

namespace run {

// A sustained write's levels last many seconds; a window of the series is a few hundred MiB. A
// drive's fast part is often noisy (bursts as its cache takes writes), which is much of what two
// levels leave: they need only do clearly better than a line (a steady decline still does not).
inline constexpr LevelThresholds kSustainedLevelThresholds{2.0, 3, 1.3, 0.7, false};

struct SustainedLevel {
  std::int64_t fromBytes = 0;  // written before the level began
  std::int64_t toBytes = 0;
  double fromSeconds = 0;
  double toSeconds = 0;
  // What the level wrote over its time, leaving out a point beside a change (it holds both rates)
  // where two or more remain.
  double bytesPerSecond = 0;
  bool operator==(const SustainedLevel&) const = default;
};

struct SustainedWindow {
  std::int64_t fromBytes = 0;
  std::int64_t toBytes = 0;
  double bytesPerSecond = 0;
};

struct SustainedLevels {
  std::int64_t bytes = 0;
  double seconds = 0;
  double averageBytesPerSecond = 0;
  // In the order written; one level where the rate never changed. Empty without a series.
  std::vector<SustainedLevel> levels;
  // The slowest stretch of consecutive points holding at least 1 % of the bytes (at least one
  // point).
  std::optional<SustainedWindow> worstWindow;

  // Where the drive first wrote slower than it began: its fast cache's size.
  std::optional<std::int64_t> FirstFallBytes() const;
};

// A last point holding less than half of the one before is read as part of it: it is what was left
// when the write ended, often requests that completed a moment after that point.
SustainedLevels FindSustainedLevels(std::span<const engine::SustainedPoint> points,
                                    const LevelThresholds& thresholds = kSustainedLevelThresholds);

// The levels of a write as it ended: one its caller ended on seeing enough (the levels its judge
// found, sustained_stop_rules.h) has the levels of the points seen then, the requests that were
// in flight part of its last level, so that what was judged is what is told and kept.
SustainedLevels LevelsOf(const engine::SustainedOutcome& outcome);

}  // namespace run
