#include "ui/time_left.h"

#include <algorithm>

namespace ui {
namespace {

using engine::WorkerPhase;

int Index(WorkerPhase phase) { return static_cast<int>(phase); }

// Position of `phase` among the phases a row runs, from 0.
std::int64_t Position(WorkerPhase phase, bool random) {
  switch (phase) {
    case WorkerPhase::Write:
      return 0;
    case WorkerPhase::RandomWrite:
      return 1;
    case WorkerPhase::Read:
      return random ? 2 : 1;
    case WorkerPhase::RandomRead:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

void TimeLeftEstimate::AddRow(int number, std::int64_t planned, bool random) {
  Watched watched;
  watched.row.random = random;
  watched.row.perPhase = std::max<std::int64_t>(planned, 0) / (random ? 4 : 2);
  rows_[number] = watched;
}

void TimeLeftEstimate::RemoveRow(int number) { rows_.erase(number); }

void TimeLeftEstimate::Observe(int number, std::int64_t nowMs, WorkerPhase phase,
                               std::int64_t done) {
  const auto found = rows_.find(number);
  if (found == rows_.end()) return;
  Watched& watched = found->second;
  Row& row = watched.row;
  watched.done = done;
  if (phase != row.phase) {
    // The phase began somewhere between the last look and this one: measured from here on.
    row.phase = phase;
    row.looks.clear();
  }
  row.looks.emplace_back(nowMs, done);
  // The oldest look kept is the newest one at least a window's length back.
  while (row.looks.size() > 2 && nowMs - row.looks[1].first >= kRateWindowMs) {
    row.looks.pop_front();
  }
  const auto& [firstMs, firstDone] = row.looks.front();
  const std::int64_t elapsed = nowMs - firstMs;
  const std::int64_t made = done - firstDone;
  if (elapsed >= kMeasuringMs && made > 0) {
    row.rate[static_cast<std::size_t>(Index(phase))] =
        static_cast<double>(made) / static_cast<double>(elapsed);
  }
}

double TimeLeftEstimate::RateFor(const Row& row, WorkerPhase phase) {
  const auto rate = [&row](WorkerPhase of) { return row.rate[static_cast<std::size_t>(Index(of))]; };
  // The phase's own rate, else the nearest earlier one of the same access pattern, else the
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
    if (rate(candidate) > 0) return rate(candidate);
  }
  return rate(WorkerPhase::Write);
}

std::optional<double> TimeLeftEstimate::RowMillisecondsLeft(const Row& row, std::int64_t done) {
  if (row.phase == WorkerPhase::Finished) return 0.0;
  if (row.phase == WorkerPhase::Starting) return std::nullopt;
  const std::int64_t inPhase = std::clamp<std::int64_t>(
      done - Position(row.phase, row.random) * row.perPhase, 0, row.perPhase);
  const double current = RateFor(row, row.phase);
  if (current <= 0) return std::nullopt;
  double left = static_cast<double>(row.perPhase - inPhase) / current;
  const WorkerPhase order[] = {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read,
                               WorkerPhase::RandomRead};
  for (const WorkerPhase later : order) {
    if (Index(later) <= Index(row.phase)) continue;
    if (!row.random && (later == WorkerPhase::RandomWrite || later == WorkerPhase::RandomRead)) {
      continue;
    }
    const double rate = RateFor(row, later);
    if (rate <= 0) return std::nullopt;
    left += static_cast<double>(row.perPhase) / rate;
  }
  return left;
}

std::optional<double> TimeLeftEstimate::SecondsLeft() const {
  if (rows_.empty()) return std::nullopt;
  double longest = 0;
  for (const auto& [number, watched] : rows_) {
    const std::optional<double> left = RowMillisecondsLeft(watched.row, watched.done);
    if (!left) return std::nullopt;
    longest = std::max(longest, *left);
  }
  return longest / 1000.0;
}

}  // namespace ui
