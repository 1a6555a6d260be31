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
  row.blockSize = plan.blockSize;
  row.weight = static_cast<double>(std::max<std::int32_t>(plan.blockSize, 0)) + kOverheadBytes;
  row.device = plan.device;
  rows_[number] = row;
}

void TimeLeftEstimate::RemoveRow(int number) {
  const auto found = rows_.find(number);
  if (found == rows_.end()) return;
  // What the row measured prices those phases on its disk for the rows still to come to them.
  const Row& row = found->second;
  for (const WorkerPhase phase : engine::PhasesOf(row.random)) {
    if (const double cost = MeasuredCost(row, phase); cost > 0 && row.weight > 0) {
      priors_[{row.device, phase}] = {cost / row.weight, row.blockSize, true};
    }
  }
  rows_.erase(found);
}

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
    // A stretch across two phases costs neither, but the row kept the device busy all along:
    // the others' shares of the next stretch count its pace.
    row.recentRate = elapsed > 0 && engine::IsMeasured(phase)
                         ? static_cast<double>(std::max<std::int64_t>(done - row.done, 0)) /
                               static_cast<double>(elapsed)
                         : 0;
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

std::optional<TimeLeftEstimate::Prior> TimeLeftEstimate::ReportedPrior(double mbPerSecond,
                                                                     std::int32_t blockSize) {
  if (!(mbPerSecond > 0) || blockSize <= 0) return std::nullopt;
  const double msPerTransfer = static_cast<double>(blockSize) / (mbPerSecond * 1048576.0) * 1000.0;
  return Prior{msPerTransfer / (static_cast<double>(blockSize) + kOverheadBytes), blockSize, false};
}

void TimeLeftEstimate::SetPrior(const std::string& device, WorkerPhase phase, double mbPerSecond,
                                std::int32_t blockSize) {
  if (const std::optional<Prior> prior = ReportedPrior(mbPerSecond, blockSize)) {
    priors_[{device, phase}] = *prior;
  }
}

void TimeLeftEstimate::SetPriorWhereUnknown(const std::string& device, WorkerPhase phase,
                                            double mbPerSecond, std::int32_t blockSize) {
  if (const std::optional<Prior> prior = ReportedPrior(mbPerSecond, blockSize)) {
    priors_.try_emplace({device, phase}, *prior);
  }
}

double TimeLeftEstimate::MeasuredCost(const Row& row, WorkerPhase phase) {
  const PhaseCost& cost = row.cost[Index(phase)];
  const bool over = static_cast<int>(phase) < static_cast<int>(row.phase);
  return (cost.ms >= kMeasuringMs || over) && cost.made > 0
             ? cost.deviceMs / static_cast<double>(cost.made)
             : 0.0;
}

double TimeLeftEstimate::Glimpse(const Row& row, WorkerPhase phase) {
  const PhaseCost& soFar = row.cost[Index(phase)];
  return phase == row.phase && soFar.ms >= kGlimpseMs && soFar.made > 0
             ? soFar.deviceMs / static_cast<double>(soFar.made)
             : 0.0;
}

double TimeLeftEstimate::SeenCost(const Row& row, WorkerPhase phase) {
  const double measured = MeasuredCost(row, phase);
  return measured > 0 ? measured : Glimpse(row, phase);
}

double TimeLeftEstimate::CompletedCost(const Row& row, WorkerPhase phase) {
  return static_cast<int>(phase) < static_cast<int>(row.phase) ? MeasuredCost(row, phase) : 0.0;
}

double TimeLeftEstimate::DeviceRatio(const std::string& device, WorkerPhase phase,
                                     WorkerPhase earlier) const {
  for (const auto& [number, row] : rows_) {
    if (row.device != device) continue;
    const double later = CompletedCost(row, phase);
    const double before = CompletedCost(row, earlier);
    if (later > 0 && before > 0) return later / before;
  }
  const auto later = priors_.find({device, phase});
  const auto before = priors_.find({device, earlier});
  if (later != priors_.end() && before != priors_.end() && before->second.msPerByte > 0) {
    return later->second.msPerByte / before->second.msPerByte;
  }
  return 0.0;
}

TimeLeftEstimate::Cost TimeLeftEstimate::CostOf(const Row& row, WorkerPhase phase) const {
  if (const double own = MeasuredCost(row, phase); own > 0) return {own, false};
  // The same kind of transfer, of the same size, on the same disk: what another row's whole phase
  // of it cost, in this run, else before it.
  for (const auto& [number, other] : rows_) {
    if (&other == &row || other.device != row.device || other.blockSize != row.blockSize) continue;
    if (const double cost = CompletedCost(other, phase); cost > 0) return {cost, true};
  }
  const auto prior = priors_.find({row.device, phase});
  const bool hasPrior = prior != priors_.end();
  if (hasPrior && prior->second.sharedOut && prior->second.blockSize == row.blockSize) {
    return {prior->second.msPerByte * row.weight, true};
  }
  if (const double glimpse = Glimpse(row, phase); glimpse > 0) return {glimpse, true};
  // An earlier phase of the row, scaled by how the two compare on this disk (in another row of
  // this run, else in the priors). The random read is scaled from the read, as how a random read
  // compares with a sequential one holds across block sizes better than how it compares with a
  // write; every other phase from the write.
  const std::vector<WorkerPhase> scaledFrom =
      phase == WorkerPhase::RandomRead
          ? std::vector{WorkerPhase::Read, WorkerPhase::RandomWrite, WorkerPhase::Write}
          : std::vector{WorkerPhase::Write};
  for (const WorkerPhase candidate : scaledFrom) {
    const double cost = MeasuredCost(row, candidate);
    const double ratio = cost > 0 ? DeviceRatio(row.device, phase, candidate) : 0.0;
    if (ratio > 0) return {cost * ratio, true};
  }
  if (hasPrior) return {prior->second.msPerByte * row.weight, true};
  return {AsItIs(row, phase), true};
}

double TimeLeftEstimate::AsItIs(const Row& row, WorkerPhase phase) {
  const double write = MeasuredCost(row, WorkerPhase::Write);
  const double randomWrite = SeenCost(row, WorkerPhase::RandomWrite);
  const double read = SeenCost(row, WorkerPhase::Read);
  // A random write clearly cheaper than the write (beyond a disk's wandering pace) shows that
  // the write paid for filling the file (allocating its blocks, a RAM drive's new pages), which
  // no later phase pays again, and that seeking costs this disk nothing to speak of: the reads
  // are priced from the random write.
  const bool writePaidForFilling =
      randomWrite > 0 && write > 0 && randomWrite * kFillingShows < write;
  switch (phase) {
    case WorkerPhase::Read:
      return writePaidForFilling ? randomWrite : write;
    case WorkerPhase::RandomRead:
      // Else from the random write, whose pattern it shares.
      if (writePaidForFilling) return read > 0 ? read : randomWrite;
      return randomWrite > 0 ? randomWrite : read > 0 ? read : write;
    default:
      return write;
  }
}

std::optional<TimeLeftEstimate::Cost> TimeLeftEstimate::DeviceMsLeft(const Row& row) const {
  if (row.phase == WorkerPhase::Finished) return Cost{};
  if (row.phase == WorkerPhase::Starting) return std::nullopt;
  const auto phases = engine::PhasesOf(row.random);
  const auto current = std::find(phases.begin(), phases.end(), row.phase);
  if (current == phases.end()) return std::nullopt;
  const std::int64_t inPhase = std::clamp<std::int64_t>(row.done - row.phaseStart, 0, row.perPhase);
  Cost left;
  for (auto phase = current; phase != phases.end(); ++phase) {
    const std::int64_t transfers = phase == current ? row.perPhase - inPhase : row.perPhase;
    if (transfers <= 0) continue;
    const Cost cost = CostOf(row, *phase);
    if (cost.ms <= 0) return std::nullopt;
    left.ms += static_cast<double>(transfers) * cost.ms;
    left.guessed |= cost.guessed;
  }
  return left;
}

std::optional<TimeLeftEstimate::Left> TimeLeftEstimate::TimeLeft() const {
  if (rows_.empty()) return std::nullopt;
  std::map<std::string, Cost> deviceMs;
  for (const auto& [number, row] : rows_) {
    const std::optional<Cost> left = DeviceMsLeft(row);
    if (!left) return std::nullopt;
    Cost& device = deviceMs[row.device];
    device.ms += left->ms;
    device.guessed |= left->guessed;
  }
  // The run ends with its last disk; the estimate is a guess where that disk's is.
  Cost longest;
  for (const auto& [device, left] : deviceMs) {
    if (left.ms >= longest.ms) longest = left;
  }
  return Left{longest.ms / 1000.0, longest.guessed};
}

}  // namespace run
