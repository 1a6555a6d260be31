/*
 * Checks how two runs in the history are compared. PercentChange and ChangeText turn two rates
 * into a signed percent and its wording. FindPrevious and LatestRuns pick the earlier run a new
 * one is compared against, and PhaseChanges, PreviousRunText and ComparisonNotes say what changed.
 * Each record comes from FullHistoryRecord, shifted in time by Later and altered in one field.
 * FindPrevious over a vector and LatestRuns fed by Add must agree in every case.
 */
#include "history/comparison.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/bench_result.h"
#include "history/sample_records.h"

namespace {

using history::HistoryRecord;
using testing_support::FullHistoryRecord;

// No percent comes out only when before is zero and after is not (0 to 12 gives the dash); 0 to 0
// counts as no change. Worked: 100 to 100.04 is +0.04 %, which ChangeText rounds to one decimal
// and, being zero, writes with ± instead of +.
TEST(Comparison, ChangeInPerCentWhenEitherSideIsZero) {
  struct Case {
    float before;
    float after;
    std::optional<double> percent;
    const char* text;
  };
  const Case cases[] = {
      {100.0f, 103.2f, 3.2, "+3.2 %"},
      {100.0f, 99.5f, -0.5, "-0.5 %"},
      {50.0f, 0.0f, -100.0, "-100.0 %"},
      {0.0f, 0.0f, 0.0, "±0.0 %"},
      {0.0f, 12.0f, std::nullopt, "—"},
      {100.0f, 100.04f, 0.04, "±0.0 %"},
  };
  for (const Case& c : cases) {
    const std::optional<double> percent = history::PercentChange(c.before, c.after);
    ASSERT_EQ(percent.has_value(), c.percent.has_value()) << c.before << " " << c.after;
    if (percent) {
      EXPECT_NEAR(*percent, *c.percent, 1e-3) << c.before << " " << c.after;
    }
    wording::PhaseChange change;
    // Both sides are marked as run, so the text depends on the percent alone; '.' is the decimal
    // separator.
    change.ranBefore = change.ranAfter = true;
    change.percent = percent;
    EXPECT_EQ(wording::ChangeText(change, '.'), c.text);
  }
}

// A drive seen again: another letter, another mount point, the same serial.
HistoryRecord Later(const HistoryRecord& earlier, std::int64_t afterMs) {
  // A fresh id lets the tests tell which record was returned; start and end move together by
  // afterMs.
  HistoryRecord later = earlier;
  later.id = history::NewRecordId();
  later.run.startedUnixMs += afterMs;
  later.run.endedUnixMs += afterMs;
  return later;
}

TEST(Comparison, ThePreviousRunIsTheLatestEarlierRunOfTheSameDiskAndSettings) {
  const HistoryRecord base = FullHistoryRecord();
  struct Case {
    const char* name;
    void (*change)(HistoryRecord&);
    bool found;
  };
  const Case cases[] = {
      {"same everything", [](HistoryRecord&) {}, true},
      {"letter and mount point moved, serial stayed",
       [](HistoryRecord& r) {
         // Letter, mount point, source device and host all change, while serial and settings stay
         // the same, and the runs must still pair.
         r.run.order.drive = r.run.drive->letter = 'g';
         r.run.drive->mountPoint = "/run/media/user/STICK";
         r.run.drive->source = "/dev/sdc1";
         r.provenance.host = "another-host";
       },
       true},
      {"another serial at the same mount point", [](HistoryRecord& r) { r.identity.serial = "9"; },
       false},
      {"another block size", [](HistoryRecord& r) { r.run.order.blockSize = 8192; }, false},
      {"another count", [](HistoryRecord& r) { r.run.order.count = 128; }, false},
      {"random access off", [](HistoryRecord& r) { r.run.order.random = false; }, false},
      {"no serial, the same file-system UUID",
       [](HistoryRecord& r) { r.run.drive->mountPoint = "/elsewhere"; }, true},
  };
  for (const Case& c : cases) {
    HistoryRecord earlier = base;
    HistoryRecord later = Later(base, 60000);
    c.change(later);
    // For this case only, both serials are emptied, so the pairing cannot rest on them; the mount
    // point differs too, yet a match is expected.
    if (std::string(c.name).rfind("no serial", 0) == 0) {
      earlier.identity.serial.clear();
      later.identity.serial.clear();
    }
    const std::vector<HistoryRecord> records = {earlier};
    const HistoryRecord* found = history::FindPrevious(later, records);
    EXPECT_EQ(found != nullptr, c.found) << c.name;
    history::LatestRuns latest;
    latest.Add(earlier);
    EXPECT_EQ(latest.PreviousOf(later) != nullptr, c.found) << c.name;
  }
}

TEST(Comparison, OfSeveralEarlierRunsTheLatestCountsAndNeverALaterOne) {
  const HistoryRecord first = FullHistoryRecord();
  const HistoryRecord second = Later(first, 1000);
  const HistoryRecord third = Later(first, 2000);
  // Offsets from first are +1000, +2000 and +1500. So second is the latest run before now, and
  // third must be passed over even though it comes last in the vector. first has nothing earlier,
  // so it has no previous run.
  const HistoryRecord now = Later(first, 1500);
  const std::vector<HistoryRecord> records = {second, first, third};
  const HistoryRecord* found = history::FindPrevious(now, records);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, second.id);
  EXPECT_EQ(history::FindPrevious(first, records), nullptr);
  // A record is never its own previous run.
  EXPECT_EQ(history::FindPrevious(second, {second}), nullptr);
}

// Every transfer of these phases failed, as when the work file could not be opened.
void MeasureNothingIn(HistoryRecord& record, std::initializer_list<engine::WorkerPhase> phases) {
  for (const engine::WorkerPhase phase : phases) {
    record.run.details.Of(phase).whole = 0;
    // RateField gives a pointer to this phase's rate member of result. Zeroing it along with the
    // details' whole count makes the phase one that measured nothing.
    record.run.result.*engine::RateField(phase) = 0;
  }
}

TEST(Comparison, ARunThatMeasuredNothingIsNeverThePreviousRun) {
  using engine::WorkerPhase;
  struct Case {
    const char* name;
    void (*change)(HistoryRecord&);
    bool isPrevious;  // else the run before it is
    const char* comparedWithNow;  // the next run's comparison with it
  };
  const Case cases[] = {
      {"the work file not opened",
       [](HistoryRecord& r) {
         r.run.details.opened = false;
         MeasureNothingIn(r, {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read,
                              WorkerPhase::RandomRead});
       },
       false, "前回比 書込 — ランダム書込 — 読込 — ランダム読込 —"},
      {"opened, every transfer failed",
       [](HistoryRecord& r) {
         MeasureNothingIn(r, {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read,
                              WorkerPhase::RandomRead});
       },
       false, "前回比 書込 — ランダム書込 — 読込 — ランダム読込 —"},
      {"the reads failed",
       [](HistoryRecord& r) { MeasureNothingIn(r, {WorkerPhase::Read, WorkerPhase::RandomRead}); },
       true, "前回比 書込 ±0.0 % ランダム書込 ±0.0 % 読込 — ランダム読込 —"},
      {"only the random read measured",
       [](HistoryRecord& r) {
         MeasureNothingIn(r, {WorkerPhase::Write, WorkerPhase::RandomWrite, WorkerPhase::Read});
       },
       true, "前回比 書込 — ランダム書込 — 読込 — ランダム読込 ±0.0 %"},
  };
  const HistoryRecord first = FullHistoryRecord();
  const HistoryRecord now = Later(first, 2000);
  for (const Case& c : cases) {
    HistoryRecord candidate = Later(first, 1000);
    c.change(candidate);
    // A candidate with any phase measured is the later run and wins. One that measured nothing
    // yields to first.
    const std::string expected = c.isPrevious ? candidate.id : first.id;
    const std::vector<HistoryRecord> records = {first, candidate};
    const HistoryRecord* found = history::FindPrevious(now, records);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->id, expected) << c.name;
    // Kept as the latest of its drive and settings, whichever came in first.
    for (const bool candidateFirst : {false, true}) {
      history::LatestRuns latest;
      latest.Add(candidateFirst ? candidate : first);
      latest.Add(candidateFirst ? first : candidate);
      found = latest.PreviousOf(now);
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->id, expected) << c.name;
    }
    // Alone, it is no previous run at all.
    EXPECT_EQ(history::FindPrevious(now, std::vector{candidate}) != nullptr, c.isPrevious)
        << c.name;
    // Compared all the same (two records chosen in the history window), a phase that measured
    // nothing has no change: never "-100 %".
    EXPECT_EQ(wording::PreviousRunText(history::PhaseChanges(candidate, now), '.'),
              c.comparedWithNow)
        << c.name;
    // Reversed, the unmeasured run is the after side. Plain arithmetic would show its zero rates
    // as -100 %, which must not appear.
    const std::string backwards = wording::PreviousRunText(history::PhaseChanges(now, candidate), '.');
    EXPECT_EQ(backwards.find("-100"), std::string::npos) << c.name << ": " << backwards;
  }
}

TEST(Comparison, NotesSayWhatDiffersAndEveryTrustNote) {
  HistoryRecord before = FullHistoryRecord();
  before.trust = {drives::TrustNote::Ram};
  HistoryRecord after = Later(before, 1000);
  after.trust = {drives::TrustNote::Ram, drives::TrustNote::Network};
  // Only the trust notes differ, and exactly two notes are expected.
  EXPECT_EQ(history::ComparisonNotes(before, after).size(), 2u);

  // Each further difference must be named in a note with both values, the before value first.
  after.provenance.kernel = "6.5.0";
  after.provenance.korvalo = "0.6.0.1";
  after.run.drive->fsType = "ext4";
  after.run.order.count = 128;
  after.identity.serial = "other";
  const std::vector<std::string> notes = history::ComparisonNotes(before, after);
  const auto says = [&](const std::string& part) {
    for (const std::string& note : notes) {
      if (note.find(part) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(says("別のドライブ"));
  EXPECT_TRUE(says("64 KB × 512 ランダム と 64 KB × 128 ランダム"));
  EXPECT_TRUE(says("exfat と ext4"));
  EXPECT_TRUE(says("6.1.0-18-amd64 と 6.5.0"));
  EXPECT_TRUE(says("0.5.0.28 と 0.6.0.1"));
  EXPECT_TRUE(says("RAM ドライブ"));
  EXPECT_TRUE(says("ネットワーク"));
}

TEST(Comparison, PreviousRunTextNamesThePhasesThatRanOnBothSides) {
  HistoryRecord before = FullHistoryRecord();
  HistoryRecord after = Later(before, 1000);
  // The write rate is 3.2 % higher. The read rate is zero while the read still counts as run, and
  // the random write did not run.
  after.run.result.WriteRate = before.run.result.WriteRate * 1.032f;
  after.run.result.ReadRate = 0;
  after.run.details.randomWrite.ran = false;
  const std::string text =
      wording::PreviousRunText(history::PhaseChanges(before, after), ',');
  // The zeroed read shows -100,0 % because its transfer counts were left intact, unlike
  // MeasureNothingIn. The random write is omitted since it did not run on both sides.
  EXPECT_EQ(text, "前回比 書込 +3,2 % 読込 -100,0 % ランダム読込 ±0,0 %");
}

}  // namespace
