// A row's speed over time, as its record keeps it: for each phase it ran, MB/s against seconds,
// and the temperature of its disk where that can be read. Plain values, copied freely.
//
// A phase's series is a step function: point i is the phase's average rate (MB, 1 MB = 1,048,576
// bytes, per second) over the span from the point before it (from 0, the phase's start, for the
// first) to its own `seconds`. So the area under the steps is what the phase moved, and the
// average over the whole phase is that area over the last point's time.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/phase_plan.h"
#include "run/speed_verdicts.h"

namespace run {

// A phase keeps at most this many points, however long it ran: older spans are merged two by two
// as it grows, so the points stay evenly spaced.
inline constexpr std::size_t kMaxSpeedPoints = 2000;

struct SpeedPoint {
  double seconds = 0;      // end of the span, from the phase's start
  double mbPerSecond = 0;  // average over the span
  bool operator==(const SpeedPoint&) const = default;
};

struct PhaseSpeed {
  engine::WorkerPhase phase = engine::WorkerPhase::Write;
  // When the phase began, in seconds from the start of the row's first phase.
  double startSeconds = 0;
  std::vector<SpeedPoint> points;

  // How long the phase ran: the last point's time.
  double Seconds() const { return points.empty() ? 0 : points.back().seconds; }
  // MB moved: the area under the steps.
  double Megabytes() const {
    double total = 0;
    double from = 0;
    for (const SpeedPoint& point : points) {
      total += point.mbPerSecond * (point.seconds - from);
      from = point.seconds;
    }
    return total;
  }
  // MB/s over the whole phase; 0 for a phase without time.
  double AverageMBps() const { return Seconds() > 0 ? Megabytes() / Seconds() : 0; }
  bool operator==(const PhaseSpeed&) const = default;
};

struct TemperatureReading {
  double seconds = 0;  // from the start of the row's first phase; below 0 before it
  double celsius = 0;
  bool operator==(const TemperatureReading&) const = default;
};

// The row's disk's temperature sensor, as read during the row.
struct DiskTemperature {
  std::optional<double> before;   // the first reading, as the row started
  std::optional<double> highest;  // of every reading
  std::optional<double> after;    // the last reading, within a reading period of the row's end
  // The sensor's thresholds where it gives them: its warning (tempN_max), its critical (tempN_crit).
  std::optional<double> warningCelsius;
  std::optional<double> criticalCelsius;
  // Every reading, thinned as the speed points are.
  std::vector<TemperatureReading> readings;
  bool operator==(const DiskTemperature&) const = default;
};

struct RowSpeed {
  // The phases the row began, in the order it ran them; the last one cut short on a stop.
  std::vector<PhaseSpeed> phases;
  // None where the row's disk has no sensor a user may read, or may not be asked.
  std::optional<DiskTemperature> temperature;
  // What the series above say (JudgeSpeed), worked out once by whoever completes them (the speed
  // sampler, the history's reader), so that no view analyses them again. Follows from them, so
  // two speeds with the same series are equal whatever this holds.
  SpeedVerdicts verdicts;

  const PhaseSpeed* Of(engine::WorkerPhase phase) const {
    for (const PhaseSpeed& series : phases) {
      if (series.phase == phase) return &series;
    }
    return nullptr;
  }
  bool operator==(const RowSpeed& other) const {
    return phases == other.phases && temperature == other.temperature;
  }
};

}  // namespace run
