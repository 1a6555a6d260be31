/*
 * Estimates how long the rows still have to run. Observe records each row's progress and adds, for
 * every phase, the device time that row was due, counting its share of what its device moved.
 * SecondsLeft turns each row's plan and per-transfer costs into its remaining work, groups the
 * rows by device, and simulates the rows of one device taking turns. The answer is the slowest
 * device's time. Any row still starting, or with no measured cost for a phase ahead of it, leaves
 * no estimate at all.
 */
#include "ui/time_left.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ui {
namespace {

using engine::WorkerPhase;

std::size_t Index(WorkerPhase phase) { return static_cast<std::size_t>(phase); }

bool MovesData(WorkerPhase phase) {
  // Starting and Finished move no data, so they give no rate and no cost.
  return phase != WorkerPhase::Starting && phase != WorkerPhase::Finished;
}

// The phases a row runs, in order.
std::vector<WorkerPhase> PhasesOf(bool random) {
  // A random row runs four phases; any other row runs write then read.
  if (random) {
    return {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read,
            WorkerPhase::RandomRead};
  }
  return {WorkerPhase::Write, WorkerPhase::Read};
}

}  // namespace

void TimeLeftEstimate::AddRow(int number, const RowPlan& plan) {
  Row row;
  row.random = plan.random;
  // The planned transfers are split evenly across the phases, with the remainder dropped: 10
  // planned on a random row gives 2 per phase. Negative plans count as 0, and a row with the same
  // number is replaced.
  row.perPhase = std::max<std::int64_t>(plan.planned, 0) / (plan.random ? 4 : 2);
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
  // The first observation has no earlier time, so it only records the row's state.
  const std::int64_t elapsed = row.lastMs ? nowMs - *row.lastMs : 0;
  // A change of phase, or a phase that moves no data, zeroes the rate and counts no cost.
  if (phase != row.phase || !MovesData(phase)) {
    row.recentRate = 0;  // a stretch across two phases belongs to neither
  } else if (elapsed > 0) {
    // A count that went back is taken as no progress.
    const std::int64_t made = std::max<std::int64_t>(done - row.done, 0);
    row.recentRate = static_cast<double>(made) / static_cast<double>(elapsed);
    // This row's part of what its device moved meanwhile, the others taken at their latest pace.
    const double mine = row.recentRate * row.weight;
    // The loop includes this row itself, with its rate just updated. For example, two rows on one
    // device at equal rates and weights give a share of 0.5, so 100 ms elapsed counts as 50 ms of
    // device time.
    double all = 0;
    int sharing = 0;
    for (const auto& [other, each] : rows_) {
      if (each.device != row.device || !MovesData(each.phase)) continue;
      all += each.recentRate * each.weight;
      ++sharing;
    }
    // When no row moved anything, the time is split evenly among the rows that are moving data.
    const double share = all > 0 ? mine / all : 1.0 / std::max(sharing, 1);
    PhaseCost& cost = row.cost[Index(phase)];
    cost.deviceMs += static_cast<double>(elapsed) * share;
    cost.made += made;
    cost.ms += elapsed;
  }
  row.phase = phase;
  row.done = done;
  row.lastMs = nowMs;
}

double TimeLeftEstimate::CostOf(const Row& row, WorkerPhase phase) {
  const auto measured = [&row](WorkerPhase of) {
    const PhaseCost& cost = row.cost[Index(of)];
    // A phase's cost counts only after kMeasuringMs of observation with at least one transfer
    // made; it is device milliseconds per transfer.
    return cost.ms >= kMeasuringMs && cost.made > 0
               ? cost.deviceMs / static_cast<double>(cost.made)
               : 0.0;
  };
  // The phase's own cost, else the nearest earlier one of the same access pattern, else the
  // sequential write's.
  const WorkerPhase fallbacks[kPhases][3] = {
      /* Starting */ {WorkerPhase::Starting, WorkerPhase::Starting, WorkerPhase::Starting},
      /* Write */ {WorkerPhase::Write, WorkerPhase::Write, WorkerPhase::Write},
      /* RandomWrite */ {WorkerPhase::RandomWrite, WorkerPhase::Write, WorkerPhase::Write},
      /* Read */ {WorkerPhase::Read, WorkerPhase::Write, WorkerPhase::Write},
      /* RandomRead */ {WorkerPhase::RandomRead, WorkerPhase::RandomWrite, WorkerPhase::Read},
      /* Finished */ {WorkerPhase::Finished, WorkerPhase::Finished, WorkerPhase::Finished},
  };
  for (const WorkerPhase candidate : fallbacks[Index(phase)]) {
    if (const double cost = measured(candidate); cost > 0) return cost;
  }
  // Returns 0 when even the sequential write is unmeasured; WorkLeft treats that as no estimate.
  return measured(WorkerPhase::Write);
}

std::optional<std::vector<TimeLeftEstimate::Work>> TimeLeftEstimate::WorkLeft(const Row& row) {
  std::vector<Work> left;
  if (row.phase == WorkerPhase::Finished) return left;
  if (row.phase == WorkerPhase::Starting) return std::nullopt;
  const std::vector<WorkerPhase> phases = PhasesOf(row.random);
  const auto current = std::find(phases.begin(), phases.end(), row.phase);
  if (current == phases.end()) return std::nullopt;
  // Transfers of earlier phases are taken as done. For example, a random row with 100 per phase,
  // in Read, with 230 done: 200 before, 30 in Read, so 70 left in Read and then 100 in RandomRead.
  const std::int64_t before = (current - phases.begin()) * row.perPhase;
  const std::int64_t inPhase = std::clamp<std::int64_t>(row.done - before, 0, row.perPhase);
  for (auto phase = current; phase != phases.end(); ++phase) {
    const double cost = CostOf(row, *phase);
    if (cost <= 0) return std::nullopt;
    const std::int64_t transfers = phase == current ? row.perPhase - inPhase : row.perPhase;
    if (transfers > 0) left.push_back({static_cast<double>(transfers), cost});
  }
  return left;
}

double TimeLeftEstimate::MillisecondsToFinish(std::vector<std::vector<Work>> rows) {
  // Each row's work with its current phase at the back.
  for (auto& left : rows) std::reverse(left.begin(), left.end());
  std::erase_if(rows, [](const auto& left) { return left.empty(); });
  // Turn by turn, one transfer of each row, until a row ends its phase; then on with the rest.
  double ms = 0;
  while (!rows.empty()) {
    double turn = 0;
    // Each turn costs the sum of every row's current cost and is repeated until the shortest
    // current phase ends. For example, row A with 100 transfers at 2 ms and row B with 50 at 1 ms:
    // 50 turns of 3 ms give 150 ms, then A's last 50 at 2 ms give 100 ms, so 250 ms in all.
    double turns = rows.front().back().transfers;
    for (const auto& left : rows) {
      turn += left.back().cost;
      turns = std::min(turns, left.back().transfers);
    }
    ms += turns * turn;
    for (auto& left : rows) {
      left.back().transfers -= turns;
      // A small tolerance absorbs floating-point leftovers, so a finished phase is always popped.
      if (left.back().transfers <= 1e-9) left.pop_back();
    }
    std::erase_if(rows, [](const auto& left) { return left.empty(); });
  }
  return ms;
}

std::optional<double> TimeLeftEstimate::SecondsLeft() const {
  if (rows_.empty()) return std::nullopt;
  std::map<std::string, std::vector<std::vector<Work>>> devices;
  for (const auto& [number, row] : rows_) {
    std::optional<std::vector<Work>> left = WorkLeft(row);
    if (!left) return std::nullopt;
    devices[row.device].push_back(std::move(*left));
  }
  double longest = 0;
  for (auto& [device, rows] : devices) {
    // Devices run side by side, so the longest one decides the answer.
    longest = std::max(longest, MillisecondsToFinish(std::move(rows)));
  }
  return longest / 1000.0;
}

}  // namespace ui
