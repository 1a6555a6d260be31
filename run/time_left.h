// The time left of a run whose rows run side by side, from what their workers show while they
// run. Qt-free: fed with a steady clock's milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/phase_plan.h"
#include "run/row_plan.h"

namespace run {

// Each row goes through its phases in order (write, random write, read, random read; the random
// ones only with random access), the same number of transfers planned in each (a random phase
// makes only as many as the phase before it moved whole blocks).
//
// Rows on one device share it, and a row speeds up as the others on its device end. So what is
// measured is not a row's rate but what each of its transfers costs the device: over every look,
// the time since the last look is shared out among the device's rows by the bytes each moved
// (plus a fixed overhead per transfer, as small transfers cost more than their bytes), and a
// phase's cost is its share of the time over its transfers, averaged over the whole phase so far
// (a pause of the device, such as the file system freeing a deleted work file, is spread out
// instead of taken for the new speed). A phase not yet measured is priced, as a guess, by what
// the same disk showed for that kind of transfer, nearest evidence first: another row's whole
// phase of it at the same block size in this run; an earlier row's at the same block size, as
// this estimate shared it out (priors); the phase's own pace so far, once it has been watched for
// a look; an earlier phase of the row scaled by how the two compare on this disk, in another row
// of this run or in the priors, which earlier runs' reported rates also give (the random read
// from the sequential read, whose direction it shares; every other phase from the sequential
// write); the priors at another block size; else an earlier phase as it is (the random read the
// random write, whose pattern it shares; every other phase the write; but where the write cost
// clearly more than the random write, it paid for filling the file, and the reads are priced
// from the random write and the random read from the read).
//
// A device serves its rows in turn and is never idle while one of them has work, so it is done
// when the costs of all their transfers left are paid, whatever order they come in. Rows on
// different devices do not wait for each other: the run ends with its last device.
class TimeLeftEstimate {
 public:
  // A phase's cost counts as measured after this long in the phase, or once the phase is over,
  // with some transfers made.
  static constexpr std::int64_t kMeasuringMs = 1000;
  // Before that, a phase in progress guesses its own cost from this long of it.
  static constexpr std::int64_t kGlimpseMs = 250;
  // A row's write that cost this many times its random write paid for filling the file.
  static constexpr double kFillingShows = 1.5;
  // What one transfer costs a device beyond its bytes, counted in bytes.
  static constexpr double kOverheadBytes = 64 * 1024;

  // Row `number` starts to be watched.
  void AddRow(int number, const RowPlan& plan);
  // Forgets every row (a new run begins); the priors stay.
  void ClearRows() { rows_.clear(); }
  // Row `number` has ended; what it measured stays as priors for its disk.
  void RemoveRow(int number);
  // What row `number`'s worker showed at `nowMs`.
  void Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase, std::int64_t done);
  // What earlier runs showed for a kind of transfer on a disk, for pricing that phase before it
  // has been measured in this run.
  void SetPrior(const std::string& device, engine::WorkerPhase phase, double mbPerSecond,
                std::int32_t blockSize);
  // The same, from runs before this program's (the history): only where nothing is known yet of
  // that phase on the device, as what this program's own rows showed says more.
  void SetPriorWhereUnknown(const std::string& device, engine::WorkerPhase phase,
                            double mbPerSecond, std::int32_t blockSize);

  struct Left {
    double seconds = 0;
    // Some of it prices a phase not yet measured in this run.
    bool guessed = false;
  };
  // Until the last watched row is done; empty while the cost of a row's transfers is still
  // unknown (or no row is watched).
  std::optional<Left> TimeLeft() const;
  std::optional<double> SecondsLeft() const {
    const std::optional<Left> left = TimeLeft();
    return left ? std::optional(left->seconds) : std::nullopt;
  }

 private:
  struct PhaseCost {
    double deviceMs = 0;    // the row's share of the device's time
    std::int64_t made = 0;  // transfers in that time
    std::int64_t ms = 0;    // time watched
  };
  struct Row {
    std::int64_t perPhase = 0;
    bool random = false;
    std::int32_t blockSize = 0;
    double weight = 0;  // bytes a transfer moves, with the overhead
    std::string device;
    engine::WorkerPhase phase = engine::WorkerPhase::Starting;
    std::int64_t done = 0;
    std::int64_t phaseStart = 0;  // transfers done when the current phase began
    std::optional<std::int64_t> lastMs;  // the last look, none before the first
    double recentRate = 0;               // transfers per millisecond between its last two looks
    std::array<PhaseCost, engine::kMeasuredPhases.size()> cost{};  // by engine::IndexOf
  };
  struct Cost {
    double ms = 0;  // device milliseconds per transfer; 0 when unknown
    bool guessed = false;
  };
  // The row's own measure of `phase`; 0 while it has none.
  static double MeasuredCost(const Row& row, engine::WorkerPhase phase);
  // The cost of the phase in progress from what has been watched of it, once that is
  // kGlimpseMs; 0 for any other phase.
  static double Glimpse(const Row& row, engine::WorkerPhase phase);
  // The row's measure of `phase`, else its glimpse of it; 0 while it has neither.
  static double SeenCost(const Row& row, engine::WorkerPhase phase);
  // The row's measure of a phase it has finished; 0 for any other.
  static double CompletedCost(const Row& row, engine::WorkerPhase phase);
  // How a transfer of `phase` compares with one of `earlier` on the device: in a row that
  // finished both, else in the priors; 0 when unknown.
  double DeviceRatio(const std::string& device, engine::WorkerPhase phase,
                     engine::WorkerPhase earlier) const;
  // With nothing known of `phase` on the device, what an earlier phase of the row says of it as
  // it is; 0 when the row has measured none.
  static double AsItIs(const Row& row, engine::WorkerPhase phase);
  // What a transfer of `phase` costs the row's device: measured, else guessed.
  Cost CostOf(const Row& row, engine::WorkerPhase phase) const;
  // What the transfers the row has left cost its device, in milliseconds; empty when a cost is
  // unknown.
  std::optional<Cost> DeviceMsLeft(const Row& row) const;

  std::map<int, Row> rows_;
  struct Prior {
    double msPerByte = 0;  // device milliseconds per weighted byte
    std::int32_t blockSize = 0;
    // Shared out among the disk's rows by this estimate, rather than a rate one row reported,
    // which is the disk's whole cost only where the row had the disk to itself.
    bool sharedOut = false;
  };
  // A prior from a rate a row reported; none for a rate or a size that says nothing.
  static std::optional<Prior> ReportedPrior(double mbPerSecond, std::int32_t blockSize);
  // By device and phase: the latest measure.
  std::map<std::pair<std::string, engine::WorkerPhase>, Prior> priors_;
};

}  // namespace run
