// korvalo_bench_fio: the benchmark worker measured against fio on one directory.
//
// Both tools run the same job (fio_job.h), alternately, for several rounds (bench_runner.h), and
// the figures are printed side by side as medians of the per-round ratios (bench_report.h).
// This file holds the command line and the order of the runs.
//
// Work files are removed and the file system synced after every run, outside every measurement,
// so no run pays for freeing the previous one's blocks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_runner.h"
#include "bench/command_line.h"
#include "bench/fio_job.h"
#include "bench/scratch.h"

namespace {

namespace fs = std::filesystem;
using bench::JobSize;
using bench::RunFigures;

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;

// The worker's file on drive c: (the chosen directory), and fio's beside it.
constexpr const char* kWorkerFile = "c:\\bench001.tmp";
constexpr const char* kWorkerHostName = "bench001.tmp";
constexpr const char* kFioHostName = "bench-fio.tmp";

struct Options {
  fs::path directory;
  int rounds = 4;
  bool quick = false;

  // Large transfers, where the device's bandwidth rules, and the smallest block the program
  // offers, where the cost per call does. --quick keeps the blocks and cuts the files to an
  // eighth, for a check that both tools run.
  std::vector<JobSize> Sizes() const {
    const std::int32_t divisor = quick ? 8 : 1;
    return {{1024 * 1024, 1024 / divisor}, {8 * 1024, 16384 / divisor}};
  }
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: korvalo_bench_fio DIRECTORY [--rounds N] [--quick]\n"
               "  Runs the benchmark worker and fio alternately on DIRECTORY and prints both\n"
               "  tools' MB/s and CPU per GiB side by side.\n"
               "  --rounds N  rounds per size, N >= 1 (default 4); an odd N is raised by one,\n"
               "              so each tool goes first in half the rounds\n"
               "  --quick     files an eighth of the normal size (1 MiB x 128, 8 KiB x 2048)\n");
}

// Parses the command line; prints why and returns nullopt when it is not usable.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  bool haveDirectory = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      std::exit(0);
    } else if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--rounds" || arg.starts_with("--rounds=")) {
      std::string_view value;
      if (arg == "--rounds") {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "--rounds needs a number\n");
          return std::nullopt;
        }
        value = argv[++i];
      } else {
        value = arg.substr(std::string_view("--rounds=").size());
      }
      if (!bench::ParsePositive(value, options.rounds)) {
        std::fprintf(stderr, "--rounds: '%.*s' is not a whole number of at least 1\n",
                     static_cast<int>(value.size()), value.data());
        return std::nullopt;
      }
    } else if (arg.starts_with("-") && arg != "-") {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return std::nullopt;
    } else if (haveDirectory) {
      std::fprintf(stderr, "only one directory, please (got a second: %s)\n", argv[i]);
      return std::nullopt;
    } else {
      options.directory = arg;
      haveDirectory = true;
    }
  }
  if (!haveDirectory) {
    std::fprintf(stderr, "no directory given\n");
    return std::nullopt;
  }
  options.rounds += options.rounds % 2;
  return options;
}

int Main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::optional<fs::path> found = bench::ExistingDirectory(options->directory);
  if (!found) return kExitUsage;
  const fs::path& directory = *found;
  const std::optional<std::string> fioVersion = bench::FioVersion();
  if (!fioVersion) return kExitUsage;

  // Drive c: is the chosen directory, so the worker's work file lands beside fio's.
  bench::PointDriveCAt(directory);
  const std::vector<JobSize> sizes = options->Sizes();
  std::int64_t largest = 0;
  for (const JobSize& size : sizes) largest = std::max(largest, size.FileBytes());
  if (!bench::CheckDirectory(directory, largest, {kWorkerHostName, kFioHostName})) {
    return kExitUsage;
  }
  const bench::DirectoryHandle directoryHandle(directory);

  std::printf("Korvalo worker against %s in %s\n", fioVersion->c_str(), directory.c_str());
  std::printf("  file system: %s\n", bench::DescribeFileSystem(directory).c_str());
  std::printf("  Korvalo: engine::TRunDisk on %s, sequential write then read, no random phases\n",
              kWorkerFile);
  std::printf(
      "  fio: ioengine=psync direct=1 numjobs=1 create_on_open=1 fallocate=none\n"
      "       scramble_buffers=0, job seqwrite (rw=write), then job seqread (rw=read,\n"
      "       stonewall), one file\n");
  std::printf("  %d rounds, the two tools alternating which goes first\n\n", options->rounds);

  std::vector<bench::SizeResults> all;
  for (const JobSize& size : sizes) all.push_back({size, {}});

  bench::WorkerRunner worker;
  const fs::path workerFile = directory / kWorkerHostName;
  const fs::path fioFile = directory / kFioHostName;
  for (int round = 1; round <= options->rounds; ++round) {
    for (bench::SizeResults& s : all) {
      bench::RoundFigures figures;
      auto runKorvalo = [&]() -> bool {
        const std::optional<std::string> failure =
            worker.Run(kWorkerFile, s.size, figures.korvalo);
        bench::RemoveWorkFile(workerFile, directoryHandle);
        if (failure) {
          std::fprintf(stderr, "Korvalo, %s: %s\n", s.size.Label().c_str(), failure->c_str());
          return false;
        }
        bench::PrintRun(round, options->rounds, s.size, "Korvalo", figures.korvalo);
        return true;
      };
      auto runFio = [&]() -> bool {
        const std::optional<std::string> failure = bench::RunFio(fioFile, s.size, figures.fio);
        bench::RemoveWorkFile(fioFile, directoryHandle);
        if (failure) {
          std::fprintf(stderr, "fio, %s: %s\n", s.size.Label().c_str(), failure->c_str());
          return false;
        }
        bench::PrintRun(round, options->rounds, s.size, "fio", figures.fio);
        return true;
      };
      // Alternating who goes first keeps a drift of the device (warming up, background
      // writeback of other programs) from always favouring the same tool.
      const bool ok = round % 2 == 1 ? runKorvalo() && runFio() : runFio() && runKorvalo();
      if (!ok) return kExitRunFailed;
      s.rounds.push_back(figures);
    }
  }

  bench::PrintSummary(all);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
