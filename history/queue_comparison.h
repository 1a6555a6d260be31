// Comparing two runs of a deep-queue test: each direction's loops' median rate before and after,
// and whether the difference is larger than the loops vary, so that a change within the noise is
// not taken for a real one; and what differs between the two records beyond their figures.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "history/comparison.h"
#include "history/queue_record.h"
#include "wording/queue_record_texts.h"

namespace history {

// One direction's bytes per second in each loop, in order (write: false for reads).
std::vector<double> LoopRates(const engine::QueueTestResult& result, bool write);

// The judgement on two sets of loop rates: beyond the spread when the ranges (smallest to
// largest) do not meet, beyond the quartiles when only the middle halves do not, within the spread
// otherwise; no spread known when a side ran a single loop.
wording::QueueJudgement JudgeLoops(const engine::LoopSpread& before, std::size_t beforeLoops,
                                   const engine::LoopSpread& after, std::size_t afterLoops);

// The directions either record measured, reads first.
std::vector<wording::QueueDirectionChange> QueueChanges(const QueueRecord& before,
                                                        const QueueRecord& after);

// The rows every view of a test's comparison shows after the date: drive, file system, test,
// engine, kernel and Korvalo's version, then each measured direction's median rate (MB/s) with its
// loops' range, and the judgement.
std::vector<ComparisonRow> QueueComparisonRows(const QueueRecord& before, const QueueRecord& after,
                                               char decimalSeparator);

// The previous run of `record`'s test on the same drive (DriveKey): the latest of `candidates`
// started before it that ran the same test (SameQueueTest); nullptr when there is none.
const QueueRecord* FindPreviousQueueRun(const QueueRecord& record,
                                        std::span<const QueueRecord* const> candidates);

// What to say beside the figures (wording's texts, one a line): another test, drive, engine,
// file size, loop time, kernel or Korvalo's version, and every trust note either record carries.
std::vector<std::string> QueueComparisonNotes(const QueueRecord& before, const QueueRecord& after,
                                              wording::Language language = wording::Language::Japanese);

// The lines every view of a test's comparison says under its table: each direction's change and
// judgement (wording::QueueChangeText), then the notes.
std::vector<std::string> QueueComparisonLines(const QueueRecord& before, const QueueRecord& after,
                                              char decimalSeparator,
                                              wording::Language language = wording::Language::Japanese);

}  // namespace history
