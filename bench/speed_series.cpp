// korvalo_bench_speed_series: real rows sampled as a run samples them, each phase's series set
// beside the phase's own figure.
//
// Runs `rounds` runs of `rows` rows side by side on drive c: pointing at a scratch folder in the
// directory given, with the speed sampler looking ten times a second, and prints for each row and
// phase: the phase's MB/s as the list shows it, the series' average (MB over its time), their
// ratio, the bound the sampling puts on it (a boundary is off by less than one look at each end:
// 2 x 0.1 s over the phase's time), the points kept, and whether a cliff was found. Then the
// medians of the ratios over rounds. --csv FOLDER writes each phase's series as
// seconds,MB/s for plotting.
//
// Usage: korvalo_bench_speed_series DIR [--block BYTES] [--count N] [--rows N] [--random]
//        [--rounds N] [--csv FOLDER]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/scratch.h"
#include "engine/bench_messages.h"
#include "engine/bench_result.h"
#include "run/speed_cliff.h"
#include "tests/support/sampled_run.h"
#include "wording/phase_names.h"
#include "wording/speed_text.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path directory;
  std::int32_t blockSize = 1 << 20;
  std::int32_t count = 1024;
  int rows = 1;
  bool random = false;
  int rounds = 3;
  std::optional<fs::path> csv;
};

std::optional<Options> Parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options options;
  options.directory = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::optional<long> {
      if (i + 1 >= argc) return std::nullopt;
      char* end = nullptr;
      const long number = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || number <= 0) return std::nullopt;
      return number;
    };
    if (arg == "--random") {
      options.random = true;
    } else if (arg == "--csv" && i + 1 < argc) {
      options.csv = argv[++i];
    } else if (arg == "--block" || arg == "--count" || arg == "--rows" || arg == "--rounds") {
      const std::optional<long> number = value();
      if (!number) return std::nullopt;
      if (arg == "--block") options.blockSize = static_cast<std::int32_t>(*number);
      if (arg == "--count") options.count = static_cast<std::int32_t>(*number);
      if (arg == "--rows") options.rows = static_cast<int>(std::min(*number, 4L));
      if (arg == "--rounds") options.rounds = static_cast<int>(*number);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = Parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "Usage: %s DIR [--block BYTES] [--count N] [--rows N] [--random] [--rounds N] "
                 "[--csv FOLDER]\n",
                 argv[0]);
    return 2;
  }
  const Options& options = *parsed;
  const std::optional<fs::path> directory = bench::ExistingDirectory(options.directory);
  if (!directory) return 2;
  const bench::ScratchFolder scratch(*directory, "korvalo-speed");
  if (scratch.path().empty()) return 1;
  bench::PointDriveCAt(scratch.path());
  if (options.csv) fs::create_directories(*options.csv);

  std::printf("%d row(s) of %d x %d bytes%s, %d round(s), in %s\n\n", options.rows, options.count,
              options.blockSize, options.random ? ", random" : "", options.rounds,
              scratch.path().c_str());
  std::printf("%5s %3s %-12s %10s %10s %7s %7s %6s %s\n", "round", "row", "phase", "list MB/s",
              "series", "ratio", "bound", "points", "cliff");
  std::map<engine::WorkerPhase, std::vector<double>> ratios;
  int cliffs = 0;
  for (int round = 1; round <= options.rounds; ++round) {
    testing_support::SampledRun run;
    for (int number = 1; number <= options.rows; ++number) {
      run.Add("c:\\bench00" + std::to_string(number) + ".tmp", options.blockSize, options.count,
              number, 'c', options.random);
    }
    const std::vector<testing_support::SampledRun::Row> rows = run.Run(std::chrono::hours(2));
    if (static_cast<int>(rows.size()) != options.rows) {
      std::fprintf(stderr, "A row did not end.\n");
      return 1;
    }
    for (const testing_support::SampledRun::Row& row : rows) {
      if (row.message != engine::WM_BENCHEND) {
        std::fprintf(stderr, "Row %d did not report.\n", row.number);
        return 1;
      }
      for (const run::PhaseSpeed& phase : row.speed.phases) {
        const double listed = row.result.*engine::RateField(phase.phase);
        const double series = phase.AverageMBps();
        const double ratio = listed > 0 ? series / listed : 0;
        const double bound = phase.Seconds() > 0 ? 2 * 0.1 / phase.Seconds() : 0;
        ratios[phase.phase].push_back(ratio);
        const std::optional<run::SpeedCliff> cliff = run::FindSpeedCliff(phase);
        if (cliff) ++cliffs;
        std::printf("%5d %3d %-12s %10.1f %10.1f %7.4f %7.4f %6zu %s\n", round, row.number,
                    std::string(engine::PhaseKey(phase.phase)).c_str(), listed, series, ratio,
                    bound, phase.points.size(),
                    cliff ? wording::CliffText(*cliff).c_str() : "-");
        if (options.csv) {
          std::ofstream out(*options.csv / ("round" + std::to_string(round) + "-row" +
                                            std::to_string(row.number) + "-" +
                                            std::string(engine::PhaseKey(phase.phase)) + ".csv"));
          out << "seconds,mbPerSecond\n";
          for (const run::SpeedPoint& point : phase.points) {
            out << point.seconds << ',' << point.mbPerSecond << '\n';
          }
        }
      }
    }
  }
  std::printf("\nseries / list, median over all rows and rounds (spread: min..max):\n");
  for (const auto& [phase, values] : ratios) {
    const bench::Series series{values};
    std::printf("  %-12s %.4f (%.4f..%.4f)\n", std::string(engine::PhaseKey(phase)).c_str(),
                series.Median(), series.Min(), series.Max());
  }
  std::printf("cliffs found: %d\n", cliffs);
  return 0;
}
