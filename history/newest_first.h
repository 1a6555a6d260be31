// A history file's records newest first, in memory that does not grow with the records' size:
// the file is read once for when each record started and where its line lies (a few bytes a
// record), then each record wanted is read again on its own, in the order shown. Time stays
// linear in the file's size (and the sort of those few bytes), so a history of a million records
// is listed and exported without holding them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "history/history_reader.h"

namespace history {

struct NewestFirstOptions {
  // Which records count (a host's, say); every one when empty. It sees each record whole.
  std::function<bool(const AnyRecord&)> keep;
  // Only the newest this many of them (of either kind); every one when none.
  std::optional<std::size_t> newest;
  // Whether a symbolic link is followed (a file the user named) or refused (the history file).
  bool followLinks = false;
};

// Tells `each` every record of the file at `path` that counts: the rows, newest first, then the
// deep-queue tests, newest first; records started in the same millisecond in the file's order.
// Returns what reading the file found (its notices, skipped lines, error); its records are
// `each`'s, which returns whether to go on (a reader of the output gone: no). A record whose line
// has changed between the two readings is passed over.
ReadOutcome ReadNewestFirst(const std::string& path, const NewestFirstOptions& options,
                            const std::function<bool(AnyRecord&&)>& each);

}  // namespace history
