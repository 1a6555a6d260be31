// The time left of a run whose rows run side by side, from what their workers show while they
// run. Qt-free: fed with a steady clock's milliseconds.
#pragma once

#include <array>
#include <deque>
#include <utility>
#include <cstdint>
#include <map>
#include <optional>

#include "engine/worker_progress.h"

namespace ui {

// Each row goes through its phases in order (write, random write, read, random read; the random
// ones only with random access), the same number of transfers in each. A row's time left is the
// rest of its current phase at that phase's rate, plus each later phase at the rate it is likely
// to have: that of the phase of the same access pattern before it (a read is expected to go as
// fast as the write before it). Rates are measured over the last few seconds, not the whole
// phase: rows share devices and processors, so a row speeds up as others end. The run ends with
// its slowest row, so the run's time left is the largest of the rows'.
class TimeLeftEstimate {
 public:
  // A phase's rate counts as measured after this long in the phase, with some transfers made.
  static constexpr std::int64_t kMeasuringMs = 1000;
  // Rates are taken over about this long a stretch of the phase up to the latest look.
  static constexpr std::int64_t kRateWindowMs = 3000;

  // Row `number` starts to be watched: `planned` transfers in all, over 4 phases with random
  // access, else 2.
  void AddRow(int number, std::int64_t planned, bool random);
  void RemoveRow(int number);
  // What row `number`'s worker showed at `nowMs`.
  void Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase, std::int64_t done);
  // Seconds until the last watched row is done; empty while a row's rate is still unknown (or
  // no row is watched).
  std::optional<double> SecondsLeft() const;

 private:
  static constexpr int kPhases = 6;  // indexed by engine::WorkerPhase
  struct Row {
    std::int64_t perPhase = 0;
    bool random = false;
    engine::WorkerPhase phase = engine::WorkerPhase::Starting;
    // Looks within the current phase, oldest first, trimmed to the rate window.
    std::deque<std::pair<std::int64_t, std::int64_t>> looks;  // milliseconds, transfers done
    // Transfers per millisecond of each phase, 0 while not measured.
    std::array<double, kPhases> rate{};
  };
  static double RateFor(const Row& row, engine::WorkerPhase phase);
  static std::optional<double> RowMillisecondsLeft(const Row& row, std::int64_t done);

  struct Watched {
    Row row;
    std::int64_t done = 0;
  };
  std::map<int, Watched> rows_;
};

}  // namespace ui
