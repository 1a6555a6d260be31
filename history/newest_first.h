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
#include <string_view>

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

// The same, each record counted turned into bytes by `render` once, as the file is first read,
// and kept in an unnamed scratch file beside it (gone however the program ends), then told to
// `each` in that order, with whether they are a deep-queue test's: a long history is read once.
// Where the file system makes no such file or it fills the drive, the records are read again
// instead, and rendered then.
ReadOutcome RenderNewestFirst(const std::string& path, const NewestFirstOptions& options,
                              const std::function<std::string(const AnyRecord&)>& render,
                              const std::function<bool(std::string_view, bool test)>& each);

}  // namespace history
