#include "history/newest_first.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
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

std::int64_t StartedUnixMs(const AnyRecord& record) { return record.StartedUnixMs(); }

// Turns each record counted into bytes once, as the first reading goes, into a scratch file: a
// part at a time, from a buffer.
class Rendering {
 public:
  Rendering(sys::UniqueFd scratch, std::function<std::string(const AnyRecord&)> render)
      : scratch_(std::move(scratch)), render_(std::move(render)) {}

  // Where the record's bytes lie in the scratch file; none once writing it has failed.
  std::optional<LinePlace> Add(const AnyRecord& record) {
    if (failed_) return std::nullopt;
    const std::string bytes = render_(record);
    const LinePlace place{written_ + static_cast<std::int64_t>(buffer_.size()),
                          static_cast<std::int64_t>(bytes.size())};
    buffer_ += bytes;
    if (buffer_.size() >= kFlushBytes) Flush();
    return failed_ ? std::nullopt : std::optional(place);
  }
  // Everything in the file; false where writing it failed.
  bool Flush() {
    int error = 0;
    if (!failed_ && !sys::WriteAllBytes(scratch_.get(), buffer_, &error)) failed_ = true;
    written_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
    return !failed_;
  }
  int Descriptor() const { return scratch_.get(); }

 private:
  static constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
  sys::UniqueFd scratch_;
  std::function<std::string(const AnyRecord&)> render_;
  std::string buffer_;
  std::int64_t written_ = 0;
  bool failed_ = false;
};

// The first reading: where each record counted lies (in the file, or in the rendering's scratch
// file) and when it started.
struct FirstReading {
  ReadOutcome outcome;
  std::vector<Placed> places;
};

FirstReading ReadPlaces(int fd, const NewestFirstOptions& options, Rendering* rendering) {
  FirstReading reading;
  HistoryReader reader(kMaxHistoryBytes, {}, [&](PlacedRecord&& placed) {
    if (options.keep && !options.keep(placed.record)) return;
    LinePlace place{placed.offset, placed.length};
    if (rendering != nullptr) place = rendering->Add(placed.record).value_or(LinePlace{});
    reading.places.push_back(
        {StartedUnixMs(placed.record), place, !placed.record.row.has_value()});
  });
  std::string buffer(std::size_t{1} << 20, '\0');
  int error = 0;
  for (;;) {
    const std::ptrdiff_t n = sys::ReadSome(fd, buffer.data(), buffer.size(), &error);
    if (n < 0) {
      reading.outcome = reader.Finish();
      reading.outcome.error = error;
      return reading;
    }
    if (n == 0 || !reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      break;
    }
  }
  reading.outcome = reader.Finish();
  return reading;
}

// Newest first, the rows before the tests, the file's order between equals (`places` is in the
// file's order); only the newest `newest` of all kinds where given.
void Order(std::vector<Placed>& places, const std::optional<std::size_t>& newest) {
  const auto newer = [](const Placed& a, const Placed& b) {
    return a.startedUnixMs > b.startedUnixMs;
  };
  if (newest && *newest < places.size()) {
    std::stable_sort(places.begin(), places.end(), newer);
    places.resize(*newest);
  }
  std::stable_sort(places.begin(), places.end(), [&](const Placed& a, const Placed& b) {
    if (a.test != b.test) return !a.test;
    return newer(a, b);
  });
}

sys::UniqueFd OpenHistory(const std::string& path, bool followLinks, ReadOutcome& outcome) {
  int error = 0;
  sys::UniqueFd fd = sys::OpenRegularFileForReading(path, followLinks, &error);
  if (!fd.valid()) outcome.error = error;
  return fd;
}

}  // namespace

ReadOutcome ReadNewestFirst(const std::string& path, const NewestFirstOptions& options,
                            const std::function<bool(AnyRecord&&)>& each) {
  // One descriptor for both readings: a history rewritten meanwhile (a deletion renames a new
  // file over it) is still read as it was.
  ReadOutcome failed;
  const sys::UniqueFd fd = OpenHistory(path, options.followLinks, failed);
  if (!fd.valid()) return failed;
  FirstReading reading = ReadPlaces(fd.get(), options, nullptr);
  Order(reading.places, options.newest);
  ReadOutcome& outcome = reading.outcome;
  int error = 0;
  std::vector<LinePlace> batch;
  for (std::size_t first = 0; first < reading.places.size(); first += kReadAgainAtATime) {
    batch.clear();
    for (std::size_t i = first; i < std::min(reading.places.size(), first + kReadAgainAtATime); ++i) {
      batch.push_back(reading.places[i].place);
    }
    std::vector<AnyRecord> records = ReadRecordsAt(fd.get(), batch, &error);
    if (records.empty()) {
      outcome.error = error;
      return outcome;
    }
    for (AnyRecord& record : records) {
      if ((record.row || record.queue || record.sustained) && !each(std::move(record))) {
        return outcome;
      }
    }
  }
  return outcome;
}

ReadOutcome RenderNewestFirst(const std::string& path, const NewestFirstOptions& options,
                              const std::function<std::string(const AnyRecord&)>& render,
                              const std::function<bool(std::string_view, bool test)>& each) {
  const auto readAgain = [&] {
    return ReadNewestFirst(path, options, [&](AnyRecord&& record) {
      return each(render(record), !record.row.has_value());
    });
  };
  int error = 0;
  sys::UniqueFd scratch =
      sys::OpenScratchFile(std::filesystem::path(path).parent_path().string(), &error);
  if (!scratch.valid()) return readAgain();
  ReadOutcome failed;
  const sys::UniqueFd fd = OpenHistory(path, options.followLinks, failed);
  if (!fd.valid()) return failed;
  Rendering rendering(std::move(scratch), render);
  FirstReading reading = ReadPlaces(fd.get(), options, &rendering);
  // A scratch file that filled its drive: the records are read again instead.
  if (!rendering.Flush()) return readAgain();
  Order(reading.places, options.newest);
  std::string bytes;
  for (const Placed& placed : reading.places) {
    bytes.resize(static_cast<std::size_t>(placed.place.length));
    for (std::size_t got = 0; got < bytes.size();) {
      const std::ptrdiff_t n = sys::ReadSomeAt(
          rendering.Descriptor(), bytes.data() + got, bytes.size() - got,
          placed.place.offset + static_cast<std::int64_t>(got), &error);
      if (n <= 0) {
        reading.outcome.error = n < 0 ? error : EIO;
        return reading.outcome;
      }
      got += static_cast<std::size_t>(n);
    }
    if (!each(bytes, placed.test)) break;
  }
  return reading.outcome;
}

}  // namespace history
