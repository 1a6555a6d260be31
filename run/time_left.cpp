#include "run/time_left.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/phase_plan.h"

namespace run {
namespace {

using engine::WorkerPhase;

std::size_t Index(WorkerPhase phase) { return engine::IndexOf(phase); }

// Where `phase` begins among a row's transfers, had every earlier phase made all it planned.
std::int64_t PlannedStart(WorkerPhase phase, bool random, std::int64_t perPhase) {
  const auto phases = engine::PhasesOf(random);
  const auto found = std::find(phases.begin(), phases.end(), phase);
  return found == phases.end() ? 0 : (found - phases.begin()) * perPhase;
}

}  // namespace

void TimeLeftEstimate::AddRow(int number, const RowPlan& plan) {
  Row row;
  row.random = plan.random;
  row.perPhase = std::max<std::int64_t>(plan.planned, 0) /
                 static_cast<std::int64_t>(engine::PhasesOf(plan.random).size());
  row.weight = static_cast<double>(std::max<std::int32_t>(plan.blockSize, 0)) + kOverheadBytes;
  row.device = plan.device;
  rows_[number] = row;
}

void TimeLeftEstimate::RemoveRow(int number) { rows_.erase(number); }

void TimeLeftEstimate::Observe(int number, std::int64_t nowMs, WorkerPhase phase,
                               std::int64_t done) {
  const auto found = rows_.find(number);
  if (found == rows_.end()) return;
  Row& row = found->second;
  const std::int64_t elapsed = row.lastMs ? nowMs - *row.lastMs : 0;
  if (phase != row.phase) {
    // The phase began between the last look and this one. A random phase makes only as many
    // transfers as the phase before it moved whole blocks, so it may begin before its place.
    row.phaseStart = std::clamp(PlannedStart(phase, row.random, row.perPhase), row.done,
                                std::max(row.done, done));
    row.recentRate = 0;  // a stretch across two phases belongs to neither
  } else if (!engine::IsMeasured(phase)) {
    row.recentRate = 0;
  } else if (elapsed > 0) {
    const std::int64_t made = std::max<std::int64_t>(done - row.done, 0);
    row.recentRate = static_cast<double>(made) / static_cast<double>(elapsed);
    // This row's part of what its device moved meanwhile, the others taken at their latest pace.
    const double mine = row.recentRate * row.weight;
    double all = 0;
    int sharing = 0;
    for (const auto& [other, each] : rows_) {
      if (each.device != row.device || !engine::IsMeasured(each.phase)) continue;
      all += each.recentRate * each.weight;
      ++sharing;
    }
    const double share = all > 0 ? mine / all : 1.0 / std::max(sharing, 1);
    PhaseCost& cost = row.cost[Index(phase)];
    cost.deviceMs += static_cast<double>(elapsed) * share;
    cost.made += made;
    cost.ms += elapsed;
  } else {
    return;  // no time has passed: what moved counts with the next look
  }
  row.phase = phase;
  row.done = done;
  row.lastMs = nowMs;
}

double TimeLeftEstimate::CostOf(const Row& row, WorkerPhase phase) {
  const auto measured = [&row](WorkerPhase of) {
    const PhaseCost& cost = row.cost[Index(of)];
    const bool over = static_cast<int>(of) < static_cast<int>(row.phase);
    return (cost.ms >= kMeasuringMs || over) && cost.made > 0
               ? cost.deviceMs / static_cast<double>(cost.made)
               : 0.0;
  };
  // The phase's own cost, else the nearest earlier one that is likely to cost the same: for the
  // random read the random write's, then the read's; for every phase, last, the write's.
  const std::vector<WorkerPhase> candidates =
      phase == WorkerPhase::RandomRead
          ? std::vector{phase, WorkerPhase::RandomWrite, WorkerPhase::Read, WorkerPhase::Write}
          : std::vector{phase, WorkerPhase::Write};
  for (const WorkerPhase candidate : candidates) {
    if (const double cost = measured(candidate); cost > 0) return cost;
  }
  return 0.0;
}

std::optional<double> TimeLeftEstimate::DeviceMsLeft(const Row& row) {
  if (row.phase == WorkerPhase::Finished) return 0.0;
  if (row.phase == WorkerPhase::Starting) return std::nullopt;
  const auto phases = engine::PhasesOf(row.random);
  const auto current = std::find(phases.begin(), phases.end(), row.phase);
  if (current == phases.end()) return std::nullopt;
  const std::int64_t inPhase = std::clamp<std::int64_t>(row.done - row.phaseStart, 0, row.perPhase);
  double ms = 0;
  for (auto phase = current; phase != phases.end(); ++phase) {
    const std::int64_t transfers = phase == current ? row.perPhase - inPhase : row.perPhase;
    if (transfers <= 0) continue;
    const double cost = CostOf(row, *phase);
    if (cost <= 0) return std::nullopt;
    ms += static_cast<double>(transfers) * cost;
  }
  return ms;
}

std::optional<double> TimeLeftEstimate::SecondsLeft() const {
  if (rows_.empty()) return std::nullopt;
  std::map<std::string, double> deviceMs;
  for (const auto& [number, row] : rows_) {
    const std::optional<double> ms = DeviceMsLeft(row);
    if (!ms) return std::nullopt;
    deviceMs[row.device] += *ms;
  }
  double longest = 0;
  for (const auto& [device, ms] : deviceMs) longest = std::max(longest, ms);
  return longest / 1000.0;
}

}  // namespace run
