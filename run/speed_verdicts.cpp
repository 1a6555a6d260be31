/*
 * Gathers a row's verdicts from its series: the write phase's cliff, looked for only where the row
 * began a write, and its disk's heat.
 */
#include "run/speed_verdicts.h"

#include "run/drive_heat.h"
#include "run/speed_cliff.h"
#include "run/speed_series.h"

namespace run {

SpeedVerdicts JudgeSpeed(const RowSpeed& speed) {
  SpeedVerdicts verdicts;
  // Without a write phase, writeCliff stays empty.
  if (const PhaseSpeed* write = speed.Of(engine::WorkerPhase::Write)) {
    verdicts.writeCliff = FindSpeedCliff(*write);
  }
  verdicts.heat = JudgeDriveHeat(speed);
  return verdicts;
}

}  // namespace run
