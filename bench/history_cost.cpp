// What the run history costs: writing one record after a run, beside the run's own time, and
// loading a history of many records.
//
//   korvalo_bench_history_cost [directory] [rounds] [records]
//
// In a fresh folder under `directory` (default: the current folder), each round runs a default
// row (8 KB x 128, the worker as the window runs it) and then appends its record to a history
// that already holds `records` records (default 100000) as the writer thread does: open, lock,
// append, flush to the medium. Then it reads that history back as the program does when it
// starts or opens the history window. Printed as medians over the rounds with their spread.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_runner.h"
#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/scratch.h"
#include "history/history_reader.h"
#include "history/record_line.h"
#include "system/line_log.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A record as a run of `row` would make it, with an id of its own.
history::HistoryRecord SampleRecord(long number) {
  history::HistoryRecord record;
  char id[40];
  std::snprintf(id, sizeof id, "%032lx", number);
  record.id = id;
  record.provenance = {"0.5.0.28", "bench-host", "6.1.0-18-amd64"};
  record.run.order = {1, 'c', "c:\\bench001.tmp", 8192, 128, false};
  drives::Drive drive;
  drive.letter = 'c';
  drive.mountPoint = "/";
  drive.root = "/home/user";
  drive.source = "/dev/nvme0n1p2";
  drive.fsType = "ext4";
  drive.mountOptions = "rw,relatime,errors=remount-ro";
  drive.devMajor = 259;
  drive.devMinor = 2;
  drive.disk = "nvme0n1";
  record.run.drive = drive;
  record.identity = {"Samsung SSD 970 EVO Plus 1TB", "2B2QEXM7", "S4EWNX0R123456", "0f4c", false};
  record.space = drives::DriveSpace{1'000'000'000'000, static_cast<std::uint64_t>(400'000'000'000 + number)};
  record.run.details.blockSize = 8192;
  record.run.details.count = 128;
  record.run.details.write = {true, 128, 128, 9 + static_cast<int>(number % 5)};
  record.run.details.read = {true, 128, 128, 3};
  record.run.details.opened = true;
  record.run.result.WriteTime = 0.009f;
  record.run.result.WriteRate = 111.111f + static_cast<float>(number % 97);
  record.run.result.ReadTime = 0.003f;
  record.run.result.ReadRate = 333.333f;
  record.run.result.Drive = 'c';
  record.run.startedUnixMs = 1735787045678 + number * 60000;
  record.run.endedUnixMs = record.run.startedUnixMs + 15;
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  int records = 100000;
  if ((argc > 2 && !bench::ParsePositive(argv[2], rounds)) ||
      (argc > 3 && !bench::ParsePositive(argv[3], records))) {
    std::fprintf(stderr, "usage: %s [directory] [rounds] [records]\n", argv[0]);
    return 2;
  }
  const std::optional<std::filesystem::path> parent =
      bench::ExistingDirectory(argc > 1 ? argv[1] : ".");
  if (!parent) return 2;
  const bench::ScratchFolder scratch(*parent, "korvalo-history-cost");
  if (scratch.path().empty()) return 1;
  bench::PointDriveCAt(scratch.path());
  const std::string path = (scratch.path() / "history.jsonl").string();
  {
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < records; ++i) out << history::RecordLine(SampleRecord(i)) << '\n';
  }
  std::printf("history cost on %s, %d records of %zu bytes, %d rounds\n",
              bench::DescribeFileSystem(scratch.path()).c_str(), records,
              history::RecordLine(SampleRecord(0)).size() + 1, rounds);

  bench::Series run, append, ratio, load;
  bench::WorkerRunner runner;
  for (int round = 0; round < rounds; ++round) {
    bench::RunFigures figures;
    const Clock::time_point runStart = Clock::now();
    if (const auto error = runner.Run("c:\\bench001.tmp", {8192, 128}, figures)) {
      std::fprintf(stderr, "run failed: %s\n", error->c_str());
      return 1;
    }
    const double runMs = MsSince(runStart);

    const Clock::time_point appendStart = Clock::now();
    int error = 0;
    std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
    if (!log || !log->Append(history::RecordLine(SampleRecord(records + round)), &error)) {
      std::fprintf(stderr, "append failed: errno %d\n", error);
      return 1;
    }
    log.reset();
    const double appendMs = MsSince(appendStart);

    const Clock::time_point loadStart = Clock::now();
    const history::ReadOutcome outcome = history::ReadHistoryFile(path, false);
    const double loadMs = MsSince(loadStart);
    if (outcome.records.size() != static_cast<std::size_t>(records + round + 1)) {
      std::fprintf(stderr, "read %zu records\n", outcome.records.size());
      return 1;
    }
    run.values.push_back(runMs);
    append.values.push_back(appendMs);
    ratio.values.push_back(appendMs / runMs * 100);
    load.values.push_back(loadMs);
  }
  std::printf("%-40s %12s %10s\n", "", "median", "spread");
  std::printf("%-40s %9.2f ms %9.0f %%\n", "a default run (8 KB x 128), start to report",
              run.Median(), run.SpreadPercent());
  std::printf("%-40s %9.2f ms %9.0f %%\n", "appending its record (lock, write, fdatasync)",
              append.Median(), append.SpreadPercent());
  std::printf("%-40s %9.1f %%  %9.0f %%\n", "  the append as a share of the run", ratio.Median(),
              ratio.SpreadPercent());
  std::printf("%-40s %9.1f ms %9.0f %%   (goal: under 1000 ms)\n", "loading the whole history",
              load.Median(), load.SpreadPercent());
  return 0;
}
