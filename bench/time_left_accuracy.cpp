// korvalo_bench_time_left: how close the status strip's time left comes to the time a run really
// had left.
//
// Each scenario starts real workers side by side, as the window does, on drive c: (and d:)
// pointing at scratch folders, and plays the window's part: it looks at every worker's phase and
// transfers four times a second and notes when each one's report arrives. That trace is then fed
// to the window's estimate (run::TimeLeftEstimate), as the window feeds it, and, as the reference,
// to the plain extrapolation of the whole run's progress (time so far × left / done). Every look
// from the moment each row has finished its first phase, while at least 2 s remain, is judged:
// estimate / real time left. Per round: the share of looks within ±25 % and the median ratio;
// printed are the medians over rounds with their spread.
//
// --save DIR keeps each round's trace; --replay FILE... judges saved traces again without running
// anything (for working on the estimate).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/scratch.h"
#include "engine/RunDisk.h"
#include "engine/bench_messages.h"
#include "drives/drive_table.h"
#include "system/file_io.h"
#include "system/simple_message_loop.h"
#include "system/window_messages.h"
#include "tests/support/run_trace.h"
#include "run/time_left.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using engine::WorkerPhase;

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::int64_t kLookMs = 250;
constexpr double kTolerance = 0.25;
constexpr double kShortestJudgedSeconds = 2.0;

using testing_support::RunTrace;
using testing_support::TraceLook;
using testing_support::TraceRow;

// ---- Judging a trace --------------------------------------------------------------------------

struct Judgement {
  int looks = 0;
  int within = 0;
  std::vector<double> ratios;  // estimate / real, per judged look with an estimate

  void Add(std::optional<double> estimate, double real) {
    ++looks;
    if (!estimate) return;
    ratios.push_back(*estimate / real);
    if (std::abs(*estimate - real) <= kTolerance * real) ++within;
  }
  double ShareWithin() const { return looks > 0 ? static_cast<double>(within) / looks : 0; }
  double MedianRatio() const { return bench::Series{ratios}.Median(); }
  double WorstRatio() const {
    double worst = 1;
    for (const double ratio : ratios) {
      if (std::abs(std::log(ratio)) > std::abs(std::log(worst))) worst = ratio;
    }
    return worst;
  }
};

// The reference: the whole run's progress so far, extrapolated at its average rate.
std::optional<double> ExtrapolatedSecondsLeft(const RunTrace& trace, const TraceLook& look,
                                              std::int64_t startMs) {
  std::int64_t done = 0;
  std::int64_t planned = 0;
  for (const TraceRow& row : trace.rows) {
    planned += row.plan.planned;
    const auto found = look.rows.find(row.number);
    done += found != look.rows.end() ? std::min(found->second.second, row.plan.planned)
            : look.ms >= row.endMs   ? row.plan.planned
                                     : 0;
  }
  if (done <= 0 || look.ms <= startMs) return std::nullopt;
  return static_cast<double>(look.ms - startMs) / 1000.0 *
         static_cast<double>(planned - done) / static_cast<double>(done);
}

// The strip's estimate and the reference, judged at every look from the moment each row has
// finished its first phase while enough time remains.
std::pair<Judgement, Judgement> Judge(const RunTrace& trace) {
  const std::vector<testing_support::TimeLeftSample> samples =
      testing_support::ReplayTimeLeft(trace);
  const std::int64_t startMs = trace.looks.empty() ? 0 : trace.looks.front().ms;
  Judgement ours;
  Judgement reference;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const testing_support::TimeLeftSample& sample = samples[i];
    if (!sample.everyRowPastFirstPhase || sample.truth < kShortestJudgedSeconds) continue;
    ours.Add(sample.estimate, sample.truth);
    reference.Add(ExtrapolatedSecondsLeft(trace, trace.looks[i], startMs), sample.truth);
  }
  return {ours, reference};
}

// ---- Running a scenario -----------------------------------------------------------------------

struct RowSpec {
  char drive;  // 'c' or 'd'
  std::int32_t blockSize;
  std::int32_t count;
  bool random;
};

struct Scenario {
  std::string name;
  std::vector<RowSpec> rows;
};

// Plays the window's part for the workers of one run.
class RunWatcher final : public platform::MessageHandler {
 public:
  platform::LRESULT WndProc(platform::UINT, platform::WPARAM wParam, platform::LPARAM) override {
    const int number = static_cast<int>(wParam);
    ended_[number] = MsSinceStart();
    // As the window does: the file goes the moment its worker ends, while the others run on.
    const engine::TRunDisk& worker = *workers_.at(number);
    if (const std::optional<platform::FileIdentity>& made = worker.WorkFileIdentity()) {
      platform::DeleteFileIfSame(worker.FileName(), *made);
    }
    return 0;
  }

  // Runs the scenario's rows to their ends; the trace, or nothing when a worker did not end.
  std::optional<RunTrace> Run(const Scenario& scenario, const std::map<char, std::string>& devices) {
    RunTrace trace;
    trace.scenario = scenario.name;
    std::map<int, std::unique_ptr<engine::TRunDisk>>& workers = workers_;
    int number = 0;
    for (const RowSpec& plan : scenario.rows) {
      ++number;
      const std::string path =
          std::string(1, plan.drive) + ":\\bench00" + std::to_string(number) + ".tmp";
      workers[number] = std::make_unique<engine::TRunDisk>(
          true, path.c_str(), plan.blockSize, plan.count, registration_.handle(), number,
          plan.drive, plan.random);
      trace.rows.push_back({number,
                            {workers[number]->Progress().TransfersPlanned(), plan.random,
                             plan.blockSize, devices.at(plan.drive)},
                            0});
    }
    start_ = Clock::now();
    for (auto& [n, worker] : workers) worker->Resume();
    const auto deadline = start_ + std::chrono::hours(1);
    while (ended_.size() < workers.size() && Clock::now() < deadline) {
      TraceLook look;
      look.ms = MsSinceStart();
      for (const auto& [n, worker] : workers) {
        if (ended_.contains(n)) continue;
        look.rows[n] = {worker->Progress().Phase(), worker->Progress().TransfersAttempted()};
      }
      trace.looks.push_back(look);
      const std::size_t count = workers.size();
      loop_.PumpUntil([&] { return ended_.size() >= count; }, std::chrono::milliseconds(kLookMs));
    }
    if (ended_.size() < workers.size()) {
      // Stopped, given a minute to end; a worker stuck even so is left to the process's end
      // rather than destroyed under its thread.
      for (auto& [n, worker] : workers) worker->Progress().RequestStop();
      const std::size_t count = workers.size();
      loop_.PumpUntil([&] { return ended_.size() >= count; }, std::chrono::minutes(1));
      for (auto& [n, worker] : workers) {
        if (!ended_.contains(n)) static_cast<void>(worker.release());
      }
      return std::nullopt;
    }
    for (TraceRow& row : trace.rows) row.endMs = ended_.at(row.number);
    for (auto& [n, worker] : workers) {
      while (!worker->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return trace;
  }

 private:
  std::int64_t MsSinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  }

  platform::SimpleMessageLoop loop_;
  platform::WindowRegistration registration_{*this, loop_};
  Clock::time_point start_;
  std::map<int, std::unique_ptr<engine::TRunDisk>> workers_;
  std::map<int, std::int64_t> ended_;
};

// Blocks of a row, scaled: `scale` 1 gives runs of about a minute on a fast SSD.
std::int32_t Scaled(std::int32_t count, double scale) {
  return static_cast<std::int32_t>(std::clamp(count * scale, 16.0, 1e9));
}

std::vector<Scenario> Scenarios(double scale, bool twoPlaces) {
  std::vector<Scenario> scenarios = {
      {"four rows on one drive, 1 MiB, rows 2 and 4 random",
       {{'c', 1 << 20, Scaled(8192, scale), false},
        {'c', 1 << 20, Scaled(8192, scale), true},
        {'c', 1 << 20, Scaled(8192, scale), false},
        {'c', 1 << 20, Scaled(8192, scale), true}}},
      {"four rows on one drive, 8 KiB to 4 MiB",
       {{'c', 8 << 10, Scaled(65536, scale), false},
        {'c', 64 << 10, Scaled(65536, scale), true},
        {'c', 1 << 20, Scaled(4096, scale), false},
        {'c', 4 << 20, Scaled(2048, scale), true}}},
      {"one row, 64 KiB, random", {{'c', 64 << 10, Scaled(65536, scale), true}}},
  };
  if (twoPlaces) {
    scenarios.push_back({"two rows on each of two drives",
                         {{'c', 1 << 20, Scaled(8192, scale), true},
                          {'c', 64 << 10, Scaled(65536, scale), false},
                          {'d', 256 << 10, Scaled(4096, scale), true},
                          {'d', 64 << 10, Scaled(16384, scale), false}}});
  }
  return scenarios;
}

// Points drives c: and d: at the folders; the device each drive's rows share.
std::map<char, std::string> PointDrivesAt(const fs::path& c, const fs::path& d) {
  const platform::DriveTable host = platform::HostDriveTable();
  std::map<char, std::string> devices;
  std::vector<platform::Drive> drives;
  for (const auto& [letter, folder] : {std::pair{'c', c}, std::pair{'d', d}}) {
    if (folder.empty()) continue;
    platform::Drive drive;
    const std::optional<char> of = host.DriveOfPath(folder.string());
    if (of) drive = *host.Find(*of);
    // As the window tells them apart: rows on one disk share it.
    devices[letter] = of ? drive.DeviceKey() : std::string("drive-") + letter;
    drive.letter = letter;
    drive.type = platform::DriveType::Fixed;
    drive.root = folder.string();
    drive.mountId.reset();
    drives.push_back(drive);
  }
  platform::SetDriveTableForTesting(
      std::make_shared<const platform::DriveTable>(platform::DriveTable::FromDrives(drives)));
  return devices;
}

struct Tally {
  bench::Series within;
  bench::Series median;
  bench::Series worst;
  void Add(const Judgement& judgement) {
    if (judgement.looks == 0) return;
    within.values.push_back(judgement.ShareWithin() * 100);
    median.values.push_back(judgement.MedianRatio());
    worst.values.push_back(judgement.WorstRatio());
  }
};

void PrintTallies(const std::string& name, const Tally& ours, const Tally& reference) {
  std::printf("%s (%zu rounds)\n", name.c_str(), ours.within.values.size());
  const auto line = [](const char* label, const Tally& tally) {
    std::printf("  %-24s within 25 %%: median %5.1f %% (%5.1f - %5.1f)   "
                "estimate/real: median %.2f (%.2f - %.2f), worst %.2f (%.2f - %.2f)\n",
                label, tally.within.Median(), tally.within.Min(), tally.within.Max(),
                tally.median.Median(), tally.median.Min(), tally.median.Max(),
                tally.worst.Median(), tally.worst.Min(), tally.worst.Max());
  };
  line("the strip's estimate", ours);
  line("whole-run extrapolation", reference);
  std::fflush(stdout);
}

// Every judged look of every run together.
struct Overall {
  Judgement ours;
  Judgement reference;
  void Add(const Judgement& o, const Judgement& r) {
    ours.looks += o.looks;
    ours.within += o.within;
    reference.looks += r.looks;
    reference.within += r.within;
  }
  void Print() const {
    std::printf("All runs: within 25 %% at %.1f %% of %d looks (whole-run extrapolation: %.1f %%)\n",
                ours.ShareWithin() * 100, ours.looks, reference.ShareWithin() * 100);
  }
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: korvalo_bench_time_left [--rounds N] [--scale X] [--save DIR] DIRECTORY "
               "[DIRECTORY2]\n"
               "       korvalo_bench_time_left --replay TRACE...\n"
               "  Runs rows side by side in scratch folders inside DIRECTORY (and DIRECTORY2, a\n"
               "  second drive, for the scenario of two drives), and judges the time left the\n"
               "  status strip would show against the time the run really had left.\n"
               "  --rounds N  runs per scenario (default 3)\n"
               "  --scale X   blocks per row times X (default 1: about a minute a run on a fast\n"
               "              SSD, with up to 34 GiB of work files)\n"
               "  --save DIR  keep each run's trace in DIR\n"
               "  --replay    judge saved traces instead of running\n");
}

int Replay(const std::vector<fs::path>& files) {
  std::map<std::string, std::pair<Tally, Tally>> tallies;
  Overall overall;
  for (const fs::path& file : files) {
    const std::optional<RunTrace> trace = RunTrace::Load(file);
    if (!trace) {
      std::fprintf(stderr, "%s: not a trace\n", file.c_str());
      return kExitUsage;
    }
    const auto [ours, reference] = Judge(*trace);
    tallies[trace->scenario].first.Add(ours);
    tallies[trace->scenario].second.Add(reference);
    overall.Add(ours, reference);
  }
  for (const auto& [name, pair] : tallies) PrintTallies(name, pair.first, pair.second);
  overall.Print();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  double scale = 1;
  fs::path save;
  std::vector<fs::path> places;
  bool replay = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (arg == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else if (arg == "--replay") {
      replay = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (!arg.empty() && arg[0] != '-') {
      places.emplace_back(arg);
    } else {
      PrintUsage(stderr);
      return kExitUsage;
    }
  }
  if (replay) return places.empty() ? (PrintUsage(stderr), kExitUsage) : Replay(places);
  if (places.empty() || places.size() > 2 || rounds < 1 || !(scale > 0)) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  for (fs::path& place : places) {
    const std::optional<fs::path> directory = bench::ExistingDirectory(place);
    if (!directory) return kExitUsage;
    place = *directory;
  }
  bench::ScratchFolder c(places[0], "korvalo-time-left");
  std::optional<bench::ScratchFolder> d;
  if (places.size() == 2) d.emplace(places[1], "korvalo-time-left");
  if (c.path().empty() || (d && d->path().empty())) {
    std::fprintf(stderr, "cannot make a scratch folder in %s\n",
                 (c.path().empty() ? places[0] : places[1]).c_str());
    return kExitUsage;
  }
  if (!save.empty()) {
    std::error_code error;
    fs::create_directories(save, error);
    if (error) {
      std::fprintf(stderr, "cannot create %s: %s\n", save.c_str(), error.message().c_str());
      return kExitUsage;
    }
  }
  const std::map<char, std::string> devices = PointDrivesAt(c.path(), d ? d->path() : fs::path{});

  std::printf("Time left shown against time really left, judged from the moment every row has\n"
              "finished its first phase while %.0f s or more remain; target: within 25 %%.\n\n",
              kShortestJudgedSeconds);
  const std::vector<Scenario> scenarios = Scenarios(scale, d.has_value());
  for (const Scenario& scenario : scenarios) {
    std::map<char, std::uintmax_t> needed;
    for (const RowSpec& row : scenario.rows) {
      needed[row.drive] += static_cast<std::uintmax_t>(row.blockSize) * row.count;
    }
    for (const auto& [letter, bytes] : needed) {
      const fs::path& place = letter == 'c' ? c.path() : d->path();
      std::error_code error;
      const fs::space_info space = fs::space(place, error);
      if (error || space.available < bytes + bytes / 10) {
        std::fprintf(stderr, "%s: \"%s\" needs %.1f GiB free there; use a smaller --scale\n",
                     place.c_str(), scenario.name.c_str(), static_cast<double>(bytes) / (1 << 30));
        return kExitUsage;
      }
    }
  }
  int failed = 0;
  int index = 0;
  Overall overall;
  for (const Scenario& scenario : scenarios) {
    ++index;
    Tally ours;
    Tally reference;
    for (int round = 1; round <= rounds; ++round) {
      RunWatcher watcher;
      const std::optional<RunTrace> trace = watcher.Run(scenario, devices);
      if (!trace) {
        std::fprintf(stderr, "%s: a worker did not end within an hour and was stopped\n",
                     scenario.name.c_str());
        return kExitRunFailed;
      }
      if (!save.empty()) {
        const fs::path file =
            save / ("scenario" + std::to_string(index) + "-round" + std::to_string(round) + ".trace");
        if (!trace->Save(file)) std::fprintf(stderr, "could not write %s\n", file.c_str());
      }
      const auto [o, r] = Judge(*trace);
      if (o.looks == 0) ++failed;
      ours.Add(o);
      reference.Add(r);
      overall.Add(o, r);
      std::printf("  %s, round %d: %.1f s, %d looks judged, within: %.0f %% against %.0f %%\n",
                  scenario.name.c_str(), round, static_cast<double>(trace->EndMs()) / 1000.0,
                  o.looks, o.ShareWithin() * 100, r.ShareWithin() * 100);
      std::fflush(stdout);
    }
    PrintTallies(scenario.name, ours, reference);
    std::printf("\n");
  }
  overall.Print();
  if (failed > 0) {
    std::printf("%d runs ended too soon after their first phases to judge anything: use a larger "
                "--scale\n",
                failed);
  }
  return 0;
}
