// The time left of a run: from rows simulated on devices of known speeds and watched four times a
// second as the window does, and from real runs recorded by the time-left bench.
#include "run/time_left.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_trace.h"

namespace {

using engine::WorkerPhase;
using testing_support::ReplayTimeLeft;
using testing_support::RunTrace;
using testing_support::TimeLeftSample;

constexpr std::int64_t kLookMs = 250;

std::vector<WorkerPhase> PhasesOf(bool random) {
  const auto phases = engine::PhasesOf(random);
  return {phases.begin(), phases.end()};
}

// A row as simulated: `count` transfers in each of its phases, each costing its device the given
// milliseconds (one cost per phase the row runs, in order).
struct SimulatedRow {
  int number;
  std::string device;
  std::int64_t count;
  bool random;
  std::vector<double> costMs;
  std::int32_t blockSize = 64 * 1024;
  drives::DriveType kind = drives::DriveType::Fixed;
};

// A stretch of a run in which every device stands still: nothing moves from `fromMs` for `ms`.
struct StandingStill {
  std::int64_t fromMs = 0;
  std::int64_t ms = 0;
};

// Runs the rows the way a device without parallelism serves them: the rows on a device take
// turns, one transfer each, so each moves at one transfer per the sum of their costs; rows on
// different devices do not wait for each other. A device in `apart` (as a drive held to a
// bandwidth for each way) serves reads and writes side by side: there the rows reading take
// turns, and so do the rows writing. Looked at four times a second.
RunTrace Simulate(const std::vector<SimulatedRow>& rows, const std::set<std::string>& apart = {},
                  std::optional<StandingStill> still = std::nullopt) {
  RunTrace trace;
  struct State {
    std::size_t phase = 0;
    double inPhase = 0;
    bool ended = false;
  };
  std::map<int, State> states;
  for (const SimulatedRow& row : rows) {
    trace.rows.push_back({row.number,
                          {row.count * static_cast<std::int64_t>(PhasesOf(row.random).size()),
                           row.random, row.blockSize, row.device, row.kind},
                          0});
    states[row.number] = {};
  }
  constexpr double kStepMs = 1;
  for (std::int64_t ms = 0;; ++ms) {
    if (ms % kLookMs == 0) {
      testing_support::TraceLook look{ms, {}};
      for (const SimulatedRow& row : rows) {
        const State& state = states[row.number];
        if (state.ended) continue;
        look.rows[row.number] = {PhasesOf(row.random)[state.phase],
                                 static_cast<std::int64_t>(state.phase) * row.count +
                                     static_cast<std::int64_t>(state.inPhase)};
      }
      trace.looks.push_back(look);
    }
    // The rows taking turns together: by device, and by way on a device in `apart`.
    const auto pool = [&](const SimulatedRow& row) {
      const bool writes = engine::Writes(PhasesOf(row.random)[states[row.number].phase]);
      return apart.contains(row.device) ? row.device + (writes ? ":w" : ":r") : row.device;
    };
    std::map<std::string, double> turnMs;
    for (const SimulatedRow& row : rows) {
      if (!states[row.number].ended) turnMs[pool(row)] += row.costMs[states[row.number].phase];
    }
    if (turnMs.empty()) break;
    if (still && ms >= still->fromMs && ms < still->fromMs + still->ms) continue;
    std::map<int, double> step;
    for (const SimulatedRow& row : rows) {
      if (!states[row.number].ended) step[row.number] = kStepMs / turnMs[pool(row)];
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const SimulatedRow& row = rows[i];
      State& state = states[row.number];
      if (state.ended) continue;
      state.inPhase += step[row.number];
      if (state.inPhase < static_cast<double>(row.count)) continue;
      state.inPhase = 0;
      if (++state.phase == PhasesOf(row.random).size()) {
        state.ended = true;
        trace.rows[i].endMs = ms + 1;
      }
    }
  }
  return trace;
}

// When every disk of the trace has first been seen reading: until then what its reads cost is
// unknown.
std::int64_t EveryDiskReadFrom(const RunTrace& trace) {
  std::map<std::string, std::int64_t> readFrom;
  for (const testing_support::TraceLook& look : trace.looks) {
    for (const testing_support::TraceRow& row : trace.rows) {
      const auto found = look.rows.find(row.number);
      if (found == look.rows.end() || engine::Writes(found->second.first) ||
          !engine::IsMeasured(found->second.first)) {
        continue;
      }
      readFrom.try_emplace(row.plan.device, look.ms);
    }
  }
  std::int64_t from = 0;
  for (const auto& [device, ms] : readFrom) from = std::max(from, ms);
  return from;
}

// Every look from the moment each row has finished its first phase and each disk has been seen
// reading (and a second and a look more, for a phase's cost to be measured and a second of rows
// moving both ways to show how the disk serves them), while 2 s or more remain, is within a
// quarter of the truth.
void ExpectWithinAQuarter(const RunTrace& trace, const std::string& name) {
  int checked = 0;
  std::optional<std::int64_t> judgedFrom;
  const std::int64_t readFrom = EveryDiskReadFrom(trace);
  for (const TimeLeftSample& sample : ReplayTimeLeft(trace)) {
    if (!sample.everyRowPastFirstPhase || sample.truth < 2.0 || sample.ms < readFrom) continue;
    if (!judgedFrom) judgedFrom = sample.ms;
    if (sample.ms < *judgedFrom + 1000 + kLookMs) continue;
    ASSERT_TRUE(sample.estimate.has_value()) << name << " at " << sample.ms;
    EXPECT_LE(std::abs(*sample.estimate - sample.truth), 0.25 * sample.truth)
        << name << " at " << sample.ms << " ms: estimate " << *sample.estimate << ", truth "
        << sample.truth;
    ++checked;
  }
  EXPECT_GT(checked, 0) << name;
}

TEST(TimeLeft, WithinAQuarterOnceEveryRowHasFinishedItsFirstPhase) {
  const struct {
    const char* name;
    std::vector<SimulatedRow> rows;
    std::set<std::string> apart = {};
  } cases[] = {
      {"one row, reads three times as fast as writes", {{1, "sda", 6000, false, {10, 3.3}}}},
      {"one row, reads slower than writes", {{1, "sda", 6000, false, {3.3, 10}}}},
      {"four rows on four disks of different speeds",
       {{1, "sda", 3000, false, {10, 6.7}},
        {2, "sdb", 12000, false, {2.5, 2}},
        {3, "sdc", 2000, false, {20, 12.5}},
        {4, "sdd", 30000, false, {1, 1.1}}}},
      // Random reads are priced as the reads until they are seen: a disk whose random reads cost
      // five times its reads shows it only then.
      {"a random row beside a sequential one, on two disks",
       {{1, "sda", 4000, true, {2.5, 12.5, 2, 2.4}}, {2, "sdb", 20000, false, {1, 0.8}}}},
      // The sequential rows end half way through the random ones, which then go twice as fast.
      {"four rows on one disk, two of them random",
       {{1, "sda", 3000, false, {1, 1}},
        {2, "sda", 3000, true, {1, 1, 1, 1}},
        {3, "sda", 3000, false, {1, 1}},
        {4, "sda", 3000, true, {1, 1, 1, 1}}}},
      // Small transfers cost a device more than their bytes: the 8 KiB row, slowed to the pace of
      // the large ones while they run, goes many times faster once they end.
      {"four rows of 8 KiB to 4 MiB on one disk",
       {{1, "sda", 40000, false, {0.12, 0.1}, 8 << 10},
        {2, "sda", 20000, true, {0.14, 0.2, 0.13, 0.18}, 64 << 10},
        {3, "sda", 1500, false, {0.75, 0.6}, 1 << 20},
        {4, "sda", 400, true, {2.7, 2.8, 2.3, 2.4}, 4 << 20}}},
      // (The device's time is shared out by bytes: transfers of one size at once are taken to
      // cost alike, so row 2's read is priced by row 1's random write meanwhile.)
      {"two rows on a disk and one on a RAM drive",
       {{1, "sda", 4000, true, {1, 1, 0.8, 1}},
        {2, "sda", 4000, false, {1, 0.8}},
        {3, "0:45", 20000, false, {0.2, 0.1}}}},
      // A stick held to 20 MB/s writing and 40 MB/s reading, each way on its own, a transfer
      // costing its bytes and 64 KiB more: rows reading do not slow the rows writing. Taken as
      // one transfer at a time, the time left came out up to half again too long while rows
      // read beside rows writing.
      {"four rows of 64 KiB to 4 MiB on a drive that serves reads and writes apart",
       {{1, "sdx", 3000, true, {6.4, 6.4, 3.2, 3.2}, 64 << 10},
        {2, "sdx", 1200, false, {16, 8}, 256 << 10},
        {3, "sdx", 300, true, {54.4, 54.4, 27.2, 27.2}, 1 << 20},
        {4, "sdx", 100, false, {208, 104}, 4 << 20}},
       {"sdx"}},
      // One row reads while the other writes at random, each for 13 s: together 13 s, not 26.
      {"a row reading beside a row writing on a drive that serves them apart",
       {{1, "sdx", 2000, false, {6.4, 6.4}}, {2, "sdx", 2000, true, {6.4, 6.4, 6.4, 6.4}}},
       {"sdx"}},
      {"a long row writing beside a row reading on a drive that serves them apart",
       {{1, "sdx", 100, false, {208, 104}, 4 << 20}, {2, "sdx", 4000, true, {6.4, 6.4, 3.2, 3.2}}},
       {"sdx"}},
      // Most looks see no transfer of it: nothing moved is no standing still where not even one
      // transfer was due, and the time counts once the next transfer is made.
      {"one row of 4 MiB slower than a transfer a look", {{1, "sda", 60, false, {600, 400}, 4 << 20}}},
  };
  for (const auto& c : cases) ExpectWithinAQuarter(Simulate(c.rows, c.apart), c.name);
}

// A device that stands still for half a second (nothing of any row moves), as a disk may while
// the system does something else, is not taken for a slower one: the figure holds through it
// and stays within 15 % of the truth from its start on. The stretch was charged to the phases in
// progress, and to how the device serves its two ways: a phase a second old came out up to two
// thirds too dear, and a drive serving its reads and writes apart, still while both ways moved,
// was taken for one serving them in turn (a quarter too long).
TEST(TimeLeft, ADeviceStandingStillForAMomentIsNotTakenForASlowerOne) {
  const struct {
    const char* name;
    std::vector<SimulatedRow> rows;
    std::set<std::string> apart;
    StandingStill still;
  } cases[] = {
      {"one row, a second into its read",
       {{1, "sda", 6000, false, {2.5, 1}}},
       {},
       {15750, 500}},
      {"two rows, a second into their reads",
       {{1, "sda", 6000, false, {1, 0.5}}, {2, "sda", 6000, false, {1, 0.5}}},
       {},
       {13000, 500}},
      {"a row reading beside a row writing on a drive that serves them apart",
       {{1, "sdx", 300, true, {6.4, 6.4, 6.4, 6.4}}, {2, "sdx", 2000, true, {6.4, 6.4, 6.4, 6.4}}},
       {"sdx"},
       {8900, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunTrace trace = Simulate(c.rows, c.apart, c.still);
    int judged = 0;
    for (const TimeLeftSample& sample : ReplayTimeLeft(trace)) {
      if (sample.ms < c.still.fromMs || sample.truth < 2.0) continue;
      ASSERT_TRUE(sample.estimate.has_value()) << sample.ms;
      EXPECT_NEAR(*sample.estimate, sample.truth, 0.15 * sample.truth) << sample.ms;
      ++judged;
    }
    EXPECT_GT(judged, 8);
  }
}

// A phase whose first quarter second goes at a small part of its pace (the drive busy with
// something else as the read begins, a few transfers let through) is not priced by that glimpse,
// twenty-five times dearer than the read's guess from the write: it waits until the phase has
// been watched a second. Priced by it, the figure said 75 s for 12.
TEST(TimeLeft, AGlimpseFarDearerThanItsGuessWaitsUntilThePhaseIsMeasured) {
  // The write ends at 12 s; the read's first look moves ten transfers instead of 250.
  const RunTrace trace =
      Simulate({{1, "sda", 6000, false, {2, 1}}}, {}, StandingStill{12010, 230});
  int judged = 0;
  for (const TimeLeftSample& sample : ReplayTimeLeft(trace)) {
    if (sample.ms < 12000 || sample.truth < 1.0) continue;
    ASSERT_TRUE(sample.estimate.has_value()) << sample.ms;
    EXPECT_GE(*sample.estimate, 0.5 * sample.truth) << sample.ms;
    EXPECT_LE(*sample.estimate, 2.0 * sample.truth) << sample.ms;
    ++judged;
  }
  EXPECT_GT(judged, 15);
}

// Real runs of the bench's scenarios on a virtual disk whose pace wanders by a third from one
// second to the next, with pauses of several seconds while the file system frees a finished
// row's work file. The estimate that took each row at its own pace of the last few seconds was
// within a quarter at 45 % of these looks, and twice the truth or more at half of the looks of
// the two runs with four rows of 1 MiB.
TEST(TimeLeft, RecordedRunsAreMostlyWithinAQuarter) {
  const char* const files[] = {
      "four_rows_two_random.trace",
      "four_rows_two_random_paused.trace",
      "four_sizes_one_disk.trace",
      "one_random_row.trace",
  };
  int judged = 0;
  int within = 0;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::optional<RunTrace> trace = RunTrace::Load(std::string(TIME_LEFT_TRACES) + "/" + file);
    ASSERT_TRUE(trace.has_value());
    std::vector<double> ratios;
    // A second after every disk was first seen reading, for its reads to be measured.
    const std::int64_t readFrom = EveryDiskReadFrom(*trace) + 1000;
    for (const TimeLeftSample& sample : ReplayTimeLeft(*trace)) {
      if (!sample.everyRowPastFirstPhase || sample.truth < 2.0 || sample.ms < readFrom) continue;
      ASSERT_TRUE(sample.estimate.has_value()) << "at " << sample.ms;
      ratios.push_back(*sample.estimate / sample.truth);
      if (std::abs(*sample.estimate - sample.truth) <= 0.25 * sample.truth) ++within;
    }
    ASSERT_GT(ratios.size(), 20u);
    judged += static_cast<int>(ratios.size());
    // Each run is right on the whole, however its disk wanders. (Four sizes on one disk comes
    // out a fifth short: its 64 KiB read is priced by the other sizes' reads, shared out as if a
    // transfer cost its bytes and 64 KiB more.)
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    const double median = ratios[ratios.size() / 2];
    EXPECT_GT(median, 0.75);
    EXPECT_LT(median, 1.25);
  }
  // Three looks in four within a quarter; the others are in the disk's pauses.
  EXPECT_GE(within * 4, judged * 3) << within << " of " << judged << " looks within a quarter";
}

// Runs recorded by the time-left bench on a loop device held by a blkio group to 20 MiB/s writing
// and 40 MiB/s reading, as a USB stick is held by its bandwidth.
//
// A first run, of which the disk has shown no read: the read is priced from the row's write as
// its kind of drive usually compares, and said to be a guess, so that a figure shows from the
// row's first look on and is never below half or above twice the truth; from a second after the
// read is first seen it is within a quarter. The strip said "残り 計算中" through the whole write
// (two thirds of a run of one row; before that, priced as the write, the read came out at twice
// its cost).
TEST(TimeLeft, AReadNotYetSeenIsPricedFromTheWriteAsTheKindOfDriveUsuallyDoes) {
  const std::optional<RunTrace> throttled =
      RunTrace::Load(std::string(TIME_LEFT_TRACES) + "/throttled_one_row.trace");
  ASSERT_TRUE(throttled.has_value());
  const struct {
    const char* name;
    RunTrace trace;
  } cases[] = {
      {"a fixed drive held to a bandwidth, reading twice as fast as it writes", *throttled},
      // A RAM drive's first write fills new pages; what follows goes several times faster.
      {"a RAM drive, reading four times as fast as it first wrote",
       Simulate({{1, "0:45", 8000, true, {2, 0.5, 0.5, 0.5}, 1 << 20, drives::DriveType::Ram}})},
      {"a stick, reading three times as fast as it writes",
       Simulate({{1, "sdx", 2000, false, {15, 5}, 1 << 20, drives::DriveType::Removable}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t readFrom = EveryDiskReadFrom(c.trace);
    int judged = 0;
    for (const TimeLeftSample& sample : ReplayTimeLeft(c.trace)) {
      if (sample.ms < 1000 || sample.truth < 2.0) continue;
      ASSERT_TRUE(sample.estimate.has_value()) << sample.ms;
      const double ratio = *sample.estimate / sample.truth;
      if (sample.ms < readFrom) {
        EXPECT_TRUE(sample.guessed) << sample.ms;
        EXPECT_GE(ratio, 0.5) << sample.ms;
        EXPECT_LE(ratio, 2.0) << sample.ms;
      } else if (sample.ms >= readFrom + 1000) {
        EXPECT_NEAR(ratio, 1.0, 0.25) << sample.ms;
      }
      ++judged;
    }
    EXPECT_GT(judged, 20);
  }
}

// Rows of different block sizes on that drive, the share of looks from the moment every row has
// finished its first phase, while 2 s or more remain, within a quarter of the truth. The drive
// serves reads and writes side by side, and a small row hardly moves while a large one writes.
TEST(TimeLeft, OnAThrottledDriveRowsOfDifferentSizesAreMostlyWithinAQuarter) {
  const struct {
    const char* file;
    int leastPercent;
  } cases[] = {
      // 4 MiB in sequence beside 64 KiB at random. Taken as one transfer at a time, with the read
      // priced as the write, the time left was within a quarter at a third of the looks.
      //
      // That day the drive read 64 KiB blocks at 15 MB/s, against 25 to 40 since: the small read
      // is guessed from the large one with what the drive's writes showed its requests to cost,
      // nothing, and comes out short until it is seen (it was seven in ten when every request
      // was taken to cost 64 KiB more, which four of the runs below belie).
      {"throttled_two_sizes.trace", 35},
      // The same, recorded later: the small row's time, shared out as if each request cost 64 KiB
      // more, was three times too long; within at two looks in five.
      {"throttled_two_sizes_even.trace", 90},
      // Four rows of 64 KiB to 4 MiB, two random: each takes one transfer in turn, which costs
      // its bytes alone; the 64 KiB row's phases were priced at twice their due (within at three
      // looks in ten).
      {"throttled_four_sizes.trace", 85},
      // The same with the drive's image in memory, so that the throttle alone paces it: the 64 KiB
      // reads go at the whole 40 MB/s, as the larger ones do. Priced from the 256 KiB and 1 MiB
      // reads as if each request cost a common disk's 64 KiB more, while the drive's mixes of
      // sizes showed no such cost, they came out at 27 MB/s (within at three looks in five).
      {"throttled_four_sizes_steady.trace", 90},
      // Once more. The 1 MiB row's last ten reads, made after its last look, were never seen, and
      // the second in which it ended seemed to show the drive reading 30 MB/s where it read 40:
      // taken as a cost per request of 58 KiB, the 64 KiB reads came out at 24 MB/s (within at
      // seven looks in eight).
      {"throttled_four_sizes_steady_again.trace", 95},
      // 4 MiB in sequence beside 16 KiB at random: the 16 KiB reads, priced from the 4 MiB ones
      // with 64 KiB more each, came out at a fifth of their pace (within at one look in six).
      {"throttled_small_random.trace", 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::optional<RunTrace> trace =
        RunTrace::Load(std::string(TIME_LEFT_TRACES) + "/" + c.file);
    ASSERT_TRUE(trace.has_value());
    int judged = 0;
    int within = 0;
    for (const TimeLeftSample& sample : ReplayTimeLeft(*trace)) {
      if (!sample.everyRowPastFirstPhase || sample.truth < 2.0) continue;
      ++judged;
      if (sample.estimate && std::abs(*sample.estimate - sample.truth) <= 0.25 * sample.truth) {
        ++within;
      }
    }
    ASSERT_GT(judged, 20);
    EXPECT_GE(within * 100, judged * c.leastPercent)
        << within << " of " << judged << " looks within a quarter";
  }
}

// First runs on the drive held to 40 MiB/s writing and 80 reading, nothing known beforehand: from
// 5 s on, while a second or more remains, no figure is below half or above twice the truth. The
// drive serves its reads and writes apart, which shows only once rows have moved both ways at
// once: when the 4 MiB row of the first began to read beside the 64 KiB row writing, that row's
// share of the drive was taken as of all its time, a sixtieth, and the figure said 6 s for 13.
// In the last, the drive stood still for a second just as the 64 KiB row began its random write,
// one transfer of it let through: priced by that one, the figure said eleven minutes for nine
// seconds.
TEST(TimeLeft, OnAFirstRunNoFigureIsBelowHalfOrAboveTwiceTheTruth) {
  for (const char* file :
       {"throttled_two_sizes_apart.trace", "throttled_four_rows_at_once.trace",
        "throttled_four_rows_at_once_again.trace", "throttled_standing_still.trace"}) {
    SCOPED_TRACE(file);
    const std::optional<RunTrace> trace =
        RunTrace::Load(std::string(TIME_LEFT_TRACES) + "/" + file);
    ASSERT_TRUE(trace.has_value());
    int judged = 0;
    for (const TimeLeftSample& sample : ReplayTimeLeft(*trace)) {
      if (sample.ms < 5000 || sample.truth < 1.0) continue;
      ASSERT_TRUE(sample.estimate.has_value()) << sample.ms;
      EXPECT_GE(*sample.estimate, 0.5 * sample.truth) << sample.ms;
      EXPECT_LE(*sample.estimate, 2.0 * sample.truth) << sample.ms;
      ++judged;
    }
    EXPECT_GT(judged, 50);
  }
}

// What the history says of the phase in progress is weighed against what the phase shows, by how
// long each was watched, instead of being dropped once the phase has been watched for a second:
// a drive whose writes now cost a third more than the history says moves the figure from the
// history's towards its own a little at each look (no look moves it by more than 5 % of the time
// left, beyond the quarter second gone), and it is its own once the phase has been watched
// twelve seconds. Dropped at a second, the figure jumped by a fifth in one look.
TEST(TimeLeft, TheHistoryIsWeighedAgainstWhatThePhaseInProgressShows) {
  const SimulatedRow now{1, "sda", 8000, false, {2, 1}};
  SimulatedRow before = now;
  before.costMs = {1.5, 1};
  const std::vector<TimeLeftSample> samples =
      ReplayTimeLeft(Simulate({now}), [&before](run::TimeLeftEstimate& estimate) {
        estimate.LearnFromEarlierRows(testing_support::EarlierRowsOf(Simulate({before})));
      });
  std::optional<double> previous;
  int judged = 0;
  for (const TimeLeftSample& sample : samples) {
    if (sample.ms == 0 || sample.truth < 2.0) continue;
    ASSERT_TRUE(sample.estimate.has_value()) << sample.ms;
    if (previous) {
      EXPECT_LE(std::abs(*sample.estimate - (*previous - 0.25)), 0.05 * sample.truth)
          << sample.ms << ": " << *previous << " s, then " << *sample.estimate << " s";
    }
    previous = sample.estimate;
    if (sample.ms >= 12000) {
      EXPECT_NEAR(*sample.estimate, sample.truth, 0.05 * sample.truth) << sample.ms;
      ++judged;
    }
  }
  EXPECT_GT(judged, 20);
}

// A second run with the history of the first: four rows of 64 KiB to 4 MiB, two random, on the
// drive held to 40 MiB/s writing and 80 reading, started at once. The history's figure is right
// from the first look, and stays within a quarter as the rows show their own paces. The first row
// into its write was seen moving before the others and took the device's whole first look for
// itself: its writes came out at ten times their cost, which replaced the history's a second in,
// and the figure jumped from 52 s to 2分10秒 and stayed off for five seconds.
TEST(TimeLeft, WithTheHistoryTheFirstFigureHoldsAsTheRunShowsItsOwn) {
  const std::optional<RunTrace> earlier =
      RunTrace::Load(std::string(TIME_LEFT_TRACES) + "/throttled_four_rows_at_once_again.trace");
  const std::optional<RunTrace> trace =
      RunTrace::Load(std::string(TIME_LEFT_TRACES) + "/throttled_four_rows_at_once.trace");
  ASSERT_TRUE(earlier && trace);
  const std::vector<TimeLeftSample> samples =
      ReplayTimeLeft(*trace, [&earlier](run::TimeLeftEstimate& estimate) {
        estimate.LearnFromEarlierRows(testing_support::EarlierRowsOf(*earlier));
      });
  int judged = 0;
  for (const TimeLeftSample& sample : samples) {
    if (sample.ms == 0 || sample.truth < 2.0) continue;
    ASSERT_TRUE(sample.estimate.has_value()) << sample.ms;
    EXPECT_NEAR(*sample.estimate, sample.truth, 0.25 * sample.truth) << sample.ms;
    ++judged;
  }
  EXPECT_GT(judged, 150);
}

// A card whose every read costs its bytes at 100 MiB/s and as much again as 1 MiB more: earlier
// rows read it at 16 KiB (1.5 MiB/s) and at 4 MiB (80 MiB/s). A row of 512 KiB reads at 15 ms a
// transfer. Taken from one of the two with a common disk's cost per request, 64 KiB's worth, it
// comes out at 7 ms (from the 4 MiB read) or 73 ms (from the 16 KiB one, as the history once kept
// only the first size given); the two sizes tell the card's own.
TEST(TimeLeft, AReadIsPricedFromTwoSizesTheDiskReadAtByItsBandwidthAndCostPerRequest) {
  run::TimeLeftEstimate estimate;
  const auto mbPerSecond = [](double kib) { return kib / 1024.0 / ((kib + 1024.0) / 102400.0); };
  estimate.SetPrior("mmcblk0", WorkerPhase::Read, mbPerSecond(16), 16 << 10);
  estimate.SetPrior("mmcblk0", WorkerPhase::Read, mbPerSecond(4096), 4 << 20);
  estimate.AddRow(1, {2000, false, 512 << 10, "mmcblk0"});  // 1000 transfers per phase
  for (std::int64_t ms = 0; ms <= 2000; ms += kLookMs) {
    estimate.Observe(1, ms, WorkerPhase::Write, ms / 10);  // 100 a second
  }
  // 800 writes at 100 a second, then 1000 reads at 15 ms.
  const std::optional<run::TimeLeftEstimate::Left> left = estimate.TimeLeft();
  ASSERT_TRUE(left.has_value());
  EXPECT_NEAR(left->seconds, 23.0, 0.5);
  EXPECT_TRUE(left->guessed);
}

// A phase not yet measured is priced by what the same disk showed for that kind of transfer, and
// said to be a guess until it is measured. A RAM drive writes ten times slower than it reads: the
// read priced at the write's cost was ten times too long; priced by the reads earlier runs showed,
// it is right.
TEST(TimeLeft, AReadIsPricedByWhatTheDiskShowedOfReadsAndSaidToBeAGuess) {
  const SimulatedRow ramRow{1, "0:45", 4000, false, {5, 0.5}};
  const RunTrace alone = Simulate({ramRow});
  // Earlier runs on the disk: 64 KiB writes at 12.5 MB/s, reads at 125 MB/s.
  const auto priors = [](run::TimeLeftEstimate& estimate) {
    estimate.SetPrior("0:45", WorkerPhase::Write, 12.5, 65536);
    estimate.SetPrior("0:45", WorkerPhase::Read, 125.0, 65536);
  };
  const auto inWrite = [](const std::vector<TimeLeftSample>& samples) {
    std::vector<TimeLeftSample> looks;
    for (const TimeLeftSample& sample : samples) {
      if (sample.ms >= 5000 && sample.ms <= 18000) looks.push_back(sample);
    }
    return looks;
  };
  const std::vector<TimeLeftSample> withPriors = inWrite(ReplayTimeLeft(alone, priors));
  ASSERT_FALSE(withPriors.empty());
  for (const TimeLeftSample& sample : withPriors) {
    ASSERT_TRUE(sample.estimate.has_value()) << sample.ms;
    EXPECT_NEAR(*sample.estimate, sample.truth, 0.15 * sample.truth) << sample.ms;
    EXPECT_TRUE(sample.guessed) << "the read is not measured yet at " << sample.ms;
  }
  // Once the read has been measured, nothing is guessed any more.
  for (const TimeLeftSample& sample : ReplayTimeLeft(alone)) {
    if (sample.ms >= 21500 && sample.estimate) {
      EXPECT_FALSE(sample.guessed) << sample.ms;
    }
  }
}

// A phase not yet measured is guessed from the nearest evidence its disk gives. Each case: a row
// whose first write is ten times slower than what follows (a RAM drive fills new pages), what is
// known of its disk beforehand (an earlier row of the session, watched to its end, or rates
// earlier runs reported, in this program or in the history), and a moment at which the guess must
// be within a tenth of the truth.
struct GuessCase {
  const char* name;
  SimulatedRow row;
  std::optional<SimulatedRow> earlierRow;  // on the same disk, before this run
  std::vector<std::pair<WorkerPhase, double>> reportedMbPerSecond;
  std::int32_t reportedBlockSize;
  std::int64_t atMs;
  bool reportedInHistory = false;  // by runs before this program's, else by its own rows
};

void PrintTo(const GuessCase& c, std::ostream* out) { *out << c.name; }

// Feeds a whole earlier run to the estimate as the window does, each row leaving at its end.
void FeedEarlierRun(run::TimeLeftEstimate& estimate, const RunTrace& trace) {
  for (const testing_support::TraceRow& row : trace.rows) estimate.AddRow(row.number, row.plan);
  for (const testing_support::TraceLook& look : trace.looks) {
    for (const auto& [number, state] : look.rows) {
      estimate.Observe(number, look.ms, state.first, state.second);
    }
  }
  for (const testing_support::TraceRow& row : trace.rows) estimate.RemoveRow(row.number);
  estimate.ClearRows();
}

class TimeLeftGuess : public testing::TestWithParam<GuessCase> {};

TEST_P(TimeLeftGuess, IsWithinATenth) {
  const GuessCase& c = GetParam();
  const std::vector<TimeLeftSample> samples =
      ReplayTimeLeft(Simulate({c.row}), [&c](run::TimeLeftEstimate& estimate) {
        if (c.earlierRow) FeedEarlierRun(estimate, Simulate({*c.earlierRow}));
        // The history keeps a row's transfers in each phase and how long they took.
        run::TimeLeftEstimate::EarlierRow kept;
        kept.device = c.row.device;
        kept.random = c.row.random;
        kept.blockSize = c.reportedBlockSize;
        for (const auto& [phase, mbPerSecond] : c.reportedMbPerSecond) {
          if (c.reportedInHistory) {
            constexpr std::int64_t kTransfers = 1000;
            run::TimeLeftEstimate::EarlierRow::Phase& inPhase = kept.phases[engine::IndexOf(phase)];
            inPhase.transfers = kTransfers;
            inPhase.ms = std::llround(kTransfers * c.reportedBlockSize / (mbPerSecond * 1048.576));
          } else {
            estimate.SetPrior(c.row.device, phase, mbPerSecond, c.reportedBlockSize);
          }
        }
        if (c.reportedInHistory) estimate.LearnFromEarlierRows({kept});
      });
  const auto at = std::find_if(samples.begin(), samples.end(),
                               [&c](const TimeLeftSample& sample) { return sample.ms == c.atMs; });
  ASSERT_NE(at, samples.end());
  ASSERT_TRUE(at->estimate.has_value());
  EXPECT_NEAR(*at->estimate, at->truth, 0.1 * at->truth);
  EXPECT_TRUE(at->guessed);
}

// 64 KiB transfers: 62.5 MB/s is 1 ms each, 6.25 MB/s ten.
INSTANTIATE_TEST_SUITE_P(
    TimeLeft, TimeLeftGuess,
    testing::Values(
        // An earlier row of the same block size on the disk, whose write went at 1 ms: its read
        // is taken as it is, not scaled by this run's slower write.
        GuessCase{"AnEarlierRowOfTheSameBlockSizeAsItIs",
                  {1, "0:45", 4000, false, {5, 0.5}},
                  SimulatedRow{1, "0:45", 4000, false, {1, 0.5}},
                  {},
                  0,
                  10000},
        // The same, with the history's previous run saying that reads cost as much as writes
        // (it shared its disk): what this program's row showed prices the read.
        GuessCase{"AnEarlierRowOfThisProgramOutranksTheHistory",
                  {1, "0:45", 4000, false, {5, 0.5}},
                  SimulatedRow{1, "0:45", 4000, false, {1, 0.5}},
                  {{WorkerPhase::Write, 0.625}, {WorkerPhase::Read, 0.625}},
                  65536,
                  10000,
                  true},
        // A row that reported 6.25 MB/s writing and 12.5 MB/s reading shared its disk with
        // others: its rates are ten times this disk's cost, so they only say how reads compare
        // with writes.
        GuessCase{"AReportedRateOfTheSameBlockSizeOnlyCompares",
                  {1, "0:45", 4000, false, {1, 0.5}},
                  std::nullopt,
                  {{WorkerPhase::Write, 6.25}, {WorkerPhase::Read, 12.5}},
                  65536,
                  2000},
        // Half a second into the read, before it counts as measured: its own pace so far.
        GuessCase{"ThePhaseInProgressByItsOwnPace",
                  {1, "0:45", 8000, false, {5, 0.5}},
                  std::nullopt,
                  {},
                  0,
                  40500},
        // Earlier 8 KiB runs read at random as fast as in sequence, and wrote at random three
        // times slower: the random read is scaled from this row's read, not its random write.
        GuessCase{"TheRandomReadScaledFromTheRead",
                  {1, "0:45", 4000, true, {1, 3, 0.5, 0.5}},
                  std::nullopt,
                  {{WorkerPhase::RandomWrite, 30.0},
                   {WorkerPhase::Read, 100.0},
                   {WorkerPhase::RandomRead, 100.0}},
                  8192,
                  17500},
        // The random read from the read as it is, once the read has been watched, however much
        // dearer the write that filled the file was.
        GuessCase{"TheRandomReadFromTheReadAsItIs",
                  {1, "0:45", 4000, true, {5, 0.8, 0.4, 0.4}},
                  std::nullopt,
                  {},
                  0,
                  23750}),
    [](const testing::TestParamInfo<GuessCase>& info) { return std::string(info.param.name); });

// What a run kept in the history prices the next run's phases as its disk's time was shared out
// among its rows. A 64 KiB row ran beside a 4 MiB row on a drive whose transfers cost their bytes
// alone, taking one transfer in turn with it: while they wrote together it moved at a sixtieth of
// its pace alone. Priced by the rate it reported, the same row alone next time was given about
// twice its time.
TEST(TimeLeft, TheHistoryPricesARowAsItsDisksTimeWasSharedOut) {
  const SimulatedRow small{2, "sdy", 2000, true, {3.2, 3.2, 1.6, 1.6}, 64 << 10};
  const RunTrace together = Simulate({{1, "sdy", 25, false, {204.8, 102.4}, 4 << 20}, small});
  SimulatedRow alone = small;
  alone.number = 1;
  const std::vector<TimeLeftSample> samples =
      ReplayTimeLeft(Simulate({alone}), [&together](run::TimeLeftEstimate& estimate) {
        estimate.LearnFromEarlierRows(testing_support::EarlierRowsOf(together));
      });
  // Before its write has been watched long enough to count.
  int judged = 0;
  for (const TimeLeftSample& sample : samples) {
    if (sample.ms == 0 || sample.ms >= run::TimeLeftEstimate::kMeasuringMs) continue;
    ASSERT_TRUE(sample.estimate.has_value()) << sample.ms;
    EXPECT_NEAR(*sample.estimate, sample.truth, 0.1 * sample.truth) << sample.ms;
    EXPECT_TRUE(sample.guessed);
    ++judged;
  }
  EXPECT_GT(judged, 0);
}

// The same from a run recorded on the throttled drive: four rows of 64 KiB to 4 MiB, each taking
// one transfer in turn. Its 64 KiB row wrote at 0.25 MB/s beside the others and read at 36 to
// 39 MB/s alone: the same row alone next time writes 128 MiB at 20 MB/s, writes as much at
// random, and reads it twice at 40 MB/s, 19 s in all. Shared out look by look, a look in which
// the 4 MiB row happened to finish no transfer gave the whole of it to the small ones, and priced
// the 64 KiB writes at two and a half times their cost.
TEST(TimeLeft, TheHistoryOfAThrottledRunPricesItsSmallRowAlone) {
  const std::optional<RunTrace> together =
      RunTrace::Load(std::string(TIME_LEFT_TRACES) + "/throttled_four_sizes.trace");
  ASSERT_TRUE(together.has_value());
  const testing_support::TraceRow& small = together->rows.front();
  ASSERT_EQ(small.plan.blockSize, 64 << 10);
  run::TimeLeftEstimate estimate;
  estimate.LearnFromEarlierRows(testing_support::EarlierRowsOf(*together));
  estimate.AddRow(1, small.plan);
  estimate.Observe(1, 0, WorkerPhase::Write, 0);
  const std::optional<run::TimeLeftEstimate::Left> left = estimate.TimeLeft();
  ASSERT_TRUE(left.has_value());
  EXPECT_NEAR(left->seconds, 19.2, 0.15 * 19.2);
  EXPECT_TRUE(left->guessed);
}

// The history's rows that did not run at the same time did not share their disk: each is priced
// as it ran alone, even when one of them ran beside nothing for a while after the other.
TEST(TimeLeft, TheHistorysRowsShareTheirDiskOnlyWhileTheyRanTogether) {
  const SimulatedRow row{1, "sdy", 1000, false, {3.2, 1.6}, 64 << 10};
  std::vector<run::TimeLeftEstimate::EarlierRow> kept =
      testing_support::EarlierRowsOf(Simulate({row}));
  run::TimeLeftEstimate::EarlierRow later = kept.front();
  later.startMs = 3'600'000;  // an hour after
  kept.push_back(later);
  run::TimeLeftEstimate estimate;
  estimate.LearnFromEarlierRows(kept);
  estimate.AddRow(1, {2000, false, 64 << 10, "sdy"});
  estimate.Observe(1, 0, WorkerPhase::Write, 0);
  // 1000 writes at 3.2 ms and 1000 reads at 1.6 ms: as they were alone, not twice that.
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), 4.8, 0.2);
}

// A history record may say anything of how long a phase took: one said to have taken 24 days is
// played back in as many looks as a phase of a quarter of an hour, not in eight million, while
// the run waits to start; times out of any clock's range, or out of order, are left out.
TEST(TimeLeft, AHistoryRecordOfAPhaseOfWeeksIsPlayedBackAtOnce) {
  run::TimeLeftEstimate::EarlierRow kept;
  kept.device = "sdy";
  kept.blockSize = 64 << 10;
  kept.phases[engine::IndexOf(WorkerPhase::Write)] = {1000, std::numeric_limits<std::int32_t>::max(),
                                                      std::nullopt, {}};
  kept.phases[engine::IndexOf(WorkerPhase::Read)] = {1000, 1000, std::nullopt, {}};
  // Nor do times beyond any clock's add up past what a millisecond count holds (UBSan).
  run::TimeLeftEstimate::EarlierRow far = kept;
  far.startMs = std::numeric_limits<std::int64_t>::max() - 1;
  run::TimeLeftEstimate::EarlierRow backwards = kept;
  backwards.device = "sdz";
  backwards.phases[engine::IndexOf(WorkerPhase::Read)].progress = {
      {std::numeric_limits<std::int64_t>::min(), 5}, {500, -7}, {400, 900}};
  run::TimeLeftEstimate estimate;
  const auto start = std::chrono::steady_clock::now();
  estimate.LearnFromEarlierRows({kept, far, backwards});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // What it says is still taken: 1000 reads at 1 ms.
  estimate.AddRow(1, {2000, false, 64 << 10, "sdy"});
  estimate.Observe(1, 0, WorkerPhase::Write, 1000);
  estimate.Observe(1, 1, WorkerPhase::Read, 1000);
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), 1.0, 0.05);
}

TEST(TimeLeft, UnknownUntilEveryRowHasACostThenFalls) {
  const RunTrace trace = Simulate({{1, "sda", 2000, false, {5, 2.5}},
                                   {2, "sdb", 3000, true, {1.7, 10, 1.4, 1.6}}});
  const std::vector<TimeLeftSample> samples = ReplayTimeLeft(trace);
  // Nothing can be said before each row has been watched for a glimpse of its write; from then on
  // the time left is known.
  for (const TimeLeftSample& sample : samples) {
    EXPECT_EQ(sample.estimate.has_value(), sample.ms >= run::TimeLeftEstimate::kGlimpseMs)
        << sample.ms;
  }
  // Once every phase left has been seen (row 2's random read, from 39.3 s; until then a guess
  // may be put right either way), the estimate falls from one second to the next.
  std::optional<double> previous;
  for (std::size_t i = 0; i < samples.size(); i += 4) {
    if (!samples[i].estimate || samples[i].ms < 40000) continue;
    if (previous) {
      EXPECT_LT(*samples[i].estimate, *previous) << "at " << samples[i].ms;
    }
    previous = samples[i].estimate;
  }
  ASSERT_TRUE(previous.has_value());
}

// What the disk's reads cost known beforehand, from earlier runs: `perSecond` 64 KiB transfers a
// second, as its writes in the tests below.
void ReadsKnownAt(run::TimeLeftEstimate& estimate, const std::string& device, double perSecond) {
  estimate.SetPrior(device, WorkerPhase::Read, perSecond * 65536 / 1048576.0, 65536);
}

TEST(TimeLeft, RowsOnDifferentDisksDoNotWaitForEachOther) {
  run::TimeLeftEstimate estimate;
  ReadsKnownAt(estimate, "sda", 100);
  ReadsKnownAt(estimate, "sdb", 500);
  estimate.AddRow(1, {2000, false, 65536, "sda"});  // 1000 transfers per phase
  estimate.AddRow(2, {2000, false, 65536, "sdb"});
  for (std::int64_t ms = 0; ms <= 2000; ms += kLookMs) {
    estimate.Observe(1, ms, WorkerPhase::Write, ms / 10);  // 100 per second: 20 s in all
    estimate.Observe(2, ms, WorkerPhase::Write, ms / 2);   // 500 per second: 4 s in all
  }
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  // Row 1 has 800 + 1000 transfers to go at 100 per second.
  EXPECT_NEAR(*estimate.SecondsLeft(), 18.0, 0.5);
  // Row 1 ends; row 2, on its own disk, goes on at its own pace: 1000 transfers at 500 a second.
  estimate.RemoveRow(1);
  EXPECT_NEAR(*estimate.SecondsLeft(), 2.0, 0.5);
}

// Rows on one disk share it: the one with less to do ends first, and the other then has the disk
// to itself.
TEST(TimeLeft, ARowSpeedsUpOnceTheRowsOnItsDiskEnd) {
  run::TimeLeftEstimate estimate;
  estimate.AddRow(1, {2000, false, 65536, "sda"});  // 1000 transfers per phase
  estimate.AddRow(2, {8000, false, 65536, "sda"});  // 4000
  for (std::int64_t ms = 0; ms <= 4000; ms += kLookMs) {
    // Both reading, 100 per second each: 200 alone.
    estimate.Observe(1, ms, WorkerPhase::Read, 1000 + ms / 10);
    estimate.Observe(2, ms, WorkerPhase::Read, 4000 + ms / 10);
  }
  // Row 1: 600 transfers left, side by side at 100 a second: 6 s. Row 2 meanwhile makes 600 of
  // its 3600, and the last 3000 alone at 200 a second: 15 s more.
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), 21.0, 0.5);
}

// Looks four times a second at a row that makes `perSecond` transfers a second from `done` on, in
// one phase, for `ms` milliseconds from `fromMs`; returns the transfers done at the end.
std::int64_t RunPhase(run::TimeLeftEstimate& estimate, std::int64_t fromMs, std::int64_t ms,
                 WorkerPhase phase, std::int64_t done, std::int64_t perSecond) {
  for (std::int64_t t = 0; t <= ms; t += kLookMs) {
    estimate.Observe(1, fromMs + t, phase, done + t * perSecond / 1000);
  }
  return done + ms * perSecond / 1000;
}

// A row that has ended leaves what it measured to its disk: a later row's read, not yet measured,
// is priced by how reads compared with writes there.
TEST(TimeLeft, AnEndedRowsMeasuresPriceTheNextRowsPhases) {
  run::TimeLeftEstimate estimate;
  estimate.AddRow(1, {2000, false, 65536, "sda"});  // 1000 transfers per phase
  std::int64_t done = RunPhase(estimate, 0, 10000, WorkerPhase::Write, 0, 100);
  done = RunPhase(estimate, 10250, 1000, WorkerPhase::Read, done, 1000);
  estimate.RemoveRow(1);

  estimate.AddRow(1, {2000, false, 65536, "sda"});
  RunPhase(estimate, 20000, 2000, WorkerPhase::Write, 0, 100);
  // 800 writes left at 100 a second, then 1000 reads at 1000 a second.
  const std::optional<run::TimeLeftEstimate::Left> left = estimate.TimeLeft();
  ASSERT_TRUE(left.has_value());
  EXPECT_NEAR(left->seconds, 9.0, 0.5);
  EXPECT_TRUE(left->guessed);
}

// A write phase of half a second is never "measured", but once it is over what it cost stands
// for the random write that follows; the reads are known at 2000 a second.
TEST(TimeLeft, APhaseShorterThanASecondCountsOnceItIsOver) {
  run::TimeLeftEstimate estimate;
  ReadsKnownAt(estimate, "sda", 2000);
  estimate.AddRow(1, {4000, true, 65536, "sda"});
  const std::int64_t done = RunPhase(estimate, 0, 500, WorkerPhase::Write, 0, 2000);
  estimate.Observe(1, 750, WorkerPhase::RandomWrite, done);
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), 1.5, 0.1);
}

// Of 1000 writes only 400 moved their block, so the random write made 400 transfers and the read
// began at 1400, not 2000. 500 reads in, 500 reads are left at the read's 100 a second, and 1000
// random reads priced as the read: 5 s and 10 s.
TEST(TimeLeft, APhaseShortenedByFailedTransfersCountsFromWhereItBegan) {
  run::TimeLeftEstimate estimate;
  estimate.AddRow(1, {4000, true, 65536, "sda"});
  std::int64_t done = RunPhase(estimate, 0, 2000, WorkerPhase::Write, 0, 500);
  done = RunPhase(estimate, 2250, 2000, WorkerPhase::RandomWrite, done, 200);
  done = RunPhase(estimate, 4500, 5000, WorkerPhase::Read, done, 100);
  ASSERT_EQ(done, 1900);
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), 15.0, 1.0);
}

// The write phase ends between two looks, at 1000 of 2000 transfers: the look after sees the read
// 80 transfers in, which leaves 920 at the 480 a second the disk's reads are known to make.
TEST(TimeLeft, APhaseBeginsWhereItsPlaceFallsBetweenTwoLooks) {
  run::TimeLeftEstimate estimate;
  ReadsKnownAt(estimate, "sda", 480);
  estimate.AddRow(1, {2000, false, 65536, "sda"});
  const std::int64_t done = RunPhase(estimate, 0, 2000, WorkerPhase::Write, 0, 480);
  ASSERT_EQ(done, 960);
  estimate.Observe(1, 2250, WorkerPhase::Read, 1080);
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), 920.0 / 480.0, 0.04);
}

// The window may look twice in one millisecond (a refresh, then a worker's end): what the
// second look saw still counts, with the next look.
TEST(TimeLeft, TwoLooksInOneMillisecondLoseNoTransfers) {
  run::TimeLeftEstimate estimate;
  ReadsKnownAt(estimate, "sda", 100);
  estimate.AddRow(1, {20000, false, 65536, "sda"});
  for (std::int64_t ms = 0; ms <= 4000; ms += kLookMs) {
    estimate.Observe(1, ms, WorkerPhase::Write, ms / 10 - (ms > 0 ? 10 : 0));
    estimate.Observe(1, ms, WorkerPhase::Write, ms / 10);
  }
  // 100 a second: 9600 writes and 10000 reads left.
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), 196.0, 10.0);
}

// A row planned with fewer transfers than it has phases has nothing to make in some of them,
// and nothing to measure: it must not keep the run's time left unknown.
TEST(TimeLeft, PhasesWithNothingToDoNeedNoCost) {
  run::TimeLeftEstimate estimate;
  ReadsKnownAt(estimate, "sdb", 100);
  estimate.AddRow(1, {1, false, 65536, "sda"});
  estimate.AddRow(2, {2000, false, 65536, "sdb"});
  for (std::int64_t ms = 0; ms <= 2000; ms += kLookMs) {
    estimate.Observe(1, ms, WorkerPhase::Write, 0);
    estimate.Observe(2, ms, WorkerPhase::Write, ms / 10);
  }
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), 18.0, 0.5);
}

TEST(TimeLeft, UnknownWithoutRowsAndWhileARowStartsOrMakesNoTransfers) {
  run::TimeLeftEstimate estimate;
  EXPECT_FALSE(estimate.SecondsLeft().has_value());
  estimate.AddRow(1, {200, false, 65536, "sda"});
  estimate.Observe(1, 0, WorkerPhase::Starting, 0);
  EXPECT_FALSE(estimate.SecondsLeft().has_value());
  // A drive that hangs: the phase runs, but nothing moves.
  for (std::int64_t ms = 0; ms <= 5000; ms += kLookMs) {
    estimate.Observe(1, ms, WorkerPhase::Write, 0);
  }
  EXPECT_FALSE(estimate.SecondsLeft().has_value());
  // A row that has finished has nothing left.
  estimate.Observe(1, 6000, WorkerPhase::Finished, 200);
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_EQ(*estimate.SecondsLeft(), 0.0);
}

}  // namespace
