// The speed series of a row: from simulated workers whose phases run at known rates, shown through
// the worker's own progress and looked at ten times a second as the sampler does.
#include "run/speed_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/worker_progress.h"

namespace {

using engine::WorkerPhase;
using run::PhaseSpeed;
using run::RowSpeedRecorder;
using run::SpeedPoint;
using run::ThinnedSteps;

constexpr double kMB = 1048576.0;
constexpr double kLook = 0.1;

// A row as its worker runs it: `count` transfers of `blockSize` bytes per phase, as planned.
struct RowShape {
  std::int32_t blockSize = 0;
  std::int32_t count = 0;
  bool random = false;
};

// A worker whose phases each move at one rate: before `startSeconds` it is starting, then each
// phase of its plan makes its transfers evenly over its length, and a pause of `gapSeconds`
// (closing and opening the file) lies at the start of each phase after the first, inside it.
struct SimulatedWorker {
  RowShape shape;
  std::vector<double> mbPerSecond;  // one per phase of the plan
  double startSeconds = 0.35;
  double gapSeconds = 0;
  // Stops (goes to Finished) at this time, if set.
  double stopSeconds = -1;
  // Transfers each phase makes; `count` each when empty. A random phase makes as many as its
  // sequential phase moved whole blocks: fewer than planned where transfers failed.
  std::vector<std::int64_t> made = {};

  std::int64_t Made(std::size_t phase) const { return made.empty() ? shape.count : made[phase]; }
  // Transfers made before the phase at `phase` of the plan.
  std::int64_t Before(std::size_t phase) const {
    std::int64_t before = 0;
    for (std::size_t i = 0; i < phase; ++i) before += Made(i);
    return before;
  }

  std::vector<WorkerPhase> Plan() const {
    const auto phases = engine::PhasesOf(shape.random);
    return {phases.begin(), phases.end()};
  }
  double TransferSeconds(std::size_t phase) const {
    return shape.blockSize / kMB / mbPerSecond[phase];
  }
  // The phase's own length, its pause included.
  double Length(std::size_t phase) const {
    return (phase > 0 ? gapSeconds : 0) + static_cast<double>(Made(phase)) * TransferSeconds(phase);
  }
  double PhaseStart(std::size_t phase) const {
    double at = startSeconds;
    for (std::size_t i = 0; i < phase; ++i) at += Length(i);
    return at;
  }
  double End() const { return PhaseStart(Plan().size()); }

  struct Shown {
    WorkerPhase phase;
    std::int64_t attempted;
  };
  Shown At(double seconds) const {
    const std::vector<WorkerPhase> plan = Plan();
    if (stopSeconds >= 0 && seconds >= stopSeconds) {
      Shown shown = At(stopSeconds - 1e-9);
      return {WorkerPhase::Finished, shown.attempted};
    }
    if (seconds < startSeconds) return {WorkerPhase::Starting, 0};
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const double from = PhaseStart(i);
      if (seconds >= from + Length(i)) continue;
      const double moving = std::max(0.0, seconds - from - (i > 0 ? gapSeconds : 0));
      const auto done = static_cast<std::int64_t>(moving / TransferSeconds(i));
      return {plan[i], Before(i) + std::min(done, Made(i))};
    }
    return {WorkerPhase::Finished, Before(plan.size())};
  }
};

// A simulated worker shown as the worker shows itself: it enters each phase and counts each
// transfer through a TransferTally on its WorkerProgress, and enters Finished on the progress
// itself, after its last phase or where it stopped.
class ShownWorker {
 public:
  explicit ShownWorker(const SimulatedWorker& worker)
      : worker_(worker),
        plan_(worker.Plan()),
        progress_(engine::PlannedTransfers(worker.shape.count, worker.shape.random)),
        tally_(progress_) {}

  // The worker's progress as it stands at `seconds`, no earlier than the last call's.
  const engine::WorkerProgress& At(double seconds) {
    const SimulatedWorker::Shown shown = worker_.At(seconds);
    for (;;) {
      if (stage_ > 0 && stage_ <= plan_.size()) {
        const std::int64_t upTo = std::min(shown.attempted, worker_.Before(stage_));
        for (; attempted_ < upTo; ++attempted_) tally_.Attempted();
      }
      if (Phase() == shown.phase || stage_ > plan_.size()) break;
      // The next phase once this one made all its transfers; else it stopped part way.
      const bool whole = stage_ == 0 || attempted_ == worker_.Before(stage_);
      stage_ = whole ? stage_ + 1 : plan_.size() + 1;
      if (stage_ > plan_.size()) {
        progress_.Enter(WorkerPhase::Finished);
      } else {
        tally_.Enter(plan_[stage_ - 1]);
      }
    }
    return progress_;
  }

 private:
  WorkerPhase Phase() const {
    if (stage_ == 0) return WorkerPhase::Starting;
    return stage_ > plan_.size() ? WorkerPhase::Finished : plan_[stage_ - 1];
  }

  const SimulatedWorker& worker_;
  const std::vector<WorkerPhase> plan_;
  engine::WorkerProgress progress_;
  engine::TransferTally tally_;
  std::size_t stage_ = 0;  // 0: starting; i: the plan's phase i - 1; past the plan: finished
  std::int64_t attempted_ = 0;
};

// Looks at the worker every kLook seconds from `firstLook` until it has finished.
RowSpeedRecorder Watch(const SimulatedWorker& worker, double firstLook = 0.03,
                       std::size_t maxPoints = run::kMaxSpeedPoints) {
  RowSpeedRecorder recorder(worker.shape.blockSize, maxPoints);
  ShownWorker shown(worker);
  const double end = worker.stopSeconds >= 0 ? worker.stopSeconds : worker.End();
  for (double t = firstLook;; t += kLook) {
    recorder.Observe(t, shown.At(t).Look());
    if (t > end) break;
  }
  return recorder;
}

double TotalMB(const std::vector<PhaseSpeed>& phases) {
  double total = 0;
  for (const PhaseSpeed& phase : phases) total += phase.Megabytes();
  return total;
}

struct RowCase {
  std::string name;
  RowShape shape;
  std::vector<double> mbPerSecond;
  double gapSeconds;
};

void PrintTo(const RowCase& row, std::ostream* out) { *out << row.name; }

class PhaseSeriesTest : public ::testing::TestWithParam<RowCase> {};

// Each phase's series averages to the phase's rate, give or take what a look can misplace at each
// of its ends, and begins where the phase began; every transfer is counted once.
TEST_P(PhaseSeriesTest, AveragesMatchThePhasesWithinTheLookPeriod) {
  const RowCase& row = GetParam();
  SimulatedWorker worker{row.shape, row.mbPerSecond};
  worker.gapSeconds = row.gapSeconds;
  const std::vector<PhaseSpeed> phases = Watch(worker).Phases();
  const std::vector<WorkerPhase> plan = worker.Plan();
  ASSERT_EQ(phases.size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(std::string(engine::PhaseKey(plan[i])));
    EXPECT_EQ(phases[i].phase, plan[i]);
    const double length = worker.Length(i);
    // The phase's own average: its bytes over its length, pause included, as the worker times it.
    const double expected = worker.shape.count * worker.shape.blockSize / kMB / length;
    EXPECT_NEAR(phases[i].AverageMBps(), expected, expected * 2 * kLook / length);
    EXPECT_NEAR(phases[i].startSeconds, worker.PhaseStart(i) - worker.PhaseStart(0), kLook);
    EXPECT_NEAR(phases[i].Seconds(), length, kLook);
    // No sliver of a span at either end, whose few transfers would show as a spike or a dip.
    double from = 0;
    for (const SpeedPoint& point : phases[i].points) {
      if (phases[i].Seconds() > kLook) {
        EXPECT_GE(point.seconds - from, kLook / 2 - 1e-9);
      }
      from = point.seconds;
    }
  }
  EXPECT_NEAR(TotalMB(phases),
              static_cast<double>(plan.size()) * row.shape.count * row.shape.blockSize / kMB, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PhaseSeriesTest,
    ::testing::Values(
        RowCase{"Sequential1MiB", {1 << 20, 512, false}, {120, 300}, 0},
        RowCase{"Random8KiB", {8192, 16384, true}, {40, 4, 90, 9}, 0},
        // A pause at each phase's start, in which the worker moves nothing.
        RowCase{"PausesBetweenPhases", {1 << 20, 256, true}, {100, 60, 200, 150}, 0.45},
        // Every phase a few looks long.
        RowCase{"ShortPhases", {1 << 20, 64, true}, {200, 150, 400, 300}, 0}),
    [](const auto& info) { return info.param.name; });

struct PaceCase {
  std::string name;
  RowShape shape;
  double mbPerSecond;
  double gapSeconds;
};

void PrintTo(const PaceCase& pace, std::ostream* out) { *out << pace.name; }

class SteadyPaceTest : public ::testing::TestWithParam<PaceCase> {};

// A look sees whole transfers only: at 5 MB/s with 1 MiB blocks, one look in two sees one. A steady
// drive still draws a flat line at its pace, however few transfers a look sees: every point of
// every phase within 5 % of it, but the phase's first (the time before its first transfer, its
// file being opened) and its last (cut by the phase's end), both while the row runs and after.
TEST_P(SteadyPaceTest, EveryPointIsThePace) {
  const PaceCase& pace = GetParam();
  SimulatedWorker worker{pace.shape, std::vector<double>(4, pace.mbPerSecond)};
  worker.gapSeconds = pace.gapSeconds;
  // Points [first, last) of the phase within 5 % of the pace.
  const auto arePace = [&](const PhaseSpeed& phase, std::size_t first, std::size_t last,
                           const char* when) {
    SCOPED_TRACE(std::string(engine::PhaseKey(phase.phase)) + when);
    std::size_t worst = first;
    double worstOff = 0;
    for (std::size_t i = first; i < last; ++i) {
      const double off = std::abs(phase.points[i].mbPerSecond - pace.mbPerSecond);
      if (off > worstOff) worst = i, worstOff = off;
    }
    EXPECT_LE(worstOff, 0.05 * pace.mbPerSecond)
        << "point " << worst << " of " << phase.points.size() << ", at "
        << phase.points[worst].seconds << " s: " << phase.points[worst].mbPerSecond << " MB/s";
  };
  RowSpeedRecorder recorder(pace.shape.blockSize);
  ShownWorker shown(worker);
  double nextCheck = worker.PhaseStart(0) + 10;
  for (double t = 0.03;; t += kLook) {
    recorder.Observe(t, shown.At(t).Look());
    if (t > worker.End()) break;
    if (t >= nextCheck) {
      // The phase under way as the chart shows it: its last point is the look just taken.
      const PhaseSpeed phase = recorder.Phases().back();
      arePace(phase, 1, phase.points.size(), ", during the run");
      nextCheck += 10;
    }
  }
  const std::vector<PhaseSpeed> phases = recorder.Phases();
  ASSERT_EQ(phases.size(), worker.Plan().size());
  for (const PhaseSpeed& phase : phases) arePace(phase, 1, phase.points.size() - 1, "");
  EXPECT_NEAR(TotalMB(phases),
              4.0 * pace.shape.count * pace.shape.blockSize / kMB, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Paces, SteadyPaceTest,
    ::testing::Values(
        // The saw of zeros seen on a throttled drive: half a transfer per look.
        PaceCase{"OneMiBAt5MBps", {1 << 20, 200, true}, 5, 0},
        PaceCase{"FourMiBAt3MBps", {4 << 20, 30, true}, 3, 0.3},
        // A transfer and a third per look, so looks see one or two.
        PaceCase{"OneMiBAt13MBps", {1 << 20, 300, true}, 13, 0.3},
        // One transfer every eight seconds.
        PaceCase{"EightMiBAt1MBps", {8 << 20, 12, true}, 1, 0},
        PaceCase{"SixtyFourKiBAt5MBps", {65536, 1600, true}, 5, 0.45},
        PaceCase{"OneMiBAt150MBps", {1 << 20, 2000, true}, 150, 0.45}),
    [](const auto& info) { return info.param.name; });

struct StallCase {
  std::string name;
  double mbPerSecond;  // with 1 MiB blocks
  double stallSeconds;
};

void PrintTo(const StallCase& stall, std::ostream* out) { *out << stall.name; }

class StallTest : public ::testing::TestWithParam<StallCase> {};

// A drive that stops moving for a while shows 0 for that while, during the run and after: a stop
// is told from a slow pace by the pace before it, so only its first moments (as long as a whole
// span takes at that pace) are drawn at the pace before.
TEST_P(StallTest, AStalledDriveShowsZero) {
  const StallCase& stall = GetParam();
  const double start = 0.35;
  const double stallFrom = start + 20;
  const double stallTo = stallFrom + stall.stallSeconds;
  const auto attempted = [&](double t) {
    const double moving = std::min(t, stallFrom) - start + std::max(0.0, t - stallTo);
    return static_cast<std::int64_t>(std::max(0.0, moving) * stall.mbPerSecond);
  };
  engine::WorkerProgress progress(1000000);
  engine::TransferTally tally(progress);
  std::int64_t made = 0;
  RowSpeedRecorder recorder(1 << 20);
  for (double t = 0.03; t < stallTo + 10; t += kLook) {
    if (t >= start && progress.Phase() == WorkerPhase::Starting) tally.Enter(WorkerPhase::Write);
    for (; made < attempted(t); ++made) tally.Attempted();
    recorder.Observe(t, progress.Look());
    if (t < stallTo && t + kLook >= stallTo) {
      EXPECT_EQ(recorder.Phases().back().points.back().mbPerSecond, 0)
          << "the chart does not show the drive stopped, " << t - stallFrom << " s into the stop";
    }
  }
  ASSERT_TRUE(recorder.FirstPhaseStart());
  const double origin = *recorder.FirstPhaseStart();
  const PhaseSpeed write = recorder.Phases().front();
  // A look sees transfers end: the stop shows from the look that saw the last one before it to the
  // look before the one that saw the first after it.
  const double transferSeconds = 1 / stall.mbPerSecond;
  double zero = 0;
  double from = 0;
  for (const SpeedPoint& point : write.points) {
    if (point.mbPerSecond == 0) {
      EXPECT_GE(from, stallFrom - origin - transferSeconds - kLook) << "a zero before the stop";
      EXPECT_LE(point.seconds, stallTo - origin + transferSeconds + kLook) << "a zero after it";
      zero += point.seconds - from;
    }
    from = point.seconds;
  }
  const double firstMoments = run::kWholeTransfers / stall.mbPerSecond;
  EXPECT_GE(zero, stall.stallSeconds - firstMoments - 2 * kLook);
}

INSTANTIATE_TEST_SUITE_P(Stalls, StallTest,
                         ::testing::Values(StallCase{"Fast", 200, 1}, StallCase{"Slow", 5, 12}),
                         [](const auto& info) { return info.param.name; });

// A row whose phases all fall between two looks still gets every phase, each with its share.
TEST(RowSpeedRecorderTest, PhasesBetweenTwoLooksEachGetTheirShare) {
  SimulatedWorker worker{{8192, 128, true}, {100, 100, 100, 100}};
  worker.startSeconds = 0.32;
  const std::vector<PhaseSpeed> phases = Watch(worker).Phases();
  ASSERT_EQ(phases.size(), 4u);
  for (const PhaseSpeed& phase : phases) {
    EXPECT_NEAR(phase.Megabytes(), 128 * 8192 / kMB, 1e-9);
    EXPECT_GT(phase.Seconds(), 0);
  }
  for (std::size_t i = 1; i < phases.size(); ++i) {
    EXPECT_GE(phases[i].startSeconds, phases[i - 1].startSeconds + phases[i - 1].Seconds() - 1e-9);
  }
}

struct ShortPhaseCase {
  std::string name;
  RowShape shape;
  std::vector<double> mbPerSecond;
  double startSeconds;
  double stopSeconds;  // -1: runs to its end
  std::vector<std::int64_t> made = {200, 120, 200, 90};
};

void PrintTo(const ShortPhaseCase& row, std::ostream* out) { *out << row.name; }

class ShortPhasesTest : public ::testing::TestWithParam<ShortPhaseCase> {};

// Each phase holds exactly the transfers it made, wherever the looks fall. Unless a row says
// otherwise, writes that failed (200 attempted, 120 whole) leave the random write 120 transfers of
// the 200 planned, and reads of blocks never written leave the random read 90: the plan does not
// tell where the phases split.
TEST_P(ShortPhasesTest, EachPhaseHoldsExactlyTheTransfersItMade) {
  const ShortPhaseCase& row = GetParam();
  SimulatedWorker worker{row.shape, row.mbPerSecond, row.startSeconds};
  worker.made = row.made;
  worker.stopSeconds = row.stopSeconds;
  const std::vector<PhaseSpeed> phases = Watch(worker).Phases();
  const std::vector<WorkerPhase> plan = worker.Plan();
  const std::int64_t total = worker.At(worker.End() + 1).attempted;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::int64_t made = std::clamp(total - worker.Before(i), std::int64_t{0}, worker.Made(i));
    if (made == 0) continue;
    SCOPED_TRACE(std::string(engine::PhaseKey(plan[i])));
    ASSERT_LT(shown, phases.size());
    EXPECT_EQ(phases[shown].phase, plan[i]);
    EXPECT_NEAR(phases[shown].Megabytes(), made * row.shape.blockSize / kMB, 1e-9);
    ++shown;
  }
  EXPECT_EQ(phases.size(), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShortPhasesTest,
    ::testing::Values(
        // Each phase a second or more: every boundary falls between two looks inside the run.
        ShortPhaseCase{"LooksInEachPhase", {1 << 20, 200, true}, {100, 60, 200, 150}, 0.35, -1},
        // Every phase falls between the same two looks.
        ShortPhaseCase{"AllBetweenTwoLooks", {8192, 200, true}, {100, 100, 100, 100}, 0.335, -1},
        // Stopped in the read, after the short random write.
        ShortPhaseCase{"StoppedInTheRead", {1 << 20, 200, true}, {100, 60, 200, 150}, 0.35, 4.5},
        // A random read wholly between two looks right after a slow read, of which a look sees
        // one transfer or two: the read's pace, from so few, puts its end past the next look, and
        // the random read still needs time of its own to show its transfers in.
        ShortPhaseCase{"ShortAfterSlow", {1 << 20, 200, true}, {100, 60, 14, 1200}, 0.35, -1},
        ShortPhaseCase{"ShortAfterSlowAsPlanned", {1 << 20, 50, true}, {100, 60, 14, 1200}, 0.35,
                       -1, {50, 50, 50, 50}}),
    [](const auto& info) { return info.param.name; });

// A phase that one look sees under way and the next sees ended keeps its transfers, with time of
// its own, though the pace of the phase before it (one transfer a look, from so few) puts that
// phase's end past the look: the random write's three transfers all fall before the look that
// sees it.
TEST(RowSpeedRecorderTest, APhaseSeenOnceAfterASlowOneKeepsItsTransfers) {
  engine::WorkerProgress progress(8);
  engine::TransferTally tally(progress);
  const auto transfers = [&](int n) {
    for (int i = 0; i < n; ++i) tally.Attempted();
  };
  RowSpeedRecorder recorder(1 << 20);
  recorder.Observe(0.0, progress.Look());
  tally.Enter(WorkerPhase::Write);
  transfers(1);
  recorder.Observe(0.1, progress.Look());
  transfers(1);
  recorder.Observe(0.2, progress.Look());
  transfers(2);
  tally.Enter(WorkerPhase::RandomWrite);
  transfers(3);
  recorder.Observe(0.3, progress.Look());
  progress.Enter(WorkerPhase::Finished);
  recorder.Observe(0.4, progress.Look());
  const std::vector<PhaseSpeed> phases = recorder.Phases();
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_NEAR(phases[0].Megabytes(), 4, 1e-9);
  EXPECT_NEAR(phases[1].Megabytes(), 3, 1e-9);
  EXPECT_GT(phases[1].Seconds(), 0);
}

// A stopped row's series ends at the stop, in the phase it was in.
TEST(RowSpeedRecorderTest, AStoppedRowEndsInThePhaseItWasIn) {
  SimulatedWorker worker{{1 << 20, 1024, true}, {100, 50, 200, 80}};
  worker.stopSeconds = worker.PhaseStart(1) + 3.04;
  const std::vector<PhaseSpeed> phases = Watch(worker).Phases();
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_EQ(phases[1].phase, WorkerPhase::RandomWrite);
  EXPECT_NEAR(phases[1].Seconds(), 3.04, kLook);
  EXPECT_NEAR(TotalMB(phases), worker.At(worker.stopSeconds).attempted, 1e-6);
}

// Looks that seem to go back (an earlier phase, fewer transfers, the same time) change nothing.
// A worker never shows them: these looks are made by hand.
TEST(RowSpeedRecorderTest, LooksThatGoBackAreTakenAsTheLastOne) {
  const auto seen = [](WorkerPhase phase, std::int64_t attempted) {
    engine::ProgressLook look;
    look.phase = phase;
    look.attempted = attempted;
    if (phase == WorkerPhase::Write) look.from[static_cast<std::size_t>(phase)] = 0;
    return look;
  };
  RowSpeedRecorder recorder(1 << 20);
  recorder.Observe(0.0, seen(WorkerPhase::Starting, 0));
  recorder.Observe(0.1, seen(WorkerPhase::Write, 10));
  recorder.Observe(0.2, seen(WorkerPhase::Write, 20));
  recorder.Observe(0.2, seen(WorkerPhase::Write, 90));     // no time has passed
  recorder.Observe(0.3, seen(WorkerPhase::Starting, 15));  // behind in both
  recorder.Observe(0.4, seen(WorkerPhase::Write, 40));
  const std::vector<PhaseSpeed> phases = recorder.Phases();
  ASSERT_EQ(phases.size(), 1u);
  EXPECT_NEAR(phases[0].Megabytes(), 40, 1e-9);
  for (const SpeedPoint& point : phases[0].points) EXPECT_GE(point.mbPerSecond, 0);
}

// A 64 GiB phase keeps fewer than kMaxSpeedPoints points, spaced evenly, with every byte.
TEST(RowSpeedRecorderTest, ALongPhaseIsThinnedEvenly) {
  SimulatedWorker worker{{1 << 20, 65536, false}, {180, 2000}};
  const std::vector<PhaseSpeed> phases = Watch(worker).Phases();
  ASSERT_EQ(phases.size(), 2u);
  const PhaseSpeed& write = phases[0];
  EXPECT_LT(write.points.size(), run::kMaxSpeedPoints);
  EXPECT_GT(write.points.size(), run::kMaxSpeedPoints / 4);
  EXPECT_NEAR(write.Megabytes(), 65536, 1e-6);
  // Inner spans (not the first or the last, which a phase boundary may cut) are equally long.
  std::vector<double> widths;
  for (std::size_t i = 1; i + 1 < write.points.size(); ++i) {
    widths.push_back(write.points[i].seconds - write.points[i - 1].seconds);
  }
  const auto [shortest, longest] = std::minmax_element(widths.begin(), widths.end());
  EXPECT_NEAR(*longest / *shortest, 1.0, 1e-6);
  for (const SpeedPoint& point : write.points) EXPECT_NEAR(point.mbPerSecond, 180, 180 * 0.1);
}

struct ThinCase {
  std::string name;
  std::size_t maxPoints;
  int adds;
};

class ThinnedStepsTest : public ::testing::TestWithParam<ThinCase> {};

// However many spans come, fewer than maxPoints stay, the total stays, and the times only grow.
TEST_P(ThinnedStepsTest, KeepsFewerThanTheLimitAndEveryAmount) {
  const ThinCase& thin = GetParam();
  ThinnedSteps steps(thin.maxPoints);
  double total = 0;
  for (int i = 1; i <= thin.adds; ++i) {
    const double amount = (i % 7) + 0.5;
    steps.Add(i * 0.1, amount);
    total += amount;
  }
  const std::vector<SpeedPoint> points = steps.Points();
  EXPECT_LT(points.size(), thin.maxPoints + 1);
  double area = 0;
  double from = 0;
  for (const SpeedPoint& point : points) {
    ASSERT_GT(point.seconds, from);
    area += point.mbPerSecond * (point.seconds - from);
    from = point.seconds;
  }
  EXPECT_NEAR(area, total, 1e-9 * total);
  EXPECT_NEAR(from, thin.adds * 0.1, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Counts, ThinnedStepsTest,
                         ::testing::Values(ThinCase{"Few", 10, 5}, ThinCase{"AtTheLimit", 10, 10},
                                           ThinCase{"Odd", 9, 1000}, ThinCase{"Many", 2000, 100000}),
                         [](const auto& info) { return info.param.name; });

// An amount over no time joins the next span, or the last one when none follows.
TEST(ThinnedStepsTest, AnAmountWithoutTimeIsKept) {
  ThinnedSteps steps(100);
  steps.Add(1.0, 10);
  steps.Add(1.0, 5);
  steps.Add(2.0, 10);
  steps.Add(2.0, 4);
  const std::vector<SpeedPoint> points = steps.Points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[0].mbPerSecond, 10);
  EXPECT_DOUBLE_EQ(points[1].mbPerSecond, 19);
}

}  // namespace
