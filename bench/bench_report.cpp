/*
 * Prints the comparison of Korvalo with fio: a line for each run as it finishes, then a throughput
 * table, a CPU table and a legend built from the rounds collected for every size. Each table row
 * takes one figure out of each round through a Figure function. From those it builds a Series of
 * Korvalo values, a Series of fio values and a Series of per-round ratios. It then prints their
 * medians, spreads, ratio quartiles and the goal's verdict. PrintSummary takes the round count for
 * the headers from the first size, so every size is expected to hold that many rounds.
 */
#include "bench/bench_report.h"

#include <cstdio>
#include <functional>
#include <string>

#include "bench/bench_stats.h"

namespace bench {
namespace {

// Bytes per GiB (2^30); GiBMoved divides by it so that CPU seconds are put per GiB moved.
constexpr double kGiB = 1073741824.0;
// The goals: Korvalo measures what fio measures within 3 %, and spends no more CPU doing so.
const Goal kThroughputGoal = Goal::Between(0.97, 1.03);
// The CPU ratio Korvalo / fio must stay at or below 1.0; it prints without decimals in the CPU
// table's goal header.
const Goal kCpuGoal = Goal::AtMost(1.0, "high");

using Figure = std::function<double(const RunFigures&)>;

// Both runs moved the file twice: written, then read.
double GiBMoved(const JobSize& size) { return static_cast<double>(2 * size.FileBytes()) / kGiB; }

// Takes one figure per round, in round order, from Korvalo's figures or from fio's as `korvalo`
// selects; no rounds give an empty Series.
Series Each(const SizeResults& s, const Figure& figure, bool korvalo) {
  Series series;
  for (const RoundFigures& round : s.rounds) {
    series.values.push_back(figure(korvalo ? round.korvalo : round.fio));
  }
  return series;
}

// Korvalo / fio of each round: a drift of the device or the machine between rounds moves both
// tools of a round alike, so it stays out of the ratio.
Series Ratios(const SizeResults& s, const Figure& korvalo, const Figure& fio) {
  Series series;
  for (const RoundFigures& round : s.rounds) {
    // Each round's own Korvalo figure is divided by the same round's fio figure. For example, a
    // write of 950 MB/s against 1000 MB/s gives 0.95. Both callers pass the same Figure for both
    // tools.
    series.values.push_back(korvalo(round.korvalo) / fio(round.fio));
  }
  return series;
}

// One header, then two rows per size (write, then read); the size's label is printed on its first
// row only, so the read row sits under it.
void PrintThroughput(const std::vector<SizeResults>& all, std::size_t rounds) {
  std::printf(
      "\nThroughput, MB/s (1 MB = 1,048,576 bytes), median of %zu round%s;\n"
      "ratio = median of the per-round ratios Korvalo / fio and their quartiles, judged on the\n"
      "quartiles; spread = (max - min) / median\n",
      rounds, rounds == 1 ? "" : "s");
  std::printf("%-15s %-10s %10s %7s %10s %7s %7s %15s  goal %s\n", "block x count", "phase",
              "Korvalo", "spread", "fio", "spread", "ratio", "quartiles",
              kThroughputGoal.Text("%.2f").c_str());
  for (const SizeResults& s : all) {
    const struct {
      const char* phase;
      Figure figure;
    } phases[] = {{"seq write", [](const RunFigures& f) { return f.writeMBps; }},
                  {"seq read", [](const RunFigures& f) { return f.readMBps; }}};
    bool first = true;
    for (const auto& phase : phases) {
      const Series korvalo = Each(s, phase.figure, true);
      const Series fio = Each(s, phase.figure, false);
      // Per-round ratios rather than a ratio of medians, so that their quartiles show how steadily
      // a size meets the 0.97 to 1.03 band.
      const Series ratio = Ratios(s, phase.figure, phase.figure);
      const auto [q1, q3] = ratio.Quartiles();
      std::printf("%-15s %-10s %10.1f %6.1f%% %10.1f %6.1f%% %7.3f %7.3f-%-7.3f  %s\n",
                  first ? s.size.Label().c_str() : "", phase.phase, korvalo.Median(),
                  korvalo.SpreadPercent(), fio.Median(), fio.SpreadPercent(), ratio.Median(), q1,
                  q3, kThroughputGoal.Verdict(ratio).c_str());
      first = false;
    }
  }
}

// Laid out like the throughput table, in CPU seconds per GiB moved. The "all" row is user plus
// system time and the "kernel" row is system time only. A last column, on the first row of each
// size, gives fio's whole-process CPU.
void PrintCpu(const std::vector<SizeResults>& all, std::size_t rounds) {
  std::printf(
      "\nCPU seconds per GiB moved (written + read), median of %zu round%s;\n"
      "ratio = median of the per-round ratios Korvalo / fio job and their quartiles, judged on\n"
      "the quartiles; spread = (max - min) / median\n",
      rounds, rounds == 1 ? "" : "s");
  std::printf("%-15s %-7s %9s %7s %9s %7s %7s %15s  %-13s %11s\n", "block x count", "time",
              "Korvalo", "spread", "fio job", "spread", "ratio", "quartiles",
              ("goal " + kCpuGoal.Text("%.0f")).c_str(), "fio process");
  for (const SizeResults& s : all) {
    // Example: 1 MiB x 4096 writes and reads a 4 GiB file, so gib is 8, and 2 CPU seconds print as
    // 0.25 s/GiB.
    const double gib = GiBMoved(s.size);
    const struct {
      const char* kind;
      Figure figure;
    } kinds[] = {{"all", [gib](const RunFigures& f) { return f.cpu.Total() / gib; }},
                 {"kernel", [gib](const RunFigures& f) { return f.cpu.system / gib; }}};
    // Taken from the fio side only: the wait4 usage of the fio process and what it reaped, printed
    // for information and never judged.
    const Series fioProcess =
        Each(s, [gib](const RunFigures& f) { return f.wholeProcess.Total() / gib; }, false);
    bool first = true;
    for (const auto& kind : kinds) {
      const Series korvalo = Each(s, kind.figure, true);
      const Series fio = Each(s, kind.figure, false);
      const Series ratio = Ratios(s, kind.figure, kind.figure);
      const auto [q1, q3] = ratio.Quartiles();
      std::printf("%-15s %-7s %9.4f %6.1f%% %9.4f %6.1f%% %7.3f %7.3f-%-7.3f  ",
                  first ? s.size.Label().c_str() : "", kind.kind, korvalo.Median(),
                  korvalo.SpreadPercent(), fio.Median(), fio.SpreadPercent(), ratio.Median(), q1,
                  q3);
      const std::string verdict = kCpuGoal.Verdict(ratio);
      // Only a size's first row ends with the fio process column; the kernel row ends after its
      // verdict.
      if (first) {
        std::printf("%-13s %11.4f\n", verdict.c_str(), fioProcess.Median());
      } else {
        std::printf("%s\n", verdict.c_str());
      }
      first = false;
    }
  }
}

void PrintLegend() {
  std::printf(
      "\nKorvalo: the worker's own record (WriteRate, ReadRate), timed with millisecond ticks.\n"
      "  Its write time includes seeding and opening the new file; its read time includes\n"
      "  closing and reopening it and the delete request the open file refuses, as in the\n"
      "  program. fio: bw_bytes / 1,048,576 of its jobs, which time the transfers only.\n"
      "CPU: Korvalo = this process from creating the worker to its report (thread start,\n"
      "  buffer, both phases), user + system (all) and system alone (kernel), from getrusage.\n"
      "  fio job = usr_cpu and sys_cpu x job_runtime of its two jobs: the transfers' cost,\n"
      "  without fio's start-up, set-up and report. fio process = the fio process and its\n"
      "  job process as wait4 reports them, start-up and report included: for information\n"
      "  only, it is no fair measure of the transfers' cost.\n"
      "Verdicts: ok when the quartiles of the ratio meet the goal, within noise when they hold\n"
      "it (the rounds cannot tell), low or high when they miss it.\n");
}

}  // namespace

// Printed and flushed as each run ends, so progress shows even when output goes to a pipe; CPU
// uses the same GiB moved as the summary.
void PrintRun(int round, int rounds, const JobSize& size, const char* tool,
              const RunFigures& figures) {
  const double gib = GiBMoved(size);
  std::printf(
      "round %d/%d  %-14s %-8s write %9.1f MB/s  read %9.1f MB/s  CPU %7.4f s/GiB (kernel "
      "%7.4f)\n",
      round, rounds, size.Label().c_str(), tool, figures.writeMBps, figures.readMBps,
      figures.cpu.Total() / gib, figures.cpu.system / gib);
  std::fflush(stdout);
}

void PrintSummary(const std::vector<SizeResults>& all) {
  // An empty list prints the headers with 0 rounds and no rows.
  const std::size_t rounds = all.empty() ? 0 : all.front().rounds.size();
  PrintThroughput(all, rounds);
  PrintCpu(all, rounds);
  PrintLegend();
}

}  // namespace bench
