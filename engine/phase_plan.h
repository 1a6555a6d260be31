// The phases a worker runs, in order, and the transfers each is planned to make: the one list
// that the worker, the time left, the records and every text about a phase read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

// Where a worker is: before its first phase, in one of the four measured phases, or done.
enum class WorkerPhase : int {
  Starting = 0,
  Write = 1,
  RandomWrite = 2,
  Read = 3,
  RandomRead = 4,
  Finished = 5,
};

// Every measured phase, in the order a worker runs them. The random ones run only with random
// access: a random write after the sequential write, a random read after the sequential read.
inline constexpr std::array<WorkerPhase, 4> kMeasuredPhases = {
    WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read, WorkerPhase::RandomRead};
inline constexpr std::array<WorkerPhase, 2> kSequentialPhases = {WorkerPhase::Write,
                                                                 WorkerPhase::Read};

// The phases a worker with or without random access runs, in order.
constexpr std::span<const WorkerPhase> PhasesOf(bool random) {
  if (random) return kMeasuredPhases;
  return kSequentialPhases;
}

constexpr bool IsMeasured(WorkerPhase phase) {
  return phase != WorkerPhase::Starting && phase != WorkerPhase::Finished;
}

constexpr bool IsRandom(WorkerPhase phase) {
  return phase == WorkerPhase::RandomWrite || phase == WorkerPhase::RandomRead;
}

constexpr bool Writes(WorkerPhase phase) {
  return phase == WorkerPhase::Write || phase == WorkerPhase::RandomWrite;
}

// A random phase makes as many transfers as this phase moved whole blocks; a sequential phase
// returns itself.
constexpr WorkerPhase CountSourceOf(WorkerPhase phase) {
  if (phase == WorkerPhase::RandomWrite) return WorkerPhase::Write;
  if (phase == WorkerPhase::RandomRead) return WorkerPhase::Read;
  return phase;
}

// 0 to 3 for the measured phases, in their order; for arrays indexed by phase.
constexpr std::size_t IndexOf(WorkerPhase phase) {
  return static_cast<std::size_t>(static_cast<int>(phase) - static_cast<int>(WorkerPhase::Write));
}

// Transfers each phase is planned to make: `count`, as no transfer is known to fail ahead.
constexpr std::int64_t PlannedPerPhase(std::int32_t count) { return count > 0 ? count : 0; }

// Transfers planned in all the phases a worker runs.
constexpr std::int64_t PlannedTransfers(std::int32_t count, bool random) {
  return PlannedPerPhase(count) * static_cast<std::int64_t>(PhasesOf(random).size());
}

// A phase's name in files and records: "write", "randomWrite", "read", "randomRead"; "starting"
// and "finished" for the two ends.
constexpr std::string_view PhaseKey(WorkerPhase phase) {
  switch (phase) {
    case WorkerPhase::Starting: return "starting";
    case WorkerPhase::Write: return "write";
    case WorkerPhase::RandomWrite: return "randomWrite";
    case WorkerPhase::Read: return "read";
    case WorkerPhase::RandomRead: return "randomRead";
    case WorkerPhase::Finished: return "finished";
  }
  return {};
}

}  // namespace engine
