/*
 * Judges whether a row's disk ran hot, using its temperature readings and speed samples. The
 * threshold is the warning level, or the critical level when there is no warning level. The
 * highest reading is flagged as near (within kHotMarginCelsius) or over that threshold. Only a
 * near disk is looked at further: each phase's sample time is split into hot and cool by the
 * reading in force at each sample's middle.
 */
#include "run/drive_heat.h"

#include <algorithm>

namespace run {
namespace {

// Each side needs this much time, so a brief hot spell cannot produce a slowdown.
constexpr double kMinSideSeconds = 2;
constexpr double kMaxHotToCool = 2.0 / 3.0;

// The reading in force at `seconds`: the last one taken at or before it; none before the first.
std::optional<double> CelsiusAt(const std::vector<TemperatureReading>& readings, double seconds) {
  // upper_bound assumes the readings are sorted by seconds.
  const auto after = std::upper_bound(
      readings.begin(), readings.end(), seconds,
      [](double at, const TemperatureReading& reading) { return at < reading.seconds; });
  if (after == readings.begin()) return std::nullopt;
  return std::prev(after)->celsius;
}

}  // namespace

std::optional<DriveHeat> JudgeDriveHeat(const RowSpeed& speed) {
  if (!speed.temperature) return std::nullopt;
  const DiskTemperature& temperature = *speed.temperature;
  DriveHeat heat;
  heat.thresholdCelsius = temperature.warningCelsius ? temperature.warningCelsius
                                                     : temperature.criticalCelsius;
  heat.highestCelsius = temperature.highest;
  if (!heat.thresholdCelsius || !heat.highestCelsius) return heat;
  const double hotFrom = *heat.thresholdCelsius - kHotMarginCelsius;
  heat.nearThreshold = *heat.highestCelsius >= hotFrom;
  heat.overThreshold = *heat.highestCelsius >= *heat.thresholdCelsius;
  if (!heat.nearThreshold) return heat;

  for (const PhaseSpeed& phase : speed.phases) {
    double hotSeconds = 0, hotMB = 0, coolSeconds = 0, coolMB = 0;
    double from = 0;
    for (const SpeedPoint& point : phase.points) {
      // With points at 1 and 3 seconds, the widths are 1 and 2, looked up at the middles 0.5 and
      // 2.
      const double width = point.seconds - from;
      const std::optional<double> celsius =
          CelsiusAt(temperature.readings, phase.startSeconds + from + width / 2);
      from = point.seconds;
      if (width <= 0 || !celsius) continue;
      (*celsius >= hotFrom ? hotSeconds : coolSeconds) += width;
      (*celsius >= hotFrom ? hotMB : coolMB) += width * point.mbPerSecond;
    }
    if (hotSeconds < kMinSideSeconds || coolSeconds < kMinSideSeconds) continue;
    const double hotRate = hotMB / hotSeconds;
    const double coolRate = coolMB / coolSeconds;
    // With a cool rate of 90 MB/s, a hot rate of 60 counts (60 ≤ 60) but 61 does not.
    if (coolRate > 0 && hotRate <= kMaxHotToCool * coolRate) {
      heat.slowdowns.push_back({phase.phase, hotFrom, coolRate, hotRate});
    }
  }
  return heat;
}

}  // namespace run
