// What is known about the run going on or last ended: its rows' phases and progress, the time
// left, the reports and stops. Qt-free: times are a steady clock's milliseconds, given by the
// caller. The status strip's texts are made from it (wording/run_status_text.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "run/row_plan.h"
#include "run/time_left.h"

namespace run {

// One running row as the strip shows it.
struct RowStatus {
  int number = 0;  // 1 to 4
  engine::WorkerPhase phase = engine::WorkerPhase::Starting;
  int percent = 0;  // of the row's planned transfers, 0 to 100
  // Before its first phase: waiting while earlier work files on its disk are freed.
  bool waitingForDeletions = false;
};

// Whole percent of `planned` that `done` is, rounded down, so 100 only when everything is done;
// 0 when nothing is planned.
int PercentDone(std::int64_t done, std::int64_t planned);

// A run lasts from the start command that starts a worker while none runs to the end of the last
// outstanding worker; a start command during a run adds its rows to it.
class RunWatch {
 public:
  // How long the strip says that a start command started nothing.
  static constexpr std::int64_t kNoticeMs = 4000;

  // Row `number`'s worker was started. True when this begins a new run.
  bool RowStarted(int number, const RowPlan& plan, std::int64_t nowMs);
  // What the row's worker shows at `nowMs`.
  void Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase, std::int64_t attempted,
               bool waitingForDeletions = false);
  // How the row's worker ended, noted before RowEnded: with a report, stopped, or given up on
  // after a stop because its drive did not answer (its work file stays where it is).
  void RowReported(int number);
  void RowStopped(int number);
  void RowLeftBehind(int number);
  // The row's worker has sent its last message. True when it was the run's last worker.
  bool RowEnded(int number, std::int64_t nowMs);
  // A start command found every checked row still running.
  void NothingStarted(std::int64_t nowMs);
  // A start command did not start these rows: their disk has not finished freeing an earlier work
  // file for so long that it counts as not answering.
  void DiskNotAnswering(const std::vector<int>& rows, std::int64_t nowMs);

  // A run has begun since the program started.
  bool Ran() const { return ran_; }
  bool Running() const { return running_ > 0; }
  // The row as last observed, in this run or the last one; empty for a row not in it.
  std::optional<RowStatus> Row(int number) const;
  // The rows still running, in row order.
  std::vector<RowStatus> RunningRows() const;
  // All rows of the run together, 0 to 1.
  double Fraction() const;
  std::optional<double> SecondsLeft() const { return estimate_.SecondsLeft(); }
  // The time left, and whether it still prices a phase not yet measured.
  std::optional<TimeLeftEstimate::Left> TimeLeft() const { return estimate_.TimeLeft(); }
  // What earlier runs showed for a kind of transfer on a disk, for the time left of later runs.
  void SetPrior(const std::string& device, engine::WorkerPhase phase, double mbPerSecond,
                std::int32_t blockSize) {
    estimate_.SetPrior(device, phase, mbPerSecond, blockSize);
  }
  int Reports() const { return reports_; }
  bool Stopped() const { return !stopped_.empty(); }
  // The rows stopped in this run or the last one, in row order.
  const std::vector<int>& StoppedRows() const { return stopped_; }
  // The rows given up on after a stop, in row order.
  const std::vector<int>& LeftBehindRows() const { return leftBehind_; }

  // What a start command could not do, said for a few seconds.
  struct StartNotice {
    bool nothingStarted = false;       // every checked row was still running
    std::vector<int> diskNotAnswering;  // rows not started, their disk not answering
  };
  // The notice to show at `nowMs`, if one is still due.
  std::optional<StartNotice> NoticeAt(std::int64_t nowMs) const {
    if (!noticeUntilMs_ || nowMs >= *noticeUntilMs_) return std::nullopt;
    return notice_;
  }
  // From the run's start to its end, or to `nowMs` while it goes on.
  std::int64_t ElapsedMs(std::int64_t nowMs) const;

 private:
  struct RowState {
    std::int64_t planned = 0;
    std::int64_t attempted = 0;
    engine::WorkerPhase phase = engine::WorkerPhase::Starting;
    bool waitingForDeletions = false;
    bool running = false;
  };

  std::map<int, RowState> rows_;
  TimeLeftEstimate estimate_;
  int running_ = 0;
  int reports_ = 0;
  std::vector<int> stopped_;
  std::vector<int> leftBehind_;
  StartNotice notice_;
  bool ran_ = false;
  std::int64_t startMs_ = 0;
  std::int64_t endMs_ = 0;
  std::optional<std::int64_t> noticeUntilMs_;
};

}  // namespace run
