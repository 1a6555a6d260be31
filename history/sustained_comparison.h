// Comparing two sustained writes of one drive: whether they can be, and their figures side by
// side (what was written, where the rate first fell, the rates before and after, the average and
// the slowest 1 %) with each change in per cent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/comparison.h"
#include "history/sustained_record_line.h"
#include "wording/language.h"

namespace history {

// Why two sustained writes cannot be compared (wording's text); none where they can: of the same
// drive (DriveKey).
std::optional<std::string> SustainedComparisonRefusal(
    const SustainedRecord& a, const SustainedRecord& b,
    wording::Language language = wording::Language::Japanese);

// The rows after the date: the settings, how each ended, then each figure and its change.
std::vector<ComparisonRow> SustainedComparisonRows(
    const SustainedRecord& before, const SustainedRecord& after, char decimalSeparator,
    wording::Language language = wording::Language::Japanese);

// Whether `candidate` is a write `record` is compared with when named alone: an earlier write of
// the same drive with the same requests.
bool IsEarlierSustainedWriteOf(const SustainedRecord& candidate, const SustainedRecord& record);

}  // namespace history
