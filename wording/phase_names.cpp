/*
 * Gives the on-screen names of the worker phases. PhaseName holds the only table of names in both
 * languages. The narrowing list and the full name are built on it and call it without a language,
 * so they come out in Japanese only.
 */
#include "wording/phase_names.h"

namespace wording {

std::string PhaseName(engine::WorkerPhase phase, Language language) {
  switch (phase) {
    case engine::WorkerPhase::Starting: return Pick(language, "準備中", "starting");
    case engine::WorkerPhase::Write: return Pick(language, "書込", "write");
    case engine::WorkerPhase::RandomWrite: return Pick(language, "ランダム書込", "random write");
    case engine::WorkerPhase::Read: return Pick(language, "読込", "read");
    case engine::WorkerPhase::RandomRead: return Pick(language, "ランダム読込", "random read");
    case engine::WorkerPhase::Finished: return Pick(language, "完了", "done");
  }
  // Reached only by a value that is none of the listed phases, which gets an empty name.
  return "";
}

// For a phase that IsMeasured rejects, the list holds just its one name. Otherwise, e.g.
// RandomRead gives {"ランダム読込", "R読込", "R読"} and Write gives {"書込", "書"}. Only Write and RandomWrite
// take 書; any other measured phase takes 読.
std::vector<std::string> PhaseNamesNarrowing(engine::WorkerPhase phase) {
  if (!engine::IsMeasured(phase)) return {PhaseName(phase)};
  const bool write = phase == engine::WorkerPhase::Write || phase == engine::WorkerPhase::RandomWrite;
  const std::string verb = write ? "書" : "読";
  if (engine::IsRandom(phase)) return {PhaseName(phase), "R" + verb + "込", "R" + verb};
  return {PhaseName(phase), verb};
}

std::string PhaseFullName(engine::WorkerPhase phase) {
  // Only a measured phase that is not random gets the prefix, e.g. Read becomes "シーケンシャル読込".
  if (engine::IsMeasured(phase) && !engine::IsRandom(phase)) return "シーケンシャル" + PhaseName(phase);
  return PhaseName(phase);
}

}  // namespace wording
