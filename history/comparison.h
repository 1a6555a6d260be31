// Comparing runs: which earlier run a run is compared with, each phase's change in per cent, and
// what differs between the two records beyond their figures, so that a comparison is honest.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "history/history_record.h"
#include "wording/history_texts.h"

namespace history {

// (after - before) / before in per cent; 0 when both are 0; none when only `before` is 0.
std::optional<double> PercentChange(float before, float after);

// The four phases, in order: rates on both sides and the change, where both sides measured the
// phase.
std::vector<wording::PhaseChange> PhaseChanges(const HistoryRecord& before,
                                               const HistoryRecord& after);

// One line of a comparison's table: what is compared, its value on either side, and the change.
struct ComparisonRow {
  std::string item, before, after, change;
};
// The rows every view of a comparison shows after the date: drive, file system, settings, kernel
// and Korvalo's version, then each phase's rate ("—" where it did not run) and its change.
std::vector<ComparisonRow> ComparisonRows(const HistoryRecord& before, const HistoryRecord& after,
                                          char decimalSeparator);

// What to say beside the figures (wording's texts, one a line): settings, file system, kernel or
// Korvalo's version that differ, a different drive, and every trust note either record carries.
std::vector<std::string> ComparisonNotes(const HistoryRecord& before, const HistoryRecord& after,
                                         wording::Language language = wording::Language::Japanese);

// The notes every kind of record ends with, appended to `notes`: a kernel or Korvalo's version
// that differs, then every trust note of either side, each once.
void AppendProvenanceNotes(std::vector<std::string>& notes, const Provenance& before,
                           const std::vector<drives::TrustNote>& beforeTrust,
                           const Provenance& after,
                           const std::vector<drives::TrustNote>& afterTrust,
                           wording::Language language = wording::Language::Japanese);

// Is `earlier` a run of the same drive (DriveKey) with the same settings, started before
// `record`, that measured something (a row whose work file could not be opened is no run to
// compare with), and not the record itself?
bool IsEarlierRunOf(const HistoryRecord& earlier, const HistoryRecord& record);

// The previous run of the same drive with the same settings: the latest record among `records`
// for which IsEarlierRunOf holds; nullptr when there is none. `recordOf` gives an item's record,
// for a list whose items hold more than their record.
template <std::ranges::input_range Records = std::vector<HistoryRecord>,
          typename Projection = std::identity>
const HistoryRecord* FindPrevious(const HistoryRecord& record, const Records& records,
                                  Projection recordOf = {}) {
  const HistoryRecord* previous = nullptr;
  for (const auto& item : records) {
    const HistoryRecord& candidate = std::invoke(recordOf, item);
    if (!IsEarlierRunOf(candidate, record)) continue;
    if (previous == nullptr || candidate.run.startedUnixMs > previous->run.startedUnixMs) {
      previous = &candidate;
    }
  }
  return previous;
}

// The latest records of each drive and settings, for finding a new run's previous run, and what
// the history holds of a drive for the time left of the rows about to run on it, without keeping
// the whole history in memory.
class LatestRuns {
 public:
  // Kept of each drive and settings: as many as a run has rows, so that each of one run's
  // identical rows keeps its own record.
  static constexpr std::size_t kKeptPerSettings = 4;
  // Given of a drive for the time left: its latest records, of any settings.
  static constexpr std::size_t kEarlierPerDrive = 16;

  void Add(const HistoryRecord& record);
  // The previous run of `record` among the records added; nullptr when there is none.
  const HistoryRecord* PreviousOf(const HistoryRecord& record) const;
  // What the history holds of the drives of `records` (rows about to run), by the same index:
  // each drive's latest records of every settings that started before the first of `records`
  // on it (each of one earlier run's identical rows among them), newest first, at most
  // kEarlierPerDrive, given with the first of `records` on that drive (the others' are empty).
  std::vector<std::vector<HistoryRecord>> EarlierOnDrivesOf(
      const std::vector<HistoryRecord>& records) const;
  void Clear() { latest_.clear(); }

 private:
  static std::string SettingsOf(const HistoryRecord& record);
  // By DriveKey, then by settings: newest first.
  std::map<std::string, std::map<std::string, std::vector<HistoryRecord>>> latest_;
};

}  // namespace history
