// korvalo_bench_time_left: how close the status strip's time left comes to the time a run really
// had left.
//
// Each scenario starts real workers side by side, as the window does, on drive c: (and d:, and a
// RAM drive e:) pointing at scratch folders, and plays the window's part: it looks at every
// worker's phase and transfers four times a second and notes when each one's report arrives, and
// removes a reported row's work file as the run's owner does (the name at once; the blocks held
// while another row on the disk measures). That trace is then fed to the window's estimate
// (run::TimeLeftEstimate), as the window feeds it, and, as the reference, to the plain
// extrapolation of the whole run's progress (time so far x left / done). Every look from 5 s
// after the start on, while a second or more remains, is judged: the raw estimate, and the text
// the strip shows for it (wording::TimeLeftText, read back as seconds: "まもなく終了" as half a
// second, "計算中" as a miss), beside the same estimate shown with the rounding the strip had
// before (5 s steps up to a minute, rounded up), the text as it would read after the runs before
// it in the same program (whose measures price the phases it has not measured yet), and the text
// with the history: the previous round's rows kept as the history keeps them, chosen and played
// back as the history hands them over when a run begins. A look is within when it is within
// 25 % of the time really left; a figure below half or above twice the truth is counted apart.
// Per round: the share of looks within and the median ratio estimate / real; printed are the
// medians over rounds with their quartiles.
//
// --save DIR keeps each round's trace; --replay FILE... judges saved traces again without running
// anything (for working on the estimate).
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/scratch.h"
#include "drives/drive_table.h"
#include "engine/RunDisk.h"
#include "engine/bench_messages.h"
#include "engine/bench_result.h"
#include "engine/phase_plan.h"
#include "history/comparison.h"
#include "history/earlier_rows.h"
#include "run/time_left.h"
#include "system/block_freeing.h"
#include "system/file_io.h"
#include "system/simple_message_loop.h"
#include "system/window_messages.h"
#include "tests/support/root_sandbox.h"
#include "tests/support/run_trace.h"
#include "tests/support/throttle_group.h"
#include "tests/support/trace_history.h"
#include "wording/run_status_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using engine::WorkerPhase;

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::int64_t kLookMs = 250;
constexpr double kTolerance = 0.25;
// Looks are judged from this long after the start on, while this much remains: under a second the
// strip says "まもなく終了", no figure.
constexpr std::int64_t kJudgedFromMs = 5000;
constexpr double kShortestJudgedSeconds = 1.0;
// A figure shown is never below half or above twice the time really left.
constexpr double kLeastRatio = 0.5;
constexpr double kMostRatio = 2.0;
// The share of judged looks whose shown text should be within 25 % of the truth: on a first run,
// with nothing known beforehand, and with the history of the same rows.
const bench::Goal kFirstRunTarget = bench::Goal::AtLeast(75.0);
const bench::Goal kHistoryTarget = bench::Goal::AtLeast(90.0);

using testing_support::RunTrace;
using testing_support::TraceLook;
using testing_support::TraceRow;

// ---- What the strip shows ---------------------------------------------------------------------

// The seconds a time-left text says: "残り 約3分20秒" 200, with or without "（推定）";
// "まもなく終了" half a second, as it is shown for the last second; none for "残り 計算中".
std::optional<double> ShownSeconds(std::string_view text) {
  if (text == "まもなく終了") return 0.5;
  constexpr std::string_view kPrefix = "残り 約";
  constexpr std::string_view kGuess = "（推定）";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  if (text.ends_with(kGuess)) text.remove_suffix(kGuess.size());
  constexpr std::pair<std::string_view, int> kUnits[] = {{"時間", 3600}, {"分", 60}, {"秒", 1}};
  double seconds = 0;
  bool any = false;
  while (!text.empty()) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    bool unit = false;
    for (const auto& [name, factor] : kUnits) {
      if (!text.starts_with(name)) continue;
      seconds += static_cast<double>(value) * factor;
      text.remove_prefix(name.size());
      unit = any = true;
      break;
    }
    if (!unit) return std::nullopt;
  }
  return any ? std::optional(seconds) : std::nullopt;
}

// What the strip shows now for an estimate, in seconds.
std::optional<double> ShownNow(std::optional<double> estimate, bool guessed) {
  return ShownSeconds(wording::TimeLeftText(estimate, guessed));
}

// Whether the strip shows the estimate as a figure of time left.
bool ShownAsFigure(std::optional<double> estimate, bool guessed) {
  return wording::TimeLeftText(estimate, guessed).starts_with("残り 約");
}

// The same estimate as the strip rounded it before, for comparison only: up to a minute in whole
// 5 s steps, always rounded up and never below 5 s; then to the nearest 10 s below ten minutes,
// the nearest minute below an hour, the nearest 5 minutes.
std::optional<double> ShownBefore(std::optional<double> estimate) {
  if (!estimate || !std::isfinite(*estimate) || *estimate < 0) return std::nullopt;
  const double left = *estimate;
  const auto nearest = [left](double step) { return std::round(left / step) * step; };
  if (left <= 60) return std::max(std::ceil(left / 5.0) * 5.0, 5.0);
  if (left < 600) return nearest(10);
  if (left < 3600) return nearest(60);
  return nearest(300);
}

// ---- Judging a trace --------------------------------------------------------------------------

struct Judgement {
  int looks = 0;
  int within = 0;
  int unknown = 0;  // no figure ("残り 計算中")
  int outside = 0;  // a figure below half or above twice the truth
  std::vector<double> ratios;  // estimate / real, per judged look with an estimate

  // `figure`: the estimate was shown as a figure, not as "まもなく終了", which says no time.
  void Add(std::optional<double> estimate, double real, bool figure = true) {
    ++looks;
    if (!estimate) {
      ++unknown;
      return;
    }
    const double ratio = *estimate / real;
    ratios.push_back(ratio);
    if (std::abs(*estimate - real) <= kTolerance * real) ++within;
    if (figure && (ratio < kLeastRatio || ratio > kMostRatio)) ++outside;
  }
  void Merge(const Judgement& other) {
    looks += other.looks;
    within += other.within;
    unknown += other.unknown;
    outside += other.outside;
    ratios.insert(ratios.end(), other.ratios.begin(), other.ratios.end());
  }
  double SharePercent() const { return looks > 0 ? 100.0 * within / looks : 0; }
  double MedianRatio() const { return bench::Series{ratios}.Median(); }
  double WorstRatio() const {
    double worst = 1;
    for (const double ratio : ratios) {
      if (std::abs(std::log(ratio)) > std::abs(std::log(worst))) worst = ratio;
    }
    return worst;
  }
};

// What a row reported of a kind of transfer, as the run's owner hands it to the estimate when the
// row reports (RunWatch::SetPrior), just before the row leaves the estimate.
struct Reported {
  int row;
  WorkerPhase phase;
  double mbPerSecond;
  std::int32_t blockSize;
};

// A run judged earlier in the same program, which the estimate of every later run remembers.
struct EarlierRun {
  RunTrace trace;
  std::vector<Reported> reported;  // empty for a replayed trace
};

// Feeds an earlier run to `estimate` as the window fed it, so that what it measured stays as
// priors: its looks, and at each row's end the rates the row reported and then the row's leaving
// (which keeps its own measures of each phase, shared out among the disk's rows).
void FeedEarlierRun(run::TimeLeftEstimate& estimate, const EarlierRun& run) {
  std::map<int, bool> ended;
  const auto end = [&](const TraceRow& row) {
    for (const Reported& reported : run.reported) {
      if (reported.row != row.number) continue;
      estimate.SetPrior(row.plan.device, reported.phase, reported.mbPerSecond, reported.blockSize);
    }
    estimate.RemoveRow(row.number);
    ended[row.number] = true;
  };
  for (const TraceRow& row : run.trace.rows) estimate.AddRow(row.number, row.plan);
  for (const TraceLook& look : run.trace.looks) {
    for (const TraceRow& row : run.trace.rows) {
      if (ended[row.number]) continue;
      if (const auto found = look.rows.find(row.number); found != look.rows.end()) {
        estimate.Observe(row.number, look.ms, found->second.first, found->second.second);
      }
      if (look.ms >= row.endMs) end(row);
    }
  }
  for (const TraceRow& row : run.trace.rows) {
    if (!ended[row.number]) end(row);
  }
  estimate.ClearRows();
}

// The ways a look's time left is judged, in the order they are printed.
enum Way {
  kEstimate,
  kShown,
  kShownBefore,
  kShownAfterEarlierRuns,
  kShownWithHistory,
  kExtrapolated,
  kWays
};
constexpr const char* kWayNames[kWays] = {
    "the estimate", "the strip's text", "the text, rounded as before",
    "the text after the earlier runs", "the text with the history kept",
    "whole-run extrapolation (reference)"};

// The history as the window hands it over when a run starts: the earlier run's rows kept as its
// records (each phase's progress as its speed series keeps it, here as the trace saw it), an hour
// before this run, chosen for this run's rows as the history's writer chooses them and played
// back as the recorder hands them to the time left.
void GiveHistory(run::TimeLeftEstimate& estimate, const RunTrace& history, const RunTrace& trace) {
  constexpr std::int64_t kEarlierUnixMs = 1'800'000'000'000;
  constexpr std::int64_t kHourMs = 3'600'000;
  history::LatestRuns latest;
  for (const history::HistoryRecord& record :
       testing_support::HistoryRecordsOf(history, kEarlierUnixMs)) {
    latest.Add(record);
  }
  std::vector<std::string> disks;
  for (const TraceRow& row : trace.rows) disks.push_back(row.plan.device);
  const std::vector<history::HistoryRecord> starting =
      testing_support::HistoryRecordsOf(trace, kEarlierUnixMs + kHourMs);
  estimate.LearnFromEarlierRows(history::EarlierRowsOf(disks, latest.EarlierOnDrivesOf(starting)));
}

struct Judged {
  Judgement by[kWays];
  int guessed = 0;  // judged looks whose text said it was a guess
  // A perfect estimate, shown as now and as before: what the rounding alone costs.
  Judgement perfectShown;
  Judgement perfectShownBefore;

  void Merge(const Judged& other) {
    for (int way = 0; way < kWays; ++way) by[way].Merge(other.by[way]);
    guessed += other.guessed;
    perfectShown.Merge(other.perfectShown);
    perfectShownBefore.Merge(other.perfectShownBefore);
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

// Every way of showing the time left, judged at every look from 5 s after the start while enough
// time remains. `earlier`: the runs before it in the same program, oldest first; the text after
// earlier runs is judged only where there was one. `history`: the last run of the same rows, where
// one was kept.
Judged Judge(const RunTrace& trace, const std::vector<EarlierRun>& earlier,
             const std::optional<RunTrace>& history, bool printLooks = false) {
  const std::vector<testing_support::TimeLeftSample> samples =
      testing_support::ReplayTimeLeft(trace);
  const bool primed = !earlier.empty();
  std::vector<testing_support::TimeLeftSample> afterEarlierRuns;
  if (primed) {
    afterEarlierRuns = testing_support::ReplayTimeLeft(trace, [&earlier](run::TimeLeftEstimate& e) {
      for (const EarlierRun& run : earlier) FeedEarlierRun(e, run);
    });
  }
  std::vector<testing_support::TimeLeftSample> withHistory;
  if (history) {
    withHistory = testing_support::ReplayTimeLeft(
        trace, [&](run::TimeLeftEstimate& e) { GiveHistory(e, *history, trace); });
  }
  const std::int64_t startMs = trace.looks.empty() ? 0 : trace.looks.front().ms;
  Judged judged;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const testing_support::TimeLeftSample& sample = samples[i];
    if (sample.ms - startMs < kJudgedFromMs || sample.truth < kShortestJudgedSeconds) {
      if (printLooks) {
        std::printf("    (not judged) %6.1f s: %5.1f s left, shown \"%s\"%s%s%s\n",
                    static_cast<double>(sample.ms) / 1000.0, sample.truth,
                    wording::TimeLeftText(sample.estimate, sample.guessed).c_str(),
                    history ? ", with the history \"" : "",
                    history ? wording::TimeLeftText(withHistory[i].estimate,
                                                    withHistory[i].guessed)
                                  .c_str()
                            : "",
                    history ? "\"" : "");
      }
      continue;
    }
    judged.by[kEstimate].Add(sample.estimate, sample.truth);
    judged.by[kShown].Add(ShownNow(sample.estimate, sample.guessed), sample.truth,
                          ShownAsFigure(sample.estimate, sample.guessed));
    judged.by[kShownBefore].Add(ShownBefore(sample.estimate), sample.truth);
    if (primed) {
      const testing_support::TimeLeftSample& after = afterEarlierRuns[i];
      judged.by[kShownAfterEarlierRuns].Add(ShownNow(after.estimate, after.guessed), sample.truth,
                                            ShownAsFigure(after.estimate, after.guessed));
    }
    if (history) {
      const testing_support::TimeLeftSample& kept = withHistory[i];
      judged.by[kShownWithHistory].Add(ShownNow(kept.estimate, kept.guessed), sample.truth,
                                       ShownAsFigure(kept.estimate, kept.guessed));
    }
    judged.by[kExtrapolated].Add(ExtrapolatedSecondsLeft(trace, trace.looks[i], startMs),
                                 sample.truth);
    if (sample.estimate && sample.guessed) ++judged.guessed;
    if (printLooks) {
      std::printf("    look %6.1f s: %5.1f s left, estimate %s, shown \"%s\"",
                  static_cast<double>(sample.ms) / 1000.0, sample.truth,
                  sample.estimate ? std::to_string(*sample.estimate).c_str() : "none",
                  wording::TimeLeftText(sample.estimate, sample.guessed).c_str());
      if (history) {
        const testing_support::TimeLeftSample& kept = withHistory[i];
        std::printf(", with the history \"%s\"",
                    wording::TimeLeftText(kept.estimate, kept.guessed).c_str());
      }
      std::printf("\n");
    }
    judged.perfectShown.Add(ShownNow(sample.truth, false), sample.truth);
    judged.perfectShownBefore.Add(ShownBefore(sample.truth), sample.truth);
  }
  return judged;
}

// ---- Running a scenario -----------------------------------------------------------------------

struct RowSpec {
  char drive;  // 'c', 'd' or 'e' (the RAM drive)
  std::int32_t blockSize;
  std::int32_t count;
  bool random;
};

// The throttled drive held still: no transfer moves from `atMs` after the start for `ms`.
struct Stall {
  std::int64_t atMs;
  std::int64_t ms;
};

struct Scenario {
  std::string name;
  std::string file;  // the traces' name: scenarioK-roundN.trace, K from here
  std::vector<RowSpec> rows;
  std::optional<Stall> stall = std::nullopt;
};

// A drive letter's disk, as the window tells rows apart, and what kind of drive it is.
struct BenchDrive {
  std::string device;
  drives::DriveType kind = drives::DriveType::Fixed;
};

// Holds the throttled drive still (true) or lets it go at its limits again (false).
using HoldStill = std::function<bool(bool)>;

// Plays the window's part for the workers of one run.
class RunWatcher final : public sys::MessageHandler {
 public:
  // freeAtOnce: a reported row's blocks are freed at once, as the window did before, instead of
  // being held while other rows on its disk measure.
  // throttle: where given, every thread made for the workers goes into it, so that their
  // transfers to the throttled device are held to its limits.
  explicit RunWatcher(bool freeAtOnce, testing_support::ThrottleGroup* throttle = nullptr)
      : freeAtOnce_(freeAtOnce), throttle_(throttle) {}

  sys::LRESULT WndProc(sys::UINT, sys::WPARAM wParam, sys::LPARAM) override {
    const int number = static_cast<int>(wParam);
    ended_[number] = MsSinceStart();
    // As the run's owner did when these figures were taken: the file's name goes the moment its
    // worker ends; its blocks wait while another row on the disk measures (the bench checked that
    // they all fit). The owner now holds them until every other row there has reported.
    const engine::TRunDisk& worker = *workers_.at(number);
    for (const WorkerPhase phase : engine::kMeasuredPhases) {
      if (worker.Details().Of(phase).whole > 0) {
        reported_.push_back({number, phase, worker.Result().*engine::RateField(phase),
                             worker.Details().blockSize});
      }
    }
    if (const std::optional<sys::FileIdentity>& made = worker.WorkFileIdentity()) {
      const std::string& device = deviceOf_.at(number);
      const bool hold = !freeAtOnce_ && MeasuringOn(device);
      sys::DeleteFileIfSame(
          worker.FileName(), *made,
          hold ? sys::BlocksFreed::WhenReleased : sys::BlocksFreed::Now);
      if (hold) held_.insert(device);
    }
    ReleaseIdleDisks();
    return 0;
  }

  // What the rows reported, in the order they reported.
  const std::vector<Reported>& reported() const { return reported_; }

  // Runs the scenario's rows to their ends; the trace, or nothing when a worker did not end.
  std::optional<RunTrace> Run(const Scenario& scenario, const std::map<char, BenchDrive>& drives,
                              const HoldStill& holdStill) {
    RunTrace trace;
    trace.scenario = scenario.name;
    std::map<int, std::unique_ptr<engine::TRunDisk>>& workers = workers_;
    const std::set<pid_t> threadsBefore = Threads();
    int number = 0;
    for (const RowSpec& plan : scenario.rows) {
      ++number;
      const std::string path =
          std::string(1, plan.drive) + ":\\bench00" + std::to_string(number) + ".tmp";
      workers[number] = std::make_unique<engine::TRunDisk>(
          true, path.c_str(), plan.blockSize, plan.count, registration_.handle(), number,
          plan.drive, plan.random);
      const BenchDrive& drive = drives.at(plan.drive);
      deviceOf_[number] = drive.device;
      trace.rows.push_back({number,
                            {workers[number]->Progress().TransfersPlanned(), plan.random,
                             plan.blockSize, drive.device, drive.kind},
                            0});
    }
    if (throttle_) {
      for (const pid_t thread : Threads()) {
        if (threadsBefore.contains(thread)) continue;
        if (!throttle_->Hold(thread)) {
          std::fprintf(stderr, "cannot put a worker's thread in the throttling group\n");
          return std::nullopt;
        }
      }
    }
    start_ = Clock::now();
    for (auto& [n, worker] : workers) worker->Resume();
    const auto deadline = start_ + std::chrono::hours(1);
    // Before the stall, in it, after it.
    enum class Stalled { Before, In, After };
    Stalled stalled = Stalled::Before;
    while (ended_.size() < workers.size() && Clock::now() < deadline) {
      TraceLook look;
      look.ms = MsSinceStart();
      if (scenario.stall && holdStill) {
        const bool due = stalled == Stalled::Before && look.ms >= scenario.stall->atMs;
        const bool over =
            stalled == Stalled::In && look.ms >= scenario.stall->atMs + scenario.stall->ms;
        if (due || over) {
          if (!holdStill(due)) std::fprintf(stderr, "the blkio group refused the limits\n");
          stalled = due ? Stalled::In : Stalled::After;
        }
      }
      for (const auto& [n, worker] : workers) {
        if (ended_.contains(n)) continue;
        look.rows[n] = {worker->Progress().Phase(), worker->Progress().TransfersAttempted()};
      }
      trace.looks.push_back(look);
      ReleaseIdleDisks();
      const std::size_t count = workers.size();
      loop_.PumpUntil([&] { return ended_.size() >= count; }, std::chrono::milliseconds(kLookMs));
    }
    if (stalled == Stalled::In) holdStill(false);
    if (ended_.size() < workers.size()) {
      // Stopped, given a minute to end; a worker stuck even so is left to the process's end
      // rather than destroyed under its thread.
      for (auto& [n, worker] : workers) worker->Progress().RequestStop();
      const std::size_t count = workers.size();
      loop_.PumpUntil([&] { return ended_.size() >= count; }, std::chrono::minutes(1));
      for (auto& [n, worker] : workers) {
        if (!ended_.contains(n)) static_cast<void>(worker.release());
      }
      for (const std::string& device : held_) sys::ReleaseHeldBlocks(device);
      return std::nullopt;
    }
    for (TraceRow& row : trace.rows) row.endMs = ended_.at(row.number);
    for (auto& [n, worker] : workers) {
      while (!worker->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ReleaseIdleDisks();
    return trace;
  }

 private:
  static std::set<pid_t> Threads() {
    std::set<pid_t> threads;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
      threads.insert(static_cast<pid_t>(std::atol(entry.path().filename().c_str())));
    }
    return threads;
  }

  std::int64_t MsSinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  }

  // Whether a row still running on the device is inside a timed phase.
  bool MeasuringOn(const std::string& device) const {
    for (const auto& [n, worker] : workers_) {
      if (ended_.contains(n) || deviceOf_.at(n) != device) continue;
      if (engine::IsMeasured(worker->Progress().Phase())) return true;
    }
    return false;
  }

  void ReleaseIdleDisks() {
    for (auto device = held_.begin(); device != held_.end();) {
      if (MeasuringOn(*device)) {
        ++device;
        continue;
      }
      sys::ReleaseHeldBlocks(*device);
      device = held_.erase(device);
    }
  }

  bool freeAtOnce_;
  testing_support::ThrottleGroup* throttle_;
  sys::SimpleMessageLoop loop_;
  sys::WindowRegistration registration_{*this, loop_};
  Clock::time_point start_;
  std::map<int, std::unique_ptr<engine::TRunDisk>> workers_;
  std::map<int, std::string> deviceOf_;
  std::map<int, std::int64_t> ended_;
  std::set<std::string> held_;
  std::vector<Reported> reported_;
};

// Blocks of a row, scaled: `scale` 1 gives runs of about a minute on a fast SSD.
std::int32_t Scaled(std::int32_t count, double scale) {
  return static_cast<std::int32_t>(std::clamp(count * scale, 16.0, 1e9));
}

// The scenarios on drive t:, a device held to a bandwidth (as a USB stick or an SD card is,
// whatever the size of its transfers), numbered after the others.
std::vector<Scenario> ThrottledScenarios(double scale, bool ram) {
  std::vector<Scenario> scenarios = {
      {"throttled: one sequential row, 1 MiB", "scenario9", {{'t', 1 << 20, Scaled(384, scale), false}}},
      {"throttled: 4 MiB in sequence beside 64 KiB at random", "scenario10",
       {{'t', 4 << 20, Scaled(64, scale), false}, {'t', 64 << 10, Scaled(2048, scale), true}}},
      {"throttled: four rows of 64 KiB to 4 MiB, two random", "scenario11",
       {{'t', 64 << 10, Scaled(2048, scale), true},
        {'t', 256 << 10, Scaled(512, scale), false},
        {'t', 1 << 20, Scaled(128, scale), true},
        {'t', 4 << 20, Scaled(64, scale), false}}},
  };
  if (ram) {
    // The RAM drive writes far slower than it reads (it fills new pages): its read is not its
    // write's price.
    scenarios.push_back({"throttled: a RAM row beside a row on the throttled disk, 1 MiB",
                         "scenario12",
                         {{'t', 1 << 20, Scaled(256, scale), false},
                          {'e', 1 << 20, Scaled(2048, scale), false}}});
  }
  // Small blocks, which the throttled device's requests pace more than its bandwidth, and
  // unevenly: a 16 KiB read there takes from one to three milliseconds.
  scenarios.push_back({"throttled: 4 MiB in sequence beside 16 KiB at random", "scenario13",
                       {{'t', 4 << 20, Scaled(64, scale), false},
                        {'t', 16 << 10, Scaled(8192, scale), true}}});
  // One, two and four rows of mixed sizes and access, of about 20 s, half a minute and a minute
  // at 40 MiB/s writing and 80 reading; two identical rows; and a run in which the drive stands
  // still for a second.
  const std::vector<Scenario> more = {
      {"throttled: one sequential row, 1 MiB, longer", "scenario14",
       {{'t', 1 << 20, Scaled(512, scale), false}}},
      {"throttled: 4 MiB in sequence beside 64 KiB at random, longer", "scenario15",
       {{'t', 4 << 20, Scaled(96, scale), false}, {'t', 64 << 10, Scaled(3072, scale), true}}},
      {"throttled: four rows of 64 KiB to 4 MiB, two random, longer", "scenario16",
       {{'t', 64 << 10, Scaled(4096, scale), true},
        {'t', 256 << 10, Scaled(1024, scale), false},
        {'t', 1 << 20, Scaled(256, scale), true},
        {'t', 4 << 20, Scaled(128, scale), false}}},
      {"throttled: two identical rows, 1 MiB", "scenario17",
       {{'t', 1 << 20, Scaled(256, scale), false}, {'t', 1 << 20, Scaled(256, scale), false}}},
      {"throttled: 1 MiB beside 64 KiB at random, the drive still for a second", "scenario18",
       {{'t', 1 << 20, Scaled(320, scale), false}, {'t', 64 << 10, Scaled(2560, scale), true}},
       Stall{static_cast<std::int64_t>(12000 * scale), 1000}},
  };
  scenarios.insert(scenarios.end(), more.begin(), more.end());
  return scenarios;
}

// Every scenario, numbered for the traces' names, those whose drives are missing left out.
std::vector<Scenario> Scenarios(double scale, bool twoPlaces, bool ram) {
  std::vector<Scenario> scenarios = {
      {"four rows on one drive, 1 MiB, rows 2 and 4 random", "scenario1",
       {{'c', 1 << 20, Scaled(8192, scale), false},
        {'c', 1 << 20, Scaled(8192, scale), true},
        {'c', 1 << 20, Scaled(8192, scale), false},
        {'c', 1 << 20, Scaled(8192, scale), true}}},
      {"four rows on one drive, 8 KiB to 4 MiB", "scenario2",
       {{'c', 8 << 10, Scaled(65536, scale), false},
        {'c', 64 << 10, Scaled(65536, scale), true},
        {'c', 1 << 20, Scaled(4096, scale), false},
        {'c', 4 << 20, Scaled(2048, scale), true}}},
      {"one row, 64 KiB, random", "scenario3", {{'c', 64 << 10, Scaled(65536, scale), true}}},
  };
  if (twoPlaces) {
    scenarios.push_back({"two rows on each of two drives", "scenario4",
                         {{'c', 1 << 20, Scaled(8192, scale), true},
                          {'c', 64 << 10, Scaled(65536, scale), false},
                          {'d', 256 << 10, Scaled(4096, scale), true},
                          {'d', 64 << 10, Scaled(16384, scale), false}}});
  }
  // The short row ends while the long one writes; its file of 2 GiB is freed on the same disk.
  scenarios.push_back({"a long row and a short one on one drive, 4 MiB", "scenario5",
                       {{'c', 4 << 20, Scaled(4096, scale), false},
                        {'c', 4 << 20, Scaled(512, scale), false}}});
  if (ram) {
    // Memory is slowest where the file's pages are first filled: every later phase goes faster
    // than the write, which the row's first guesses price them at.
    scenarios.push_back({"one row on a RAM drive, 1 MiB, random", "scenario6",
                         {{'e', 1 << 20, Scaled(8192, scale), true}}});
    scenarios.push_back({"a RAM row beside two rows on disk, 1 MiB", "scenario7",
                         {{'c', 1 << 20, Scaled(4096, scale), false},
                          {'c', 1 << 20, Scaled(4096, scale), true},
                          {'e', 1 << 20, Scaled(8192, scale), true}}});
    // A sequential RAM row beside a row on disk: what is left after the slow write is one read.
    scenarios.push_back({"a sequential RAM row beside a row on disk, 1 MiB", "scenario8",
                         {{'c', 1 << 20, Scaled(4096, scale), false},
                          {'e', 1 << 20, Scaled(8192, scale), false}}});
  }
  return scenarios;
}

// Points drives c:, d: and e: at the folders given (an empty one is left out); the device each
// drive's rows share, and its kind as the host's table says it.
std::map<char, BenchDrive> PointDrivesAt(const std::map<char, fs::path>& folders) {
  std::map<char, BenchDrive> found;
  std::vector<drives::Drive> drives;
  for (const auto& [letter, folder] : folders) {
    if (folder.empty()) continue;
    const std::optional<drives::Drive> host = bench::HostDriveAt(folder);
    drives::Drive drive = host.value_or(drives::Drive{});
    // As the window tells them apart: rows on one disk share it.
    found[letter] = {host ? drive.DeviceKey() : std::string("drive-") + letter,
                     host ? drive.type : drives::DriveType::Fixed};
    drive.letter = letter;
    drive.root = folder.string();
    drive.mountId.reset();
    drives.push_back(drive);
  }
  drives::SetDriveTableForTesting(
      std::make_shared<const drives::DriveTable>(drives::DriveTable::FromDrives(drives)));
  return found;
}

// Per-round figures of one way of judging.
struct Tally {
  bench::Series within;  // percent of judged looks
  bench::Series median;  // estimate / real
  bench::Series worst;
  Judgement all;  // every round's looks together
  void Add(const Judgement& judgement) {
    if (judgement.looks == 0) return;
    within.values.push_back(judgement.SharePercent());
    median.values.push_back(judgement.MedianRatio());
    worst.values.push_back(judgement.WorstRatio());
    all.Merge(judgement);
  }
};

struct ScenarioTally {
  Tally by[kWays];
  bench::Series shownGain;  // per round: points within, the strip's text minus as rounded before
  bench::Series guessedShare;
  void Add(const Judged& judged) {
    for (int way = 0; way < kWays; ++way) by[way].Add(judged.by[way]);
    if (judged.by[kShown].looks == 0) return;
    shownGain.values.push_back(judged.by[kShown].SharePercent() -
                               judged.by[kShownBefore].SharePercent());
    guessedShare.values.push_back(100.0 * judged.guessed / judged.by[kShown].looks);
  }
};

// The target a way of showing is judged against: the strip's text on a first run, and with the
// history; none for the others.
const bench::Goal* TargetOf(int way) {
  if (way == kShown) return &kFirstRunTarget;
  if (way == kShownWithHistory) return &kHistoryTarget;
  return nullptr;
}

void PrintTallies(const std::string& name, const ScenarioTally& tally) {
  std::printf("%s (%zu rounds; medians over rounds, quartiles in brackets)\n", name.c_str(),
              tally.by[kEstimate].within.values.size());
  for (int way = 0; way < kWays; ++way) {
    const Tally& t = tally.by[way];
    if (t.within.values.empty()) continue;  // not judged (after earlier runs, where none was)
    const auto [w1, w3] = t.within.Quartiles();
    const auto [m1, m3] = t.median.Quartiles();
    const bench::Goal* target = TargetOf(way);
    std::printf("  %-36s within 25 %%: %5.1f %% (%5.1f - %5.1f)   estimate/real: %.2f "
                "(%.2f - %.2f), worst %.2f; %d of %d looks outside %.1f-%.0fx, %d unknown%s\n",
                kWayNames[way], t.within.Median(), w1, w3, t.median.Median(), m1, m3,
                t.all.WorstRatio(), t.all.outside, t.all.looks, kLeastRatio, kMostRatio,
                t.all.unknown,
                target != nullptr ? ("   target " + target->Text("%.0f") + " %: " +
                                     target->Verdict(t.within))
                                        .c_str()
                                  : "");
  }
  std::printf("  the text against the old rounding, per round: %s points; looks shown as a guess "
              "(推定): %s %%\n",
              bench::MedianAndQuartiles(tally.shownGain, "%+.1f").c_str(),
              bench::MedianAndQuartiles(tally.guessedShare, "%.0f").c_str());
  std::fflush(stdout);
}

void PrintOverall(const Judged& all) {
  std::printf("All judged looks of all runs (%d):\n", all.by[kEstimate].looks);
  for (int way = 0; way < kWays; ++way) {
    const Judgement& j = all.by[way];
    if (j.looks == 0) continue;
    const bench::Goal* target = TargetOf(way);
    std::printf("  %-36s within 25 %% at %5.1f %% of %d, worst %.2f, %d outside %.1f-%.0fx, "
                "%d unknown%s\n",
                kWayNames[way], j.SharePercent(), j.looks, j.WorstRatio(), j.outside,
                kLeastRatio, kMostRatio, j.unknown,
                target != nullptr
                    ? ("   target " + target->Text("%.0f") + " %: " +
                       (j.SharePercent() >= target->low ? "met" : "missed"))
                          .c_str()
                    : "");
  }
  std::printf("  a perfect estimate, shown as now: %.1f %%; rounded as before: %.1f %%\n",
              all.perfectShown.SharePercent(), all.perfectShownBefore.SharePercent());
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: korvalo_bench_time_left [--rounds N] [--scale X] [--save DIR] [--ram DIR]\n"
               "           [--only K,...] [--free-at-once] [--looks] DIRECTORY [DIRECTORY2]\n"
               "       korvalo_bench_time_left [options] --throttled [WRITE,READ] [--images DIR]\n"
               "       korvalo_bench_time_left [--looks] --replay TRACE...\n"
               "  Runs rows side by side in scratch folders inside DIRECTORY (and DIRECTORY2, a\n"
               "  second drive, for the scenario of two drives, and a RAM drive for the RAM\n"
               "  scenarios), and judges the time left the status strip would show against the\n"
               "  time the run really had left.\n"
               "  --rounds N      runs per scenario (default 3)\n"
               "  --scale X       blocks per row times X (default 1: about a minute a run on a\n"
               "                  fast SSD, with up to 34 GiB of work files)\n"
               "  --ram DIR       the RAM drive (default /dev/shm where it is a directory; \"\"\n"
               "                  leaves the RAM scenarios out)\n"
               "  --only K,...    run only these scenarios (numbered as printed)\n"
               "  --free-at-once  free a reported row's blocks at once, as the window did before,\n"
               "                  instead of holding them while other rows on its disk measure\n"
               "  --throttled     (root) instead of DIRECTORY, an ext4 file system on a loop\n"
               "                  device (its image in --images DIR, default /dev/shm, so that\n"
               "                  the throttle alone paces it) held by a blkio group to WRITE\n"
               "                  and READ MiB/s (default 20,40), as a USB stick or an SD card\n"
               "                  is held by its bandwidth; scenarios 9 to 18\n"
               "  --save DIR      keep each run's trace in DIR (scenarioK-roundN.trace)\n"
               "  --replay        judge saved traces instead of running, each as run after\n"
               "                  the ones given before it\n"
               "  --looks         print every judged look: time left, estimate, text shown\n");
}

int Replay(const std::vector<fs::path>& files, bool printLooks) {
  std::map<std::string, ScenarioTally> tallies;
  Judged all;
  // The traces given before each, as one program's earlier runs.
  std::vector<EarlierRun> earlier;
  for (const fs::path& file : files) {
    const std::optional<RunTrace> trace = RunTrace::Load(file);
    if (!trace) {
      std::fprintf(stderr, "%s: not a trace\n", file.c_str());
      return kExitUsage;
    }
    if (printLooks) std::printf("%s:\n", file.c_str());
    // The history: the last trace of the same scenario given before it.
    std::optional<RunTrace> history;
    for (const EarlierRun& run : earlier) {
      if (run.trace.scenario == trace->scenario) history = run.trace;
    }
    const Judged judged = Judge(*trace, earlier, history, printLooks);
    earlier.push_back({*trace, {}});
    tallies[trace->scenario].Add(judged);
    all.Merge(judged);
  }
  for (const auto& [name, tally] : tallies) PrintTallies(name, tally);
  PrintOverall(all);
  return 0;
}

// "1,3,5" into scenario numbers; false when it is not such a list.
bool ParseList(std::string_view text, std::set<int>& out) {
  while (!text.empty()) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value < 1) return false;
    out.insert(value);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.empty() && text.front() != ',') return false;
    if (!text.empty()) text.remove_prefix(1);
  }
  return !out.empty();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  double scale = 1;
  fs::path save;
  std::vector<fs::path> places;
  std::optional<fs::path> ram;
  std::set<int> only;
  bool replay = false;
  bool freeAtOnce = false;
  bool printLooks = false;
  // MiB/s the throttled device writes and reads at; none without --throttled.
  std::optional<std::pair<int, int>> throttled;
  // Where the throttled drive's image goes; by default in memory, where it is a folder.
  std::optional<fs::path> images;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (arg == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else if (arg == "--ram" && i + 1 < argc) {
      ram = fs::path(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc) {
      if (!ParseList(argv[++i], only)) {
        PrintUsage(stderr);
        return kExitUsage;
      }
    } else if (arg == "--throttled") {
      throttled = {20, 40};
      int write = 0;
      int read = 0;
      char comma = 0;
      if (i + 1 < argc && std::sscanf(argv[i + 1], "%d%c%d", &write, &comma, &read) == 3 &&
          comma == ',') {
        if (write <= 0 || read <= 0) {
          PrintUsage(stderr);
          return kExitUsage;
        }
        throttled = {write, read};
        ++i;
      }
    } else if (arg == "--images" && i + 1 < argc) {
      images = argv[++i];
    } else if (arg == "--free-at-once") {
      freeAtOnce = true;
    } else if (arg == "--looks") {
      printLooks = true;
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
  if (replay) return places.empty() ? (PrintUsage(stderr), kExitUsage) : Replay(places, printLooks);
  if ((throttled ? !places.empty() : places.empty() || places.size() > 2) || rounds < 1 ||
      !(scale > 0)) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  // The throttled device: its file system in a mount namespace of this process alone (entered
  // before any thread starts), its transfers held by a blkio group the workers' threads join.
  std::optional<bench::ScratchFolder> imageFolder;
  std::unique_ptr<testing_support::LoopMount> mount;
  std::unique_ptr<testing_support::ThrottleGroup> throttle;
  std::uintmax_t imageBytes = 0;
  if (throttled) {
    const std::string problem = testing_support::EnterPrivateMountNamespace();
    if (!problem.empty()) {
      std::fprintf(stderr, "the throttled scenarios need root: %s\n", problem.c_str());
      return kExitUsage;
    }
    if (!images) {
      // In memory, so that the throttle alone paces the drive: an image on a disk adds that
      // disk's own pace to every transfer, and a virtual disk paces small requests unevenly.
      std::error_code error;
      images = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::path("/var/tmp");
    }
    const std::optional<fs::path> parent = bench::ExistingDirectory(*images);
    if (!parent) return kExitUsage;
    imageFolder.emplace(*parent, "korvalo-time-left-image");
    if (imageFolder->path().empty()) {
      std::fprintf(stderr, "cannot make a scratch folder in %s\n", parent->c_str());
      return kExitUsage;
    }
    std::int64_t largest = 0;
    for (const Scenario& scenario : ThrottledScenarios(scale, false)) {
      std::int64_t bytes = 0;
      for (const RowSpec& row : scenario.rows) {
        bytes += static_cast<std::int64_t>(row.blockSize) * row.count;
      }
      largest = std::max(largest, bytes);
    }
    testing_support::LoopMount::Options loop;
    loop.sizeBytes = largest * 5 / 4 + (std::int64_t{512} << 20);
    // The image is sparse, but the rows fill it up to its size.
    imageBytes = static_cast<std::uintmax_t>(loop.sizeBytes);
    std::error_code spaceError;
    const fs::space_info space = fs::space(*parent, spaceError);
    if (spaceError || space.available < static_cast<std::uintmax_t>(loop.sizeBytes)) {
      std::fprintf(stderr, "%s: the throttled drive's image needs %.1f GiB free there; use "
                   "--images or a smaller --scale\n",
                   parent->c_str(), static_cast<double>(loop.sizeBytes) / (1 << 30));
      return kExitUsage;
    }
    // Everything initialised now, so no background zeroing competes with the rows.
    loop.mkfs = {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0"};
    loop.mountType = "ext4";
    loop.directIo = true;
    std::string why;
    mount = testing_support::LoopMount::Create(imageFolder->path().string(), loop, &why);
    if (!mount) {
      std::fprintf(stderr, "no ext4 on a loop device: %s\n", why.c_str());
      return kExitUsage;
    }
    throttle = testing_support::ThrottleGroup::Create(&why);
    struct stat device {};
    if (!throttle || ::stat(mount->Device().c_str(), &device) != 0) {
      std::fprintf(stderr, "cannot throttle the loop device: %s\n", why.c_str());
      return kExitUsage;
    }
    const std::string id =
        std::to_string(::major(device.st_rdev)) + ":" + std::to_string(::minor(device.st_rdev));
    if (!throttle->Limit(id, "write_bps", std::int64_t{throttled->first} << 20) ||
        !throttle->Limit(id, "read_bps", std::int64_t{throttled->second} << 20)) {
      std::fprintf(stderr, "the blkio group refused the limits\n");
      return kExitUsage;
    }
    places.emplace_back(mount->MountPoint());
  }
  for (fs::path& place : places) {
    const std::optional<fs::path> directory = bench::ExistingDirectory(place);
    if (!directory) return kExitUsage;
    place = *directory;
  }
  if (!ram) {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error)) ram = fs::path("/dev/shm");
  }
  if (ram && !ram->empty()) {
    const std::optional<fs::path> directory = bench::ExistingDirectory(*ram);
    if (!directory) return kExitUsage;
    ram = *directory;
  }
  const bool withRam = ram && !ram->empty();
  // Scratch folders by drive letter.
  std::map<char, std::unique_ptr<bench::ScratchFolder>> scratch;
  scratch[throttled ? 't' : 'c'] =
      std::make_unique<bench::ScratchFolder>(places[0], "korvalo-time-left");
  if (places.size() == 2) {
    scratch['d'] = std::make_unique<bench::ScratchFolder>(places[1], "korvalo-time-left");
  }
  if (withRam) scratch['e'] = std::make_unique<bench::ScratchFolder>(*ram, "korvalo-time-left");
  std::map<char, fs::path> folders;
  for (const auto& [letter, folder] : scratch) {
    if (folder->path().empty()) {
      std::fprintf(stderr, "cannot make a scratch folder for drive %c:\n", letter);
      return kExitUsage;
    }
    folders[letter] = folder->path();
  }
  if (!save.empty()) {
    std::error_code error;
    fs::create_directories(save, error);
    if (error) {
      std::fprintf(stderr, "cannot create %s: %s\n", save.c_str(), error.message().c_str());
      return kExitUsage;
    }
  }
  const std::map<char, BenchDrive> devices = PointDrivesAt(folders);
  // The throttled drive held still, and let go again at its limits.
  HoldStill holdStill;
  if (throttled) {
    holdStill = [&](bool still) {
      struct stat device {};
      if (::stat(mount->Device().c_str(), &device) != 0) return false;
      const std::string id =
          std::to_string(::major(device.st_rdev)) + ":" + std::to_string(::minor(device.st_rdev));
      // 0 lifts a limit: a still drive moves a kilobyte a second.
      constexpr std::int64_t kStill = 1024;
      return throttle->Limit(id, "write_bps", still ? kStill : std::int64_t{throttled->first} << 20) &&
             throttle->Limit(id, "read_bps", still ? kStill : std::int64_t{throttled->second} << 20);
    };
  }

  std::vector<Scenario> scenarios = throttled ? ThrottledScenarios(scale, withRam)
                                             : Scenarios(scale, places.size() == 2, withRam);
  if (!only.empty()) {
    std::erase_if(scenarios, [&](const Scenario& s) {
      return !only.contains(std::atoi(s.file.c_str() + std::string_view("scenario").size()));
    });
  }
  for (const Scenario& scenario : scenarios) {
    std::map<char, std::uintmax_t> needed;
    for (const RowSpec& row : scenario.rows) {
      needed[row.drive] += static_cast<std::uintmax_t>(row.blockSize) * row.count;
    }
    for (auto [letter, bytes] : needed) {
      const fs::path& place = folders.at(letter);
      std::error_code error;
      // A RAM drive that also holds the throttled drive's image shares its room with it.
      struct stat here {};
      struct stat image {};
      if (imageFolder && ::stat(place.c_str(), &here) == 0 &&
          ::stat(imageFolder->path().c_str(), &image) == 0 && here.st_dev == image.st_dev &&
          letter != 't') {
        bytes += imageBytes;
      }
      const fs::space_info space = fs::space(place, error);
      if (error || space.available < bytes + bytes / 10) {
        std::fprintf(stderr, "%s: \"%s\" needs %.1f GiB free there; use a smaller --scale\n",
                     place.c_str(), scenario.name.c_str(), static_cast<double>(bytes) / (1 << 30));
        return kExitUsage;
      }
    }
  }

  if (throttled) {
    std::printf("Drive t: is ext4 on %s, held to %d MiB/s writing and %d MiB/s reading.\n",
                mount->Device().c_str(), throttled->first, throttled->second);
  }
  std::printf("Time left shown against time really left, judged at every look from %.0f s after\n"
              "the start while %.0f s or more remain; a look is within when it is within 25 %% of\n"
              "the truth. Targets: the strip's text within at %s %% of the looks on a first run,\n"
              "at %s %% with the history; never a figure below %.1f or above %.0f times the truth.\n"
              "A reported row's blocks are %s.\n\n",
              static_cast<double>(kJudgedFromMs) / 1000.0, kShortestJudgedSeconds,
              kFirstRunTarget.Text("%.0f").c_str(), kHistoryTarget.Text("%.0f").c_str(),
              kLeastRatio, kMostRatio,
              freeAtOnce ? "freed at once (--free-at-once)"
                         : "held while another row on its disk measures, as the window does");
  int failed = 0;
  Judged all;
  // As one program's session: every run prices the phases of the runs after it.
  std::vector<EarlierRun> earlier;
  for (const Scenario& scenario : scenarios) {
    ScenarioTally tally;
    // The last round, as the history keeps it for the next.
    std::optional<RunTrace> history;
    for (int round = 1; round <= rounds; ++round) {
      // Each round starts as a program started again would, the last round's work files freed:
      // else its rows wait for that before their first phase.
      for (const auto& [letter, drive] : devices) {
        static_cast<void>(sys::WaitForFreedBlocks(drive.device, std::chrono::minutes(2)));
      }
      RunWatcher watcher(freeAtOnce, throttle.get());
      const std::optional<RunTrace> trace = watcher.Run(scenario, devices, holdStill);
      if (!trace) {
        std::fprintf(stderr, "%s: a worker did not end within an hour and was stopped\n",
                     scenario.name.c_str());
        return kExitRunFailed;
      }
      if (!save.empty()) {
        const fs::path file = save / (scenario.file + "-round" + std::to_string(round) + ".trace");
        if (!trace->Save(file)) std::fprintf(stderr, "could not write %s\n", file.c_str());
      }
      const Judged judged = Judge(*trace, earlier, history, printLooks);
      earlier.push_back({*trace, watcher.reported()});
      history = *trace;
      if (judged.by[kEstimate].looks == 0) ++failed;
      tally.Add(judged);
      all.Merge(judged);
      const auto share = [&judged](Way way) {
        const Judgement& j = judged.by[way];
        return j.looks > 0 ? std::to_string(std::lround(j.SharePercent())) + " %"
                           : std::string("-");
      };
      std::printf("  %s: %s, round %d: %.1f s, %d looks judged, within: estimate %.0f %%, text "
                  "%.0f %%, as before %.0f %%, after earlier runs %s, with the history %s, "
                  "extrapolation %.0f %%; outside %.1f-%.0fx: text %d, with the history %d\n",
                  scenario.file.c_str(), scenario.name.c_str(), round,
                  static_cast<double>(trace->EndMs()) / 1000.0, judged.by[kEstimate].looks,
                  judged.by[kEstimate].SharePercent(), judged.by[kShown].SharePercent(),
                  judged.by[kShownBefore].SharePercent(), share(kShownAfterEarlierRuns).c_str(),
                  share(kShownWithHistory).c_str(), judged.by[kExtrapolated].SharePercent(),
                  kLeastRatio, kMostRatio, judged.by[kShown].outside,
                  judged.by[kShownWithHistory].outside);
      std::fflush(stdout);
    }
    PrintTallies(scenario.file + ": " + scenario.name, tally);
    std::printf("\n");
  }
  // The last run's blocks are freed before the scratch folders go.
  for (const auto& [letter, drive] : devices) {
    static_cast<void>(sys::WaitForFreedBlocks(drive.device, std::chrono::minutes(2)));
  }
  PrintOverall(all);
  if (failed > 0) {
    std::printf("%d runs ended too soon to judge anything: use a larger --scale\n",
                failed);
  }
  return 0;
}
