// What korvalo_bench_fio prints: a line per run, then per size the medians of each tool and the
// median of the per-round ratios Korvalo / fio with their spread, against the targets.
#pragma once

#include <vector>

#include "bench/bench_runner.h"
#include "bench/fio_job.h"

namespace bench {

// Both tools' figures of one round of one size.
struct RoundFigures {
  RunFigures korvalo;
  RunFigures fio;
};

struct SizeResults {
  JobSize size;
  std::vector<RoundFigures> rounds;
};

void PrintRun(int round, int rounds, const JobSize& size, const char* tool,
              const RunFigures& figures);

// Throughput and CPU tables, and what their columns mean.
void PrintSummary(const std::vector<SizeResults>& all);

}  // namespace bench
