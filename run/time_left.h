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
// instead of taken for the new speed). A phase not yet measured is expected to cost what an
// earlier phase of the row cost: the random read the random write, else the sequential read;
// every other phase the sequential write.
//
// A device serves its rows in turn and is never idle while one of them has work, so it is done
// when the costs of all their transfers left are paid, whatever order they come in. Rows on
// different devices do not wait for each other: the run ends with its last device.
class TimeLeftEstimate {
 public:
  // A phase's cost counts as measured after this long in the phase, or once the phase is over,
  // with some transfers made.
  static constexpr std::int64_t kMeasuringMs = 1000;
  // What one transfer costs a device beyond its bytes, counted in bytes.
  static constexpr double kOverheadBytes = 64 * 1024;

  // Row `number` starts to be watched.
  void AddRow(int number, const RowPlan& plan);
  void RemoveRow(int number);
  // What row `number`'s worker showed at `nowMs`.
  void Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase, std::int64_t done);
  // Seconds until the last watched row is done; empty while the cost of a row's transfers is
  // still unknown (or no row is watched).
  std::optional<double> SecondsLeft() const;

 private:
  struct PhaseCost {
    double deviceMs = 0;    // the row's share of the device's time
    std::int64_t made = 0;  // transfers in that time
    std::int64_t ms = 0;    // time watched
  };
  struct Row {
    std::int64_t perPhase = 0;
    bool random = false;
    double weight = 0;  // bytes a transfer moves, with the overhead
    std::string device;
    engine::WorkerPhase phase = engine::WorkerPhase::Starting;
    std::int64_t done = 0;
    std::int64_t phaseStart = 0;  // transfers done when the current phase began
    std::optional<std::int64_t> lastMs;  // the last look, none before the first
    double recentRate = 0;               // transfers per millisecond between its last two looks
    std::array<PhaseCost, engine::kMeasuredPhases.size()> cost{};  // by engine::IndexOf
  };
  // Device milliseconds per transfer of `phase`: measured, else expected; 0 when unknown.
  static double CostOf(const Row& row, engine::WorkerPhase phase);
  // What the transfers the row has left cost its device, in milliseconds; empty when a cost is
  // unknown.
  static std::optional<double> DeviceMsLeft(const Row& row);

  std::map<int, Row> rows_;
};

}  // namespace run
