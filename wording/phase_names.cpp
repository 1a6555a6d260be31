#include "wording/phase_names.h"

namespace wording {

std::string PhaseName(engine::WorkerPhase phase) {
  switch (phase) {
    case engine::WorkerPhase::Starting: return "準備中";
    case engine::WorkerPhase::Write: return "書込";
    case engine::WorkerPhase::RandomWrite: return "ランダム書込";
    case engine::WorkerPhase::Read: return "読込";
    case engine::WorkerPhase::RandomRead: return "ランダム読込";
    case engine::WorkerPhase::Finished: return "完了";
  }
  return "";
}

std::vector<std::string> PhaseNamesNarrowing(engine::WorkerPhase phase) {
  if (!engine::IsMeasured(phase)) return {PhaseName(phase)};
  const bool write = phase == engine::WorkerPhase::Write || phase == engine::WorkerPhase::RandomWrite;
  const std::string verb = write ? "書" : "読";
  if (engine::IsRandom(phase)) return {PhaseName(phase), "R" + verb + "込", "R" + verb};
  return {PhaseName(phase), verb};
}

std::string PhaseFullName(engine::WorkerPhase phase) {
  if (engine::IsMeasured(phase) && !engine::IsRandom(phase)) return "シーケンシャル" + PhaseName(phase);
  return PhaseName(phase);
}

}  // namespace wording
