/*
 * Compares two deep-queue records direction by direction. LoopRates turns each loop's bytes and
 * nanoseconds into a rate, engine::SpreadOfLoops summarises those rates, and JudgeLoops sets the
 * two summaries against each other; QueueChanges does this for reads, then writes.
 * QueueComparisonRows and QueueComparisonLines both start from QueueChanges, one building table
 * rows and the other sentences followed by QueueComparisonNotes' differences between the records.
 * FindPreviousQueueRun chooses which earlier record a run is compared with.
 */
#include "history/queue_comparison.h"

#include "wording/display_path.h"
#include "wording/history_texts.h"

namespace history {
namespace {

// A direction counts as measured when its totals show at least one request, whatever the loops
// hold.
bool Measured(const engine::QueueTestResult& result, bool write) {
  return (write ? result.write : result.read).requests > 0;
}

}  // namespace

// One rate per loop, in the loops' order. A loop of zero nanoseconds gives 0 rather than a
// division by zero; 500,000,000 bytes in 250,000,000 ns gives 2e9 bytes per second.
std::vector<double> LoopRates(const engine::QueueTestResult& result, bool write) {
  std::vector<double> rates;
  for (const engine::QueueLoop& loop : result.loops) {
    const std::uint64_t bytes = (write ? loop.write : loop.read).bytes;
    rates.push_back(loop.nanoseconds > 0
                        ? static_cast<double>(bytes) * 1e9 / static_cast<double>(loop.nanoseconds)
                        : 0.0);
  }
  return rates;
}

wording::QueueJudgement JudgeLoops(const engine::LoopSpread& before, std::size_t beforeLoops,
                                   const engine::LoopSpread& after, std::size_t afterLoops) {
  using wording::QueueJudgement;
  // With a single loop on either side there is no spread to compare, so this is checked before any
  // range.
  if (beforeLoops < 2 || afterLoops < 2) return QueueJudgement::NoSpread;
  // Ranges that do not meet: before 100..120 and after 125..140 gives 125 > 120, beyond the
  // spread.
  if (after.min > before.max || after.max < before.min) return QueueJudgement::BeyondSpread;
  // The ranges meet here, so only the middle halves are compared: before quartiles 105..110
  // against after 112..118 is beyond the quartiles.
  if (after.lowerQuartile > before.upperQuartile || after.upperQuartile < before.lowerQuartile) {
    return QueueJudgement::BeyondQuartiles;
  }
  return QueueJudgement::WithinSpread;
}

std::vector<wording::QueueDirectionChange> QueueChanges(const QueueRecord& before,
                                                        const QueueRecord& after) {
  std::vector<wording::QueueDirectionChange> changes;
  for (const bool write : {false, true}) {
    // A direction is left out only when neither record measured it; one measured by a single
    // record still gets a change.
    if (!Measured(before.result, write) && !Measured(after.result, write)) continue;
    wording::QueueDirectionChange change;
    change.write = write;
    change.before = engine::SpreadOfLoops(LoopRates(before.result, write));
    change.after = engine::SpreadOfLoops(LoopRates(after.result, write));
    // The percent is relative to the earlier median: 200 then 150 gives -25. When the earlier
    // median is 0 and the later is not, percent is not set here.
    if (change.before.median > 0) {
      change.percent = (change.after.median - change.before.median) / change.before.median * 100;
    } else if (change.after.median == 0) {
      change.percent = 0.0;
    }
    change.judgement = JudgeLoops(change.before, before.result.loops.size(), change.after,
                                  after.result.loops.size());
    changes.push_back(change);
  }
  return changes;
}

std::vector<ComparisonRow> QueueComparisonRows(const QueueRecord& before, const QueueRecord& after,
                                               char decimalSeparator) {
  using wording::DisplayPath;
  // The fourth field is the judgement, empty for these descriptive rows; only the direction rows
  // carry one.
  std::vector<ComparisonRow> rows = {
      {wording::DriveColumn(), DriveName(before), DriveName(after), ""},
      {wording::FileSystemColumn(), DisplayPath(before.drive.fsType),
       DisplayPath(after.drive.fsType), ""},
      {wording::QueueTestColumn(), wording::QueueTestLabel(before.result.test),
       wording::QueueTestLabel(after.result.test), ""},
      {wording::QueueEngineColumn(), sys::IoQueueEngineName(before.result.engine),
       sys::IoQueueEngineName(after.result.engine), ""},
      {wording::KernelRow(), DisplayPath(before.provenance.kernel),
       DisplayPath(after.provenance.kernel), ""},
      {"Korvalo", DisplayPath(before.provenance.korvalo), DisplayPath(after.provenance.korvalo),
       ""},
  };
  for (const wording::QueueDirectionChange& change : QueueChanges(before, after)) {
    // The median rate followed by its loops' spread in full-width parentheses.
    const auto rate = [&](const engine::LoopSpread& spread) {
      return wording::QueueRateText(spread.median, decimalSeparator) + "（" +
             wording::QueueSpreadText(spread, decimalSeparator) + "）";
    };
    rows.push_back({wording::QueueDirectionName(change.write) + " (MB/s)", rate(change.before),
                    rate(change.after), wording::QueueJudgementText(change)});
  }
  return rows;
}

const QueueRecord* FindPreviousQueueRun(const QueueRecord& record,
                                        std::span<const QueueRecord* const> candidates) {
  const std::string driveKey = DriveKey(record);
  const QueueRecord* previous = nullptr;
  for (const QueueRecord* candidate : candidates) {
    // Skips the record itself (same id), anything started at or after it, another test and another
    // drive.
    if (candidate->id == record.id || candidate->startedUnixMs >= record.startedUnixMs ||
        !SameQueueTest(*candidate, record) || DriveKey(*candidate) != driveKey) {
      continue;
    }
    // The strict comparison keeps the first of several candidates that started in the same
    // millisecond.
    if (previous == nullptr || candidate->startedUnixMs > previous->startedUnixMs) {
      previous = candidate;
    }
  }
  return previous;
}

std::vector<std::string> QueueComparisonNotes(const QueueRecord& before, const QueueRecord& after,
                                              wording::Language language) {
  using wording::DisplayPath;
  std::vector<std::string> notes;
  // Each difference adds one note, in this fixed order; file systems are compared as they are
  // displayed.
  if (DriveKey(before) != DriveKey(after)) notes.push_back(wording::DrivesDifferText(language));
  if (!SameQueueTest(before, after)) {
    notes.push_back(wording::QueueTestsDifferText(
        wording::QueueTestLabel(before.result.test, language),
        wording::QueueTestLabel(after.result.test, language), language));
  }
  if (before.result.engine != after.result.engine) {
    notes.push_back(wording::QueueEnginesDifferText(
        sys::IoQueueEngineName(before.result.engine),
        sys::IoQueueEngineName(after.result.engine), language));
  }
  if (before.fileBytes != after.fileBytes) {
    notes.push_back(wording::QueueFileSizesDifferText(before.fileBytes, after.fileBytes, language));
  }
  if (before.loopNanoseconds != after.loopNanoseconds) {
    notes.push_back(
        wording::QueueLoopTimesDifferText(before.loopNanoseconds, after.loopNanoseconds, language));
  }
  if (DisplayPath(before.drive.fsType) != DisplayPath(after.drive.fsType)) {
    notes.push_back(wording::FileSystemsDifferText(DisplayPath(before.drive.fsType),
                                                   DisplayPath(after.drive.fsType), language));
  }
  // Provenance and trust notes for both records come last.
  AppendProvenanceNotes(notes, before.provenance, before.trust, after.provenance, after.trust,
                        language);
  return notes;
}

std::vector<std::string> QueueComparisonLines(const QueueRecord& before, const QueueRecord& after,
                                              char decimalSeparator,
                                              wording::Language language) {
  std::vector<std::string> lines;
  // The direction changes come before the notes, reads before writes as QueueChanges gives them.
  for (const wording::QueueDirectionChange& change : QueueChanges(before, after)) {
    lines.push_back(wording::QueueChangeText(change, decimalSeparator, language));
  }
  for (std::string& note : QueueComparisonNotes(before, after, language)) {
    lines.push_back(std::move(note));
  }
  return lines;
}

}  // namespace history
