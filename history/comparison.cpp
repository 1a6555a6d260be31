/*
 * Compares two history records and picks the earlier runs to compare with. PercentChange and
 * PhaseChanges feed the rate rows of ComparisonRows, and ComparisonNotes lists what differs beside
 * the figures, ending with AppendProvenanceNotes. LatestRuns is filled by Add and keeps, for each
 * DriveKey and settings string, the newest measured records. PreviousOf and EarlierOnDrivesOf then
 * answer from those records alone.
 */
#include "history/comparison.h"

#include <algorithm>
#include <set>

#include "wording/display_path.h"
#include "wording/drive_description.h"
#include "wording/number_text.h"

namespace history {

std::optional<double> PercentChange(float before, float after) {
  // With `before` at 0 no ratio exists: 0 to 0 is no change, but 0 to 5 has no per cent.
  if (before == 0) {
    if (after == 0) return 0.0;
    return std::nullopt;
  }
  // Computed in double: 200 to 150 gives (150 - 200) / 200 * 100 = -25.
  return (static_cast<double>(after) - static_cast<double>(before)) /
         static_cast<double>(before) * 100.0;
}

std::vector<wording::PhaseChange> PhaseChanges(const HistoryRecord& before,
                                               const HistoryRecord& after) {
  std::vector<wording::PhaseChange> changes;
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
    wording::PhaseChange change;
    change.phase = phase;
    change.ranBefore = before.Phase(phase).ran;
    change.ranAfter = after.Phase(phase).ran;
    change.before = before.Rate(phase);
    change.after = after.Rate(phase);
    // A phase whose every transfer failed has a rate of 0 that measured nothing: no change.
    if (before.Phase(phase).Measured() && after.Phase(phase).Measured()) {
      change.percent = PercentChange(change.before, change.after);
    }
    changes.push_back(change);
  }
  return changes;
}

std::vector<ComparisonRow> ComparisonRows(const HistoryRecord& before, const HistoryRecord& after,
                                          char decimalSeparator) {
  using wording::DisplayPath;
  // Empty when the record has no drive, unlike the "?" the notes use.
  const auto fs = [](const HistoryRecord& r) {
    return r.run.drive ? DisplayPath(r.run.drive->fsType) : std::string();
  };
  const auto settings = [](const HistoryRecord& r) {
    return wording::SettingsWithRandomText(r.run.order.blockSize, r.run.order.count,
                                           r.run.order.random);
  };
  // The first five rows compare text, not rates, so their change column stays empty.
  std::vector<ComparisonRow> rows = {
      {wording::DriveColumn(), DriveName(before), DriveName(after), ""},
      {wording::FileSystemColumn(), fs(before), fs(after), ""},
      {wording::SettingsRow(), settings(before), settings(after), ""},
      {wording::KernelRow(), DisplayPath(before.provenance.kernel),
       DisplayPath(after.provenance.kernel), ""},
      {"Korvalo", DisplayPath(before.provenance.korvalo), DisplayPath(after.provenance.korvalo),
       ""},
  };
  for (const wording::PhaseChange& change : PhaseChanges(before, after)) {
    const auto rate = [&](bool ran, float value) {
      // Only the decimal separator follows the caller, and the unit text is the same for every
      // language.
      return ran ? wording::NumberText(value, decimalSeparator) + " MB/秒" : std::string("—");
    };
    // A change is shown only where both sides ran the phase; otherwise it is "—".
    rows.push_back({wording::RateColumn(change.phase), rate(change.ranBefore, change.before),
                    rate(change.ranAfter, change.after),
                    change.ranBefore && change.ranAfter
                        ? wording::ChangeText(change, decimalSeparator)
                        : std::string("—")});
  }
  return rows;
}

std::vector<std::string> ComparisonNotes(const HistoryRecord& before, const HistoryRecord& after,
                                         wording::Language language) {
  using wording::DisplayPath;
  std::vector<std::string> notes;
  if (DriveKey(before) != DriveKey(after)) notes.push_back(wording::DrivesDifferText(language));
  // The settings text adds " random" only for a random order, so a sequential run shows no word
  // for its order.
  if (!SameSettings(before, after)) {
    const auto settings = [language](const HistoryRecord& r) {
      return wording::SettingsText(r.run.order.blockSize, r.run.order.count, language) +
             (r.run.order.random ? wording::Pick(language, " ランダム", " random") : "");
    };
    notes.push_back(wording::SettingsDifferText(settings(before), settings(after), language));
  }
  // Both records without a drive read "?", so they count as the same file system.
  const auto fsType = [](const HistoryRecord& r) {
    return r.run.drive ? DisplayPath(r.run.drive->fsType) : std::string("?");
  };
  if (fsType(before) != fsType(after)) {
    notes.push_back(wording::FileSystemsDifferText(fsType(before), fsType(after), language));
  }
  AppendProvenanceNotes(notes, before.provenance, before.trust, after.provenance, after.trust,
                        language);
  return notes;
}

void AppendProvenanceNotes(std::vector<std::string>& notes, const Provenance& before,
                           const std::vector<drives::TrustNote>& beforeTrust,
                           const Provenance& after,
                           const std::vector<drives::TrustNote>& afterTrust,
                           wording::Language language) {
  using wording::DisplayPath;
  // The raw strings are compared, and DisplayPath only shapes what is shown.
  if (before.kernel != after.kernel) {
    notes.push_back(wording::KernelsDifferText(DisplayPath(before.kernel),
                                               DisplayPath(after.kernel), language));
  }
  if (before.korvalo != after.korvalo) {
    notes.push_back(wording::VersionsDifferText(DisplayPath(before.korvalo),
                                                DisplayPath(after.korvalo), language));
  }
  // Every note of either side, each once.
  std::vector<drives::TrustNote> said;
  // Before's notes come first, so the notes keep the order in which they first appear, and a note
  // repeated within one side is also said once.
  for (const std::vector<drives::TrustNote>* trust : {&beforeTrust, &afterTrust}) {
    for (const drives::TrustNote note : *trust) {
      if (std::find(said.begin(), said.end(), note) != said.end()) continue;
      said.push_back(note);
      notes.push_back(wording::Pick(language, "※ ", "* ") +
                      wording::TrustNoteText(note, {}, language));
    }
  }
}

bool IsEarlierRunOf(const HistoryRecord& earlier, const HistoryRecord& record) {
  // Strictly earlier: a record with the same start time is never its previous run, and one that
  // measured nothing never is.
  return earlier.id != record.id && earlier.run.startedUnixMs < record.run.startedUnixMs &&
         earlier.run.details.MeasuredAny() && SameSettings(earlier, record) &&
         DriveKey(earlier) == DriveKey(record);
}

std::string LatestRuns::SettingsOf(const HistoryRecord& record) {
  // The settings key joins block size, count and order: 4096, 8, sequential gives "4096x8s".
  return std::to_string(record.run.order.blockSize) + 'x' +
         std::to_string(record.run.order.count) + (record.run.order.random ? "r" : "s");
}

void LatestRuns::Add(const HistoryRecord& record) {
  // Never a previous run, so it must not hide the one before it.
  if (!record.run.details.MeasuredAny()) return;
  // operator[] creates the drive's and the settings' entries on first use.
  std::vector<HistoryRecord>& kept = latest_[DriveKey(record)][SettingsOf(record)];
  // A record already kept under its id is not added twice.
  if (std::any_of(kept.begin(), kept.end(),
                  [&record](const HistoryRecord& each) { return each.id == record.id; })) {
    return;
  }
  // Newest first; of two that started together, the one added last.
  const auto place = std::find_if(kept.begin(), kept.end(), [&record](const HistoryRecord& each) {
    return each.run.startedUnixMs <= record.run.startedUnixMs;
  });
  kept.insert(place, record);
  // Past kKeptPerSettings the oldest, at the back, is dropped.
  if (kept.size() > kKeptPerSettings) kept.pop_back();
}

const HistoryRecord* LatestRuns::PreviousOf(const HistoryRecord& record) const {
  const auto drive = latest_.find(DriveKey(record));
  if (drive == latest_.end()) return nullptr;
  const auto kept = drive->second.find(SettingsOf(record));
  if (kept == drive->second.end()) return nullptr;
  // Kept newest first, so the first record that qualifies is the latest earlier run, and the
  // record itself is skipped by its id.
  for (const HistoryRecord& each : kept->second) {
    if (IsEarlierRunOf(each, record)) return &each;
  }
  return nullptr;
}

std::vector<std::vector<HistoryRecord>> LatestRuns::EarlierOnDrivesOf(
    const std::vector<HistoryRecord>& records) const {
  std::vector<std::vector<HistoryRecord>> earlier(records.size());
  std::set<std::string> answered;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string drive = DriveKey(records[i]);
    // Only the first row on each drive gets that drive's list; later rows on it stay empty.
    if (!answered.insert(drive).second) continue;
    const auto found = latest_.find(drive);
    if (found == latest_.end()) continue;
    // Before the first of the rows on it.
    std::int64_t startedMs = records[i].run.startedUnixMs;
    std::set<std::string> asked;
    for (const HistoryRecord& record : records) {
      if (DriveKey(record) != drive) continue;
      startedMs = std::min(startedMs, record.run.startedUnixMs);
      // The rows' own ids are excluded, even if they were added already.
      asked.insert(record.id);
    }
    std::vector<const HistoryRecord*> before;
    // Taken from every settings of the drive, not just those of the rows.
    for (const auto& [settings, kept] : found->second) {
      for (const HistoryRecord& each : kept) {
        if (each.run.startedUnixMs < startedMs && !asked.contains(each.id)) before.push_back(&each);
      }
    }
    // Newest first; std::sort is not stable, so records with equal start times may come in any
    // order.
    std::sort(before.begin(), before.end(), [](const HistoryRecord* a, const HistoryRecord* b) {
      return a->run.startedUnixMs > b->run.startedUnixMs;
    });
    if (before.size() > kEarlierPerDrive) before.resize(kEarlierPerDrive);
    // Copied out, since the pointers point into latest_.
    for (const HistoryRecord* each : before) earlier[i].push_back(*each);
  }
  return earlier;
}

}  // namespace history
