// What the main window knows about the run going on or last ended: its rows' phases and
// progress, the time left, the reports and stops, and the strip's text for all of it. Qt-free:
// times are a steady clock's milliseconds, given by the caller.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/worker_progress.h"
#include "ui/run_status_text.h"
#include "ui/time_left.h"

namespace ui {

// A run lasts from the start command that starts a worker while none runs to the end of the last
// outstanding worker; a start command during a run adds its rows to it.
class RunWatch {
 public:
  // How long the strip says that a start command started nothing.
  static constexpr std::int64_t kNoticeMs = 4000;

  // Row `number`'s worker was started. True when this begins a new run.
  bool RowStarted(int number, const RowPlan& plan, std::int64_t nowMs);
  // What the row's worker shows at `nowMs`.
  void Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase, std::int64_t done);
  // How the row's worker ended, noted before RowEnded: with a report, or stopped.
  void RowReported(int number);
  void RowStopped(int number);
  // The row's worker has sent its last message. True when it was the run's last worker.
  bool RowEnded(int number, std::int64_t nowMs);
  // A start command found every checked row still running.
  void NothingStarted(std::int64_t nowMs);

  bool Running() const { return running_ > 0; }
  // The row as last observed, in this run or the last one; empty for a row not in it.
  std::optional<RowStatus> Row(int number) const;
  // All rows of the run together, 0 to 1.
  double Fraction() const;
  std::optional<double> SecondsLeft() const { return estimate_.SecondsLeft(); }
  int Reports() const { return reports_; }
  bool Stopped() const { return !stopped_.empty(); }
  // From the run's start to its end, or to `nowMs` while it goes on.
  std::int64_t ElapsedMs(std::int64_t nowMs) const;
  // The strip's text: the running rows and the time left, the notice of a start command that
  // started nothing (for a few seconds), or how the last run ended; empty before the first run.
  std::string Text(std::int64_t nowMs) const;
  // Text(), and while rows run a shorter form of it after it, for a strip too narrow for the
  // first.
  std::vector<std::string> Texts(std::int64_t nowMs) const;

 private:
  struct RowState {
    std::int64_t planned = 0;
    std::int64_t done = 0;
    engine::WorkerPhase phase = engine::WorkerPhase::Starting;
    bool running = false;
  };

  std::map<int, RowState> rows_;
  TimeLeftEstimate estimate_;
  int running_ = 0;
  int reports_ = 0;
  std::vector<int> stopped_;
  bool ran_ = false;
  std::int64_t startMs_ = 0;
  std::int64_t endMs_ = 0;
  std::optional<std::int64_t> noticeUntilMs_;
};

}  // namespace ui
