// Where a worker stands when it reads the tick count, by name rather than by number: each phase
// it runs reads the clock twice, at its start and at its end, in the order of the phase plan.
// (TimedIntervalTest checks that the worker reads it exactly so, so an extra reading fails there
// instead of silently moving every test that acts at a step.)
#pragma once

#include <algorithm>

#include "engine/phase_plan.h"

namespace testing_support {

enum class Tick { PhaseStart, PhaseEnd };

// The tick reading, counted from 1, at which a worker with or without random access reaches the
// start or the end of `phase`.
inline int TickReadingAt(engine::WorkerPhase phase, Tick tick, bool random) {
  const auto phases = engine::PhasesOf(random);
  const auto index = static_cast<int>(std::find(phases.begin(), phases.end(), phase) - phases.begin());
  return 2 * index + (tick == Tick::PhaseStart ? 1 : 2);
}

}  // namespace testing_support
