/*
 * Tracks a run's rows from their start to the last worker's end and turns that into the strip's
 * texts. A run begins when a row starts while none is running, and that start resets all per-run
 * state. Rows of the last run stay in rows_ until the next run begins, so Row, Fraction and the
 * ended text still describe it afterwards. All times come from the caller.
 */
#include "ui/run_watch.h"

#include <algorithm>

namespace ui {

bool RunWatch::RowStarted(int number, const RowPlan& plan, std::int64_t nowMs) {
  // Only a start with no row running resets; later starts during a run just add their rows to it.
  const bool begins = running_ == 0;
  if (begins) {
    rows_.clear();
    estimate_ = TimeLeftEstimate{};
    reports_ = 0;
    stopped_.clear();
    noticeUntilMs_.reset();
    startMs_ = nowMs;
    ran_ = true;
  }
  RowState& row = rows_[number];
  if (row.running) --running_;  // not expected: a row's worker is replaced only once it ended
  row = RowState{plan.planned, 0, engine::WorkerPhase::Starting, true};
  ++running_;
  estimate_.AddRow(number, plan);
  return begins;
}

void RunWatch::Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase,
                       std::int64_t done) {
  const auto found = rows_.find(number);
  if (found == rows_.end() || !found->second.running) return;
  found->second.phase = phase;
  found->second.done = done;
  estimate_.Observe(number, nowMs, phase, done);
}

void RunWatch::RowReported(int number) {
  if (rows_.contains(number)) ++reports_;
}

void RunWatch::RowStopped(int number) {
  if (!rows_.contains(number)) return;
  // Kept ascending for the ended text: stopping row 4 and then row 2 gives {2, 4}.
  stopped_.insert(std::upper_bound(stopped_.begin(), stopped_.end(), number), number);
}

bool RunWatch::RowEnded(int number, std::int64_t nowMs) {
  const auto found = rows_.find(number);
  if (found == rows_.end() || !found->second.running) return false;
  found->second.running = false;
  estimate_.RemoveRow(number);
  // endMs_ is set only by the last worker, so ElapsedMs keeps growing until then and stays fixed
  // afterwards.
  if (--running_ > 0) return false;
  endMs_ = nowMs;
  noticeUntilMs_.reset();
  return true;
}

void RunWatch::NothingStarted(std::int64_t nowMs) { noticeUntilMs_ = nowMs + kNoticeMs; }

std::optional<RowStatus> RunWatch::Row(int number) const {
  const auto found = rows_.find(number);
  if (found == rows_.end()) return std::nullopt;
  return RowStatus{number, found->second.phase,
                   PercentDone(found->second.done, found->second.planned)};
}

double RunWatch::Fraction() const {
  std::int64_t done = 0;
  std::int64_t planned = 0;
  for (const auto& [number, row] : rows_) {
    // Clamped so a row reporting more than its plan counts only its plan: planned 100, done 120
    // adds 100.
    done += std::clamp<std::int64_t>(row.done, 0, row.planned);
    planned += row.planned;
  }
  return planned > 0 ? static_cast<double>(done) / static_cast<double>(planned) : 0.0;
}

std::int64_t RunWatch::ElapsedMs(std::int64_t nowMs) const {
  return (Running() ? nowMs : endMs_) - startMs_;
}

std::string RunWatch::Text(std::int64_t nowMs) const { return Texts(nowMs).front(); }

std::vector<std::string> RunWatch::Texts(std::int64_t nowMs) const {
  // Order of precedence: nothing before the first run, the ended text once no row runs, the notice
  // during its kNoticeMs, and otherwise the running rows.
  if (!ran_) return {std::string{}};
  if (!Running()) return {EndedText(ElapsedMs(nowMs), stopped_)};
  if (noticeUntilMs_ && nowMs < *noticeUntilMs_) return {NothingStartedText()};
  std::vector<RowStatus> running;
  for (const auto& [number, row] : rows_) {
    // Row cannot be empty here, since number is taken from rows_.
    if (row.running) running.push_back(*Row(number));
  }
  const std::optional<double> left = estimate_.SecondsLeft();
  return {RunningText(running, left), GroupedRunningText(running, left)};
}

}  // namespace ui
