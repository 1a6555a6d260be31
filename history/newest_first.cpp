#include "history/newest_first.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "system/line_log.h"

namespace history {
namespace {

// Where a record counted lies, and what orders it.
struct Placed {
  std::int64_t startedUnixMs = 0;
  LinePlace place;
  bool test = false;
};

// The records read again at a time: enough to read them side by side, few enough to hold.
constexpr std::size_t kReadAgainAtATime = 512;

std::int64_t StartedUnixMs(const AnyRecord& record) {
  return record.row ? record.row->run.startedUnixMs : record.queue->startedUnixMs;
}

}  // namespace

ReadOutcome ReadNewestFirst(const std::string& path, const NewestFirstOptions& options,
                            const std::function<bool(AnyRecord&&)>& each) {
  int error = 0;
  // One descriptor for both readings: a history rewritten meanwhile (a deletion renames a new
  // file over it) is still read as it was.
  const platform::UniqueFd fd =
      platform::OpenRegularFileForReading(path, options.followLinks, &error);
  if (!fd.valid()) {
    ReadOutcome outcome;
    outcome.error = error;
    return outcome;
  }
  std::vector<Placed> places;
  HistoryReader reader(kMaxHistoryBytes, {}, [&](PlacedRecord&& placed) {
    if (options.keep && !options.keep(placed.record)) return;
    places.push_back({StartedUnixMs(placed.record), {placed.offset, placed.length},
                      !placed.record.row.has_value()});
  });
  std::string buffer(std::size_t{1} << 20, '\0');
  for (;;) {
    const std::ptrdiff_t n = platform::ReadSome(fd.get(), buffer.data(), buffer.size(), &error);
    if (n < 0) {
      ReadOutcome outcome = reader.Finish();
      outcome.error = error;
      return outcome;
    }
    if (n == 0 || !reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      break;
    }
  }
  ReadOutcome outcome = reader.Finish();
  buffer.clear();
  buffer.shrink_to_fit();

  // Newest first, the file's order between equals: `places` is in the file's order.
  const auto newer = [](const Placed& a, const Placed& b) { return a.startedUnixMs > b.startedUnixMs; };
  if (options.newest && *options.newest < places.size()) {
    std::stable_sort(places.begin(), places.end(), newer);
    places.resize(*options.newest);
  }
  std::stable_sort(places.begin(), places.end(), [&](const Placed& a, const Placed& b) {
    if (a.test != b.test) return !a.test;
    return newer(a, b);
  });
  std::vector<LinePlace> batch;
  for (std::size_t first = 0; first < places.size(); first += kReadAgainAtATime) {
    batch.clear();
    for (std::size_t i = first; i < std::min(places.size(), first + kReadAgainAtATime); ++i) {
      batch.push_back(places[i].place);
    }
    std::vector<AnyRecord> records = ReadRecordsAt(fd.get(), batch, &error);
    if (records.empty()) {
      outcome.error = error;
      return outcome;
    }
    for (AnyRecord& record : records) {
      if ((record.row || record.queue) && !each(std::move(record))) return outcome;
    }
  }
  return outcome;
}

}  // namespace history
