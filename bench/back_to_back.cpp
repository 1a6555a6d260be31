// korvalo_bench_back_to_back: does a run measure the clean-up of the run before it?
//
// The window deletes a finished worker's work file the moment its report is in, and the file
// system frees the blocks in the background, for a second or more with gigabytes (longer where
// the mount discards freed blocks). A run started right away shares the device with that
// freeing. This bench runs the real worker on 1 MiB x 4096 again and again in one scratch folder,
// each run's file deleted the window's way from inside its report, and alternates a run started
// at once (back to back) with one started after an idle pause (rested). Each round gives the
// ratio back-to-back / rested of the write and of the read rate; the medians of those ratios,
// with their quartiles and spread, are the result. Goal: write ratio at least 0.95, judged on
// the quartiles.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_runner.h"
#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/fio_job.h"
#include "bench/scratch.h"
#include "system/file_io.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
// The goal: a run started at once writes at least 95 % as fast as one after a pause.
const bench::Goal kGoal = bench::Goal::AtLeast(0.95);

constexpr const char* kWorkerFile = "c:\\bench001.tmp";

struct Options {
  fs::path parent = "/var/tmp";
  int rounds = 5;
  int pauseSeconds = 10;
  std::int32_t count = 4096;
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: korvalo_bench_back_to_back [DIRECTORY] [--rounds N] [--pause S] "
               "[--count N]\n"
               "  Runs the benchmark worker (1 MiB blocks) in a scratch folder inside DIRECTORY\n"
               "  (default /var/tmp), alternating a run started right after the previous run's\n"
               "  file was deleted with one started after an idle pause.\n"
               "  --rounds N  back-to-back and rested pairs, N >= 1 (default 5)\n"
               "  --pause S   idle seconds before a rested run (default 10)\n"
               "  --count N   blocks of 1 MiB per run (default 4096: a 4 GiB file)\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  bool haveDirectory = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      std::exit(0);
    }
    int* number = arg == "--rounds" ? &options.rounds
                  : arg == "--pause" ? &options.pauseSeconds
                  : arg == "--count" ? &options.count
                                     : nullptr;
    if (number != nullptr) {
      if (i + 1 >= argc || !bench::ParsePositive(argv[i + 1], *number)) {
        std::fprintf(stderr, "%s needs a whole number of at least 1\n", argv[i]);
        return std::nullopt;
      }
      ++i;
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return std::nullopt;
    } else if (haveDirectory) {
      std::fprintf(stderr, "only one directory, please (got a second: %s)\n", argv[i]);
      return std::nullopt;
    } else {
      options.parent = arg;
      haveDirectory = true;
    }
  }
  return options;
}

struct Measured {
  bench::RunFigures figures;
  double wallSeconds = 0;  // from starting the worker to its report
};

// One run, its file deleted inside the report as the window deletes it: by its identity, with
// its blocks freed in the background.
std::optional<std::string> RunOnce(bench::WorkerRunner& runner, const bench::JobSize& size,
                                   Measured& out) {
  const auto deleteAsTheWindowDoes = [](const engine::TRunDisk& worker) {
    if (const auto identity = worker.WorkFileIdentity()) {
      sys::DeleteFileIfSame(kWorkerFile, *identity);
    }
  };
  const Clock::time_point start = Clock::now();
  std::optional<std::string> failure = runner.Run(kWorkerFile, size, out.figures, deleteAsTheWindowDoes);
  out.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failure;
}

void PrintRun(int round, int rounds, const char* kind, const Measured& m, double fileSeconds) {
  std::printf("round %d/%d  %-12s write %8.1f MB/s  read %8.1f MB/s  run %6.2f s, of it %5.2f s "
              "outside the phases\n",
              round, rounds, kind, m.figures.writeMBps, m.figures.readMBps, m.wallSeconds,
              std::max(0.0, m.wallSeconds - fileSeconds));
  std::fflush(stdout);
}

int Main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::optional<fs::path> parent = bench::ExistingDirectory(options->parent);
  if (!parent) return kExitUsage;
  const bench::ScratchFolder scratch(*parent, "korvalo-back-to-back");
  if (scratch.path().empty()) {
    std::fprintf(stderr, "cannot make a scratch folder in %s: %s\n", parent->c_str(),
                 std::strerror(errno));
    return kExitUsage;
  }
  bench::PointDriveCAt(scratch.path());
  const bench::JobSize size{1024 * 1024, options->count};
  if (!bench::CheckDirectory(scratch.path(), size.FileBytes(), {})) return kExitUsage;

  std::printf("Back-to-back runs against rested runs in %s\n", scratch.path().c_str());
  std::printf("  file system: %s\n", bench::DescribeFileSystem(scratch.path()).c_str());
  std::printf("  engine::TRunDisk, %s, no random phases; each file deleted from inside its\n"
              "  report by its identity, its blocks freed in the background, as the window does\n",
              size.Label().c_str());
  std::printf("  %d round%s: a run at once after the previous deletion, then one after %d s idle\n\n",
              options->rounds, options->rounds == 1 ? "" : "s", options->pauseSeconds);

  bench::WorkerRunner runner;
  // Seconds the phases alone take, from the rates: the rest of a run's wall time is the thread
  // start, the buffer and any wait before the first tick.
  const auto phaseSeconds = [&size](const bench::RunFigures& f) {
    const double mb = static_cast<double>(size.FileBytes()) / 1048576.0;
    return mb / f.writeMBps + mb / f.readMBps;
  };

  Measured warmUp;
  if (const auto failure = RunOnce(runner, size, warmUp)) {
    std::fprintf(stderr, "warm-up run: %s\n", failure->c_str());
    return kExitRunFailed;
  }
  std::printf("warm-up      write %8.1f MB/s  read %8.1f MB/s (not counted)\n",
              warmUp.figures.writeMBps, warmUp.figures.readMBps);

  bench::Series backToBackWrite, restedWrite, backToBackRead, restedRead;
  bench::Series writeRatio, readRatio;
  for (int round = 1; round <= options->rounds; ++round) {
    Measured backToBack, rested;
    if (const auto failure = RunOnce(runner, size, backToBack)) {
      std::fprintf(stderr, "back-to-back run: %s\n", failure->c_str());
      return kExitRunFailed;
    }
    PrintRun(round, options->rounds, "back to back", backToBack,
             phaseSeconds(backToBack.figures));
    std::this_thread::sleep_for(std::chrono::seconds(options->pauseSeconds));
    if (const auto failure = RunOnce(runner, size, rested)) {
      std::fprintf(stderr, "rested run: %s\n", failure->c_str());
      return kExitRunFailed;
    }
    PrintRun(round, options->rounds, "rested", rested, phaseSeconds(rested.figures));

    backToBackWrite.values.push_back(backToBack.figures.writeMBps);
    restedWrite.values.push_back(rested.figures.writeMBps);
    backToBackRead.values.push_back(backToBack.figures.readMBps);
    restedRead.values.push_back(rested.figures.readMBps);
    writeRatio.values.push_back(backToBack.figures.writeMBps / rested.figures.writeMBps);
    readRatio.values.push_back(backToBack.figures.readMBps / rested.figures.readMBps);
  }
  // The last run's blocks are still being freed; let that end before the folder goes.
  std::this_thread::sleep_for(std::chrono::seconds(options->pauseSeconds));

  std::printf("\nMB/s, median of %d round%s; ratio = median of the per-round ratios back to "
              "back / rested\nand their quartiles, judged on the quartiles; spread = (max - min) "
              "/ median\n",
              options->rounds, options->rounds == 1 ? "" : "s");
  std::printf("%-9s %13s %7s %10s %7s %7s %15s  goal %s\n", "phase", "back to back", "spread",
              "rested", "spread", "ratio", "quartiles", kGoal.Text("%.2f").c_str());
  const struct {
    const char* phase;
    const bench::Series& backToBack;
    const bench::Series& rested;
    const bench::Series& ratio;
    bool judged;
  } rows[] = {{"seq write", backToBackWrite, restedWrite, writeRatio, true},
              {"seq read", backToBackRead, restedRead, readRatio, false}};
  for (const auto& row : rows) {
    const auto [q1, q3] = row.ratio.Quartiles();
    std::printf("%-9s %13.1f %6.1f%% %10.1f %6.1f%% %7.3f %7.3f-%-7.3f  %s\n", row.phase,
                row.backToBack.Median(), row.backToBack.SpreadPercent(), row.rested.Median(),
                row.rested.SpreadPercent(), row.ratio.Median(), q1, q3,
                row.judged ? kGoal.Verdict(row.ratio).c_str() : "(not judged)");
  }
  std::printf("\nratios per round, write:");
  for (const double r : writeRatio.values) std::printf(" %.3f", r);
  std::printf("\n                   read: ");
  for (const double r : readRatio.values) std::printf(" %.3f", r);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
