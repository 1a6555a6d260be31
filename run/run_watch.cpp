/*
 * Keeps the state of the current or last run's rows in a map keyed by row number, with sorted
 * lists of how rows ended. A start while no row runs clears everything from the last run and
 * begins a new one, so the last run stays readable until then. Observe updates the progress of
 * running rows, and RowEnded ends the run when the running count reaches zero. Percentages and the
 * fraction are worked out from each row's planned and attempted transfers when asked.
 */
#include "run/run_watch.h"

#include <algorithm>

namespace run {

// Integer division rounds down, so done 999 of 1000 gives 99, not 100. Done beyond planned gives
// 100, and nothing done or planned gives 0.
int PercentDone(std::int64_t done, std::int64_t planned) {
  if (planned <= 0 || done <= 0) return 0;
  if (done >= planned) return 100;
  return static_cast<int>(done * 100 / planned);
}

bool RunWatch::RowStarted(int number, const RowPlan& plan, std::int64_t nowMs) {
  // Only a start with no row running begins a run and clears the last one; a start during a run
  // adds its row to it.
  const bool begins = running_ == 0;
  if (begins) {
    rows_.clear();
    estimate_.ClearRows();
    reports_ = 0;
    stopped_.clear();
    leftBehind_.clear();
    troubles_.clear();
    filesLeft_.clear();
    substitutions_.clear();
    noticeUntilMs_.reset();
    startMs_ = nowMs;
    ran_ = true;
  }
  RowState& row = rows_[number];
  // Takes the row's earlier count back first, so running_ counts it only once.
  if (row.running) --running_;  // not expected: a row's worker is replaced only once it ended
  row = RowState{plan.planned, 0, engine::WorkerPhase::Starting, false, true, plan.random};
  ++running_;
  estimate_.AddRow(number, plan);
  return begins;
}

void RunWatch::Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase,
                       std::int64_t attempted, bool waitingForDeletions) {
  const auto found = rows_.find(number);
  // A row that has ended or was never started ignores late observations and keeps its last state.
  if (found == rows_.end() || !found->second.running) return;
  found->second.phase = phase;
  found->second.attempted = attempted;
  found->second.waitingForDeletions = waitingForDeletions;
  estimate_.Observe(number, nowMs, phase, attempted);
}

void RunWatch::RowReported(int number, const std::optional<RowTrouble>& trouble) {
  if (!rows_.contains(number)) return;
  ++reports_;
  if (!trouble) return;
  // Puts the trouble before the first one with a higher row number, so the list stays in row order
  // and same-row entries keep their arrival order.
  const auto place = std::find_if(troubles_.begin(), troubles_.end(),
                                  [number](const RowTrouble& t) { return t.number > number; });
  troubles_.insert(place, *trouble);
}

void RunWatch::RowStopped(int number) {
  if (!rows_.contains(number)) return;
  stopped_.insert(std::upper_bound(stopped_.begin(), stopped_.end(), number), number);
}

void RunWatch::RowLeftBehind(int number) {
  if (!rows_.contains(number)) return;
  leftBehind_.insert(std::upper_bound(leftBehind_.begin(), leftBehind_.end(), number), number);
}

bool RunWatch::RowEnded(int number, std::int64_t nowMs) {
  const auto found = rows_.find(number);
  // Only the call that ends the last running row returns true and sets the end time. Repeated
  // calls for an ended row change nothing.
  if (found == rows_.end() || !found->second.running) return false;
  found->second.running = false;
  estimate_.RemoveRow(number);
  if (--running_ > 0) return false;
  endMs_ = nowMs;
  noticeUntilMs_.reset();
  return true;
}

void RunWatch::Notice(const StartNotice& notice, std::int64_t nowMs) {
  if (notice.Empty()) return;
  // Said again when the run has ended, in case the few seconds were missed.
  substitutions_.insert(substitutions_.end(), notice.substitutions.begin(),
                        notice.substitutions.end());
  notice_ = notice;
  // For example, nowMs 10000 shows the notice until 14000; NoticeAt stops showing it at exactly
  // 14000.
  noticeUntilMs_ = nowMs + kNoticeMs;
}

std::optional<RowStatus> RunWatch::Row(int number) const {
  const auto found = rows_.find(number);
  if (found == rows_.end()) return std::nullopt;
  return RowStatus{number, found->second.phase,
                   PercentDone(found->second.attempted, found->second.planned),
                   found->second.waitingForDeletions, found->second.random};
}

std::vector<RowStatus> RunWatch::RunningRows() const {
  std::vector<RowStatus> running;
  for (const auto& [number, row] : rows_) {
    // Every number here comes from rows_, so Row always returns a value.
    if (row.running) running.push_back(*Row(number));
  }
  return running;
}

double RunWatch::Fraction() const {
  std::int64_t done = 0;
  std::int64_t planned = 0;
  for (const auto& [number, row] : rows_) {
    // Attempted transfers count at most up to the plan. For example, plans of 100 and 300 with 150
    // and 60 attempted give (100+60)/400 = 0.4.
    done += std::clamp<std::int64_t>(row.attempted, 0, row.planned);
    planned += row.planned;
  }
  return planned > 0 ? static_cast<double>(done) / static_cast<double>(planned) : 0.0;
}

std::int64_t RunWatch::ElapsedMs(std::int64_t nowMs) const {
  // Before any run, both times are 0, so this returns 0.
  return (Running() ? nowMs : endMs_) - startMs_;
}

}  // namespace run
