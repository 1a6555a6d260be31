// A finished row as it is kept: what it was asked to do, the drive it ran on, what its worker
// measured and what that rests on, and when. The list's lines, the saved file and every later
// view are made from records; the run's owner keeps them for as long as the program runs.
#pragma once

#include <cstdint>
#include <optional>

#include "drives/drive_table.h"
#include "engine/bench_result.h"
#include "engine/run_details.h"
#include "run/speed_series.h"
#include "run/work_order.h"

namespace run {

struct RunRecord {
  std::uint64_t id = 0;  // 1, 2, ... in the order rows reported, for this program's life
  WorkOrder order;       // the row's settings as its worker got them
  // The drive as the drive table knew it when the row started; none when the letter was not listed.
  std::optional<drives::Drive> drive;
  engine::TBenchResult result;
  // Transfers attempted and whole, ticks and bytes of each phase, and how the file was opened.
  engine::RunDetails details;
  std::int64_t startedUnixMs = 0;  // wall-clock time, milliseconds since the epoch
  std::int64_t endedUnixMs = 0;
  // Another row's work file was freed on the same disk while this row measured (there was not
  // the space to put the freeing off), so its rates may carry that clean-up.
  bool measuredWhileFreeing = false;
  // Each phase's MB/s over time and its disk's temperature, as sampled during the run.
  std::optional<RowSpeed> speed;
};

}  // namespace run
