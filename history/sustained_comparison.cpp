/*
 * Compares two sustained-write records for the history's comparison view: whether they may be
 * compared at all, whether one is an earlier run of the other at the same settings, and the rows
 * of the side-by-side table. Each row pairs the two records' texts from wording with a percent
 * change, which is worked out from FigureValue's plain numbers rather than from the shown texts. A
 * figure either record lacks gets an empty change.
 */
#include "history/sustained_comparison.h"

#include "wording/decimal_text.h"
#include "wording/history_texts.h"
#include "wording/sustained_texts.h"

namespace history {
namespace {

using wording::SustainedFigure;

// A figure's value for its change: a size or a rate; none where the record has none.
std::optional<double> FigureValue(const run::SustainedLevels& levels, SustainedFigure figure) {
  // Worked out once, for FirstFall and AfterFallRate.
  const std::optional<std::int64_t> fall = levels.FirstFallBytes();
  switch (figure) {
    case SustainedFigure::Written:
      return static_cast<double>(levels.bytes);
    case SustainedFigure::FirstFall:
      return fall ? std::optional<double>(static_cast<double>(*fall)) : std::nullopt;
    // The first level's rate is the fast rate; no levels give none.
    case SustainedFigure::FastRate:
      return levels.levels.empty() ? std::nullopt
                                   : std::optional<double>(levels.levels.front().bytesPerSecond);
    case SustainedFigure::AfterFallRate:
      // The level that starts exactly at the first fall's byte offset; none when there is no fall
      // or no level starts there.
      for (const run::SustainedLevel& level : levels.levels) {
        if (fall && level.fromBytes == *fall) return level.bytesPerSecond;
      }
      return std::nullopt;
    case SustainedFigure::Average:
      return levels.averageBytesPerSecond;
    case SustainedFigure::Worst:
      return levels.worstWindow ? std::optional<double>(levels.worstWindow->bytesPerSecond)
                                : std::nullopt;
  }
  // Reached only for a value outside the switch's cases.
  return std::nullopt;
}

std::string Ended(const SustainedRecord& record, wording::Language language) {
  return wording::SustainedEndWord(record.outcome.error, record.Partial(), record.outcome.end,
                                   language);
}

}  // namespace

std::optional<std::string> SustainedComparisonRefusal(const SustainedRecord& a,
                                                      const SustainedRecord& b,
                                                      wording::Language language) {
  // Only the drive decides; different settings may still be compared.
  if (DriveKey(a) != DriveKey(b)) return wording::SustainedOtherDriveText(language);
  return std::nullopt;
}

bool IsEarlierSustainedWriteOf(const SustainedRecord& candidate, const SustainedRecord& record) {
  // A different id, a strictly earlier start, the same drive, block size and depth; two records
  // with equal starts are never earlier than each other.
  return candidate.id != record.id && candidate.startedUnixMs < record.startedUnixMs &&
         DriveKey(candidate) == DriveKey(record) &&
         candidate.settings.blockSize == record.settings.blockSize &&
         candidate.settings.depth == record.settings.depth;
}

std::vector<ComparisonRow> SustainedComparisonRows(const SustainedRecord& before,
                                                   const SustainedRecord& after,
                                                   char decimalSeparator,
                                                   wording::Language language) {
  const auto settings = [language](const SustainedRecord& r) {
    return wording::SustainedSettingsText(r.settings.blockSize, r.settings.depth, language);
  };
  // Three text rows without a change, then one row for each figure, in this fixed order.
  std::vector<ComparisonRow> rows = {
      {wording::DriveColumn(language), DriveName(before), DriveName(after), ""},
      {wording::SustainedSettingsName(language), settings(before), settings(after), ""},
      {wording::SustainedEndName(language), Ended(before, language), Ended(after, language), ""}};
  for (const SustainedFigure figure :
       {SustainedFigure::Written, SustainedFigure::FirstFall, SustainedFigure::FastRate,
        SustainedFigure::AfterFallRate, SustainedFigure::Average, SustainedFigure::Worst}) {
    const std::optional<double> was = FigureValue(before.levels, figure);
    const std::optional<double> is = FigureValue(after.levels, figure);
    std::string change;
    if (was && is) {
      // From a zero base, 0 to 0 counts as no change and 0 to anything else has no percent.
      // Otherwise 200 to 150 gives (150 − 200) / 200 × 100 = −25.
      change = wording::PercentChangeText(*was == 0
                                              ? (*is == 0 ? std::optional<double>(0) : std::nullopt)
                                              : std::optional<double>((*is - *was) / *was * 100),
                                          decimalSeparator);
    }
    rows.push_back({wording::SustainedFigureName(figure, language),
                    wording::SustainedFigureText(before.levels, figure, language),
                    wording::SustainedFigureText(after.levels, figure, language), change});
  }
  return rows;
}

}  // namespace history
