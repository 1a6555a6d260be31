// The time left of a run whose rows run side by side, from what their workers show while they
// run. Qt-free: fed with a steady clock's milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/worker_progress.h"

namespace ui {

// What a row's worker was started to do, and where.
struct RowPlan {
  std::int64_t planned = 0;  // transfers in all its phases
  bool random = false;       // 4 phases with random access, else 2
  std::int32_t blockSize = 0;
  std::string device;  // rows with equal devices share one
};

// Each row goes through its phases in order (write, random write, read, random read; the random
// ones only with random access), the same number of transfers in each.
//
// Rows on one device share it, and a row speeds up as the others on its device end. So what is
// measured is not a row's rate but what each of its transfers costs the device: over every look,
// the time since the last look is shared out among the device's rows by the bytes each moved
// (plus a fixed overhead per transfer, as small transfers cost more than their bytes), and a
// phase's cost is its share of the time over its transfers, averaged over the whole phase so far
// (a pause of the device, such as the file system freeing a deleted work file, is spread out
// instead of taken for the new speed). A phase not yet measured is expected to cost what the
// phase of the same access pattern before it cost.
//
// The time left is then played forward device by device: the rows on a device take turns, one
// transfer each, so a turn lasts as long as their transfers cost together and shortens as rows
// end. Rows on different devices do not wait for each other; the run ends with its last device.
class TimeLeftEstimate {
 public:
  // A phase's cost counts as measured after this long in the phase, with some transfers made.
  static constexpr std::int64_t kMeasuringMs = 1000;
  // What one transfer costs a device beyond its bytes, counted in bytes.
  static constexpr double kOverheadBytes = 64 * 1024;

  // Row `number` starts to be watched.
  void AddRow(int number, const RowPlan& plan);
  void RemoveRow(int number);
  // What row `number`'s worker showed at `nowMs`.
  void Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase, std::int64_t done);
  // Seconds until the last watched row is done; empty while a row's cost is still unknown (or
  // no row is watched).
  std::optional<double> SecondsLeft() const;

 private:
  static constexpr int kPhases = 6;  // indexed by engine::WorkerPhase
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
    std::optional<std::int64_t> lastMs;  // the last look, none before the first
    double recentRate = 0;               // transfers per millisecond between its last two looks
    std::array<PhaseCost, kPhases> cost{};
  };
  // Transfers of one phase still to make, and what each costs the device in milliseconds.
  struct Work {
    double transfers = 0;
    double cost = 0;
  };
  // Device milliseconds per transfer of `phase`: measured, else expected; 0 when unknown.
  static double CostOf(const Row& row, engine::WorkerPhase phase);
  // The transfers the row has left, phase by phase, each with its cost; empty when a cost is
  // unknown.
  static std::optional<std::vector<Work>> WorkLeft(const Row& row);
  // How long the rows of one device take, taking turns, to do the work they have left.
  static double MillisecondsToFinish(std::vector<std::vector<Work>> rows);

  std::map<int, Row> rows_;
};

}  // namespace ui
