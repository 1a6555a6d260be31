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
  // Its plan has the random phases too.
  bool random = false;
};

// Whole percent of `planned` that `done` is, rounded down, so 100 only when everything is done;
// 0 when nothing is planned.
int PercentDone(std::int64_t done, std::int64_t planned);

// What went wrong in a row that reported: its work file could not be opened, or transfers failed.
struct RowTrouble {
  int number = 0;
  bool notOpened = false;
  std::uint32_t openError = 0;  // why not, the file layer's error code
  std::int64_t failed = 0;      // transfers that did not move the whole block
  std::int64_t attempted = 0;
  bool operator==(const RowTrouble&) const = default;
};

// A work file that stayed after its row ended: its removal failed (a folder that takes no
// removals, say).
struct LeftFile {
  std::string path;  // as the system names it
  int error = 0;     // errno
  bool operator==(const LeftFile&) const = default;
};

// A run lasts from the start command that starts a worker while none runs to the end of the last
// outstanding worker; a start command during a run adds its rows to it.
class RunWatch {
 public:
  // Text typed into a row's list that was no item of it, and what the row ran with instead.
  struct Substitution {
    int number = 0;
    bool blockSize = false;  // the block-size list, else the repeat list
    std::string typed;
    std::int32_t used = 0;  // bytes, or transfers
    bool operator==(const Substitution&) const = default;
  };
  // What a start command could not do or did otherwise than asked, said for a few seconds.
  struct StartNotice {
    bool nothingStarted = false;         // every checked row was still running
    std::vector<int> diskNotAnswering;   // rows not started, their disk not answering
    std::vector<int> workerLeftOnDisk;   // rows not started, a worker given up on waits there
    std::vector<int> diskMeasuredElsewhere;  // rows not started, deep-queue tests run there
    std::vector<int> noDrive;            // rows not started, as their picker shows no drive
    std::vector<Substitution> substitutions;
    bool Empty() const {
      return !nothingStarted && diskNotAnswering.empty() && workerLeftOnDisk.empty() &&
             diskMeasuredElsewhere.empty() && noDrive.empty() && substitutions.empty();
    }
  };

  // How long the strip says that a start command started nothing.
  static constexpr std::int64_t kNoticeMs = 4000;

  // Row `number`'s worker was started. True when this begins a new run.
  bool RowStarted(int number, const RowPlan& plan, std::int64_t nowMs);
  // What the row's worker shows at `nowMs`.
  void Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase, std::int64_t attempted,
               bool waitingForDeletions = false);
  // How the row's worker ended, noted before RowEnded: with a report, stopped, or given up on
  // after a stop because its drive did not answer (its work file stays where it is).
  void RowReported(int number, const std::optional<RowTrouble>& trouble = std::nullopt);
  void RowStopped(int number);
  void RowLeftBehind(int number);
  // The row's worker has sent its last message. True when it was the run's last worker.
  bool RowEnded(int number, std::int64_t nowMs);
  // A row's work file could not be removed after the row ended.
  void FileLeft(LeftFile left) { filesLeft_.push_back(std::move(left)); }
  // What a start command has to say, shown from `nowMs` for a few seconds; nothing when empty.
  void Notice(const StartNotice& notice, std::int64_t nowMs);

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
  // What runs before this program's showed, where nothing is known yet of it on that disk.
  void LearnFromEarlierRows(const std::vector<TimeLeftEstimate::EarlierRow>& rows) {
    estimate_.LearnFromEarlierRows(rows);
  }
  int Reports() const { return reports_; }
  bool Stopped() const { return !stopped_.empty(); }
  // The rows stopped in this run or the last one, in row order.
  const std::vector<int>& StoppedRows() const { return stopped_; }
  // The rows given up on after a stop, in row order.
  const std::vector<int>& LeftBehindRows() const { return leftBehind_; }
  // What went wrong in the rows that reported, in row order.
  const std::vector<RowTrouble>& Troubles() const { return troubles_; }
  // The work files of this run or the last one that could not be removed, as they were found.
  const std::vector<LeftFile>& FilesLeft() const { return filesLeft_; }
  // Typed texts the run's rows ran without, in the order they were started.
  const std::vector<Substitution>& Substitutions() const { return substitutions_; }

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
    bool random = false;
  };

  std::map<int, RowState> rows_;
  TimeLeftEstimate estimate_;
  int running_ = 0;
  int reports_ = 0;
  std::vector<int> stopped_;
  std::vector<int> leftBehind_;
  std::vector<RowTrouble> troubles_;
  std::vector<LeftFile> filesLeft_;
  std::vector<Substitution> substitutions_;
  StartNotice notice_;
  bool ran_ = false;
  std::int64_t startMs_ = 0;
  std::int64_t endMs_ = 0;
  std::optional<std::int64_t> noticeUntilMs_;
};

}  // namespace run
