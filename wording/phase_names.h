// What each phase is called on screen.
#pragma once

#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "wording/language.h"

namespace wording {

// The short name, for the status strip and the chart: "書込", "ランダム書込", "読込",
// "ランダム読込" ("準備中" before the first, "完了" after the last); in English "write", "random
// write", "read", "random read", "starting" and "done".
std::string PhaseName(engine::WorkerPhase phase, Language language = Language::Japanese);

// The names a narrow place can take, longest first: the short name, then "R書込", "R書" for a
// random phase, "書" for a sequential one (the chart's lane of a short phase).
std::vector<std::string> PhaseNamesNarrowing(engine::WorkerPhase phase);

// The full name, for explanations: "シーケンシャル書込", "ランダム書込", "シーケンシャル読込",
// "ランダム読込"; the short name for the two ends.
std::string PhaseFullName(engine::WorkerPhase phase);

}  // namespace wording
