// The time left of a run, from rows simulated at known rates and watched four times a second as
// the window does.
#include "ui/time_left.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using engine::WorkerPhase;

// A row whose phases each take `count` transfers at the given rates (transfers per second).
struct SimulatedRow {
  int number;
  std::int64_t count;
  bool random;
  std::vector<double> rates;  // one per phase the row runs, in order

  std::vector<WorkerPhase> Phases() const {
    if (random) {
      return {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read,
              WorkerPhase::RandomRead};
    }
    return {WorkerPhase::Write, WorkerPhase::Read};
  }
  std::int64_t Planned() const { return count * static_cast<std::int64_t>(Phases().size()); }
  double TotalSeconds() const {
    double total = 0;
    for (const double rate : rates) total += static_cast<double>(count) / rate;
    return total;
  }
  double FirstPhaseSeconds() const { return static_cast<double>(count) / rates[0]; }
  // Phase and transfers done after `seconds`.
  std::pair<WorkerPhase, std::int64_t> At(double seconds) const {
    const std::vector<WorkerPhase> phases = Phases();
    std::int64_t done = 0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
      const double length = static_cast<double>(count) / rates[i];
      if (seconds < length) {
        return {phases[i], done + static_cast<std::int64_t>(seconds * rates[i])};
      }
      seconds -= length;
      done += count;
    }
    return {WorkerPhase::Finished, done};
  }
};

struct Sample {
  double at;    // seconds since the start
  double truth;  // seconds until the slowest row ends
  std::optional<double> estimate;
};

std::vector<Sample> Watch(const std::vector<SimulatedRow>& rows) {
  ui::TimeLeftEstimate estimate;
  double end = 0;
  for (const SimulatedRow& row : rows) {
    estimate.AddRow(row.number, row.Planned(), row.random);
    end = std::max(end, row.TotalSeconds());
  }
  std::vector<Sample> samples;
  for (std::int64_t ms = 0; ms < static_cast<std::int64_t>(end * 1000); ms += 250) {
    const double at = static_cast<double>(ms) / 1000.0;
    for (const SimulatedRow& row : rows) {
      const auto [phase, done] = row.At(at);
      estimate.Observe(row.number, ms, phase, done);
    }
    samples.push_back({at, end - at, estimate.SecondsLeft()});
  }
  return samples;
}

// Rows that run side by side, and whose phases go at different speeds.
TEST(TimeLeft, WithinAQuarterOnceEveryRowHasFinishedItsFirstPhase) {
  const struct {
    const char* name;
    std::vector<SimulatedRow> rows;
  } cases[] = {
      {"one row, reads three times as fast as writes", {{1, 6000, false, {100, 300}}}},
      {"one row, reads slower than writes", {{1, 6000, false, {300, 100}}}},
      {"four rows of different sizes and speeds",
       {{1, 3000, false, {100, 150}},
        {2, 12000, false, {400, 500}},
        {3, 2000, false, {50, 80}},
        {4, 30000, false, {1000, 900}}}},
      {"a random row whose random phases go like each other",
       {{1, 4000, true, {400, 80, 500, 90}}, {2, 20000, false, {1000, 1200}}}},
  };
  for (const auto& c : cases) {
    double firstPhasesDone = 0;
    for (const SimulatedRow& row : c.rows) {
      firstPhasesDone = std::max(firstPhasesDone, row.FirstPhaseSeconds());
    }
    // The random row's own random rate is known a little later than its first phase's end.
    firstPhasesDone += 1.5;
    int checked = 0;
    for (const Sample& sample : Watch(c.rows)) {
      if (sample.at < firstPhasesDone || sample.truth < 2.0) continue;
      ASSERT_TRUE(sample.estimate.has_value()) << c.name << " at " << sample.at;
      EXPECT_LE(std::abs(*sample.estimate - sample.truth), 0.25 * sample.truth + 1.0)
          << c.name << " at " << sample.at << ": estimate " << *sample.estimate << ", truth "
          << sample.truth;
      ++checked;
    }
    EXPECT_GT(checked, 0) << c.name;
  }
}

TEST(TimeLeft, UnknownUntilEveryRowHasARateThenFalls) {
  const std::vector<SimulatedRow> rows = {{1, 2000, false, {200, 400}},
                                          {2, 3000, true, {600, 100, 700, 150}}};
  const std::vector<Sample> samples = Watch(rows);
  // Nothing can be said in the first second of a run.
  for (const Sample& sample : samples) {
    if (sample.at < 1.0) {
      EXPECT_FALSE(sample.estimate.has_value()) << sample.at;
    }
  }
  // Once known, the estimate falls from one second to the next, by about a second.
  std::optional<double> previous;
  for (std::size_t i = 0; i < samples.size(); i += 4) {
    if (!samples[i].estimate || samples[i].at < 20.0) continue;
    if (previous) {
      EXPECT_LT(*samples[i].estimate, *previous) << "at " << samples[i].at;
    }
    previous = samples[i].estimate;
  }
  ASSERT_TRUE(previous.has_value());
}

TEST(TimeLeft, RowsRunSideBySideSoTheSlowestDecides) {
  ui::TimeLeftEstimate estimate;
  estimate.AddRow(1, 2000, false);  // 1000 transfers per phase
  estimate.AddRow(2, 2000, false);
  for (std::int64_t ms = 0; ms <= 2000; ms += 250) {
    estimate.Observe(1, ms, WorkerPhase::Write, ms / 10);  // 100 per second: 20 s in all
    estimate.Observe(2, ms, WorkerPhase::Write, ms / 2);   // 500 per second: 4 s in all
  }
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  // Row 1 has 800 + 1000 transfers to go at 100 per second.
  EXPECT_NEAR(*estimate.SecondsLeft(), 18.0, 0.5);
  estimate.RemoveRow(1);
  // Row 2 is half way: 1000 transfers to go at 500 per second.
  EXPECT_NEAR(*estimate.SecondsLeft(), 2.0, 0.5);
}

// A row speeds up when the rows beside it end: the estimate follows its recent rate, not the
// average of its whole phase.
TEST(TimeLeft, FollowsARowThatSpeedsUp) {
  ui::TimeLeftEstimate estimate;
  estimate.AddRow(1, 2 * 10000, false);
  std::int64_t done = 0;
  std::int64_t ms = 0;
  for (; ms <= 10000; ms += 250) {  // 100 transfers a second beside other rows
    estimate.Observe(1, ms, WorkerPhase::Write, done);
    done += 25;
  }
  for (; ms <= 15000; ms += 250) {  // then 300 a second alone
    estimate.Observe(1, ms, WorkerPhase::Write, done);
    done += 75;
  }
  const double truth = static_cast<double>(2 * 10000 - done + 75) / 300.0;
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(), truth, 0.25 * truth);
}

TEST(TimeLeft, UnknownWithoutRowsAndWhileARowStartsOrMakesNoTransfers) {
  ui::TimeLeftEstimate estimate;
  EXPECT_FALSE(estimate.SecondsLeft().has_value());
  estimate.AddRow(1, 200, false);
  estimate.Observe(1, 0, WorkerPhase::Starting, 0);
  EXPECT_FALSE(estimate.SecondsLeft().has_value());
  // A drive that hangs: the phase runs, but nothing moves.
  for (std::int64_t ms = 0; ms <= 5000; ms += 250) estimate.Observe(1, ms, WorkerPhase::Write, 0);
  EXPECT_FALSE(estimate.SecondsLeft().has_value());
  // A row that has finished has nothing left.
  estimate.Observe(1, 6000, WorkerPhase::Finished, 200);
  ASSERT_TRUE(estimate.SecondsLeft().has_value());
  EXPECT_EQ(*estimate.SecondsLeft(), 0.0);
}

}  // namespace
