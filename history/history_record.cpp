/*
 * Builds and compares history records. MakeHistoryRecord copies a run into a record with a fresh
 * random id and its trust notes, while NewRecordId and IsRecordId make and check that 32-digit id.
 * IsoTime and ParseIsoTime turn Unix milliseconds into UTC text and back. DriveKey, SameSettings
 * and DriveName group and label records by drive.
 */
#include "history/history_record.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "wording/display_path.h"

namespace history {

std::string NewRecordId() {
  std::random_device source;
  std::string id;
  static constexpr char kHex[] = "0123456789abcdef";
  // Four 32-bit draws give 4 × 8 = 32 digits, each word written low nibble first: 0x12345678
  // yields "87654321".
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = source();
    for (int k = 0; k < 8; ++k) {
      id += kHex[word & 0xF];
      word >>= 4;
    }
  }
  return id;
}

bool IsRecordId(std::string_view id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool HistoryKeeps(const run::RunRecord& run) { return run.details.MeasuredAny(); }

HistoryRecord MakeHistoryRecord(const run::RunRecord& run, Provenance provenance,
                                drives::DriveIdentity identity,
                                std::optional<drives::DriveSpace> space,
                                const std::optional<std::string>& zfsVersion) {
  HistoryRecord record;
  record.id = NewRecordId();
  record.run = run;
  // Zeroed because the run's id names it only for this program's life.
  record.run.id = 0;
  record.provenance = std::move(provenance);
  record.identity = std::move(identity);
  record.space = space;
  if (run.drive) {
    record.trust = drives::TrustNotesOf(*run.drive, zfsVersion, run.details.cacheDropFallback);
  } else if (run.details.cacheDropFallback) {
    record.trust.push_back(drives::TrustNote::WriteThrough);
  }
  return record;
}

std::string IsoTime(std::int64_t unixMs) {
  using namespace std::chrono;
  const sys_time<milliseconds> moment{milliseconds(unixMs)};
  // floor, not truncation, keeps the time of day non-negative for moments before 1970; 0 gives
  // "1970-01-01T00:00:00.000Z".
  const sys_days day = floor<days>(moment);
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> time(moment - day);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return buffer;
}

std::optional<std::int64_t> ParseIsoTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.mmm]Z
  if (text.size() != 20 && text.size() != 24) return std::nullopt;
  const auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const std::optional<int> year = digits(0, 4), month = digits(5, 2), day = digits(8, 2),
                           hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text.back() != 'Z' || !year || !month || !day || !hour || !minute ||
      !second) {
    return std::nullopt;
  }
  int millis = 0;
  if (text.size() == 24) {
    const std::optional<int> fraction = digits(20, 3);
    if (text[19] != '.' || !fraction) return std::nullopt;
    millis = *fraction;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // date.ok() refuses days a month lacks, such as February 30, and second 60 is refused too.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const sys_days days_(date);
  // The days since 1970 in milliseconds plus the time of day: "1970-01-02T00:00:01.500Z" gives
  // 86400000 + 1000 + 500 = 86401500.
  return duration_cast<milliseconds>(days_.time_since_epoch()).count() +
         ((*hour * 60 + *minute) * 60 + *second) * std::int64_t{1000} + millis;
}

std::string DriveKey(const HistoryRecord& record) {
  constexpr char kSeparator = '\x1f';
  // A serial is keyed together with its model. The mount key joins host, file system type, device
  // and mount point, or the order's drive character when the run has no drive, with kSeparator
  // between each.
  if (!record.identity.serial.empty()) {
    return "serial:" + record.identity.model + kSeparator + record.identity.serial;
  }
  if (!record.identity.fsUuid.empty()) return "uuid:" + record.identity.fsUuid;
  const drives::Drive* drive = record.run.drive ? &*record.run.drive : nullptr;
  return "mount:" + record.provenance.host + kSeparator + (drive ? drive->fsType : "") +
         kSeparator + (drive ? drive->source : "") + kSeparator +
         (drive ? drive->mountPoint : std::string(1, record.run.order.drive));
}

bool SameSettings(const HistoryRecord& a, const HistoryRecord& b) {
  return a.run.order.blockSize == b.run.order.blockSize && a.run.order.count == b.run.order.count &&
         a.run.order.random == b.run.order.random;
}

std::string DriveName(const HistoryRecord& record) {
  if (!record.identity.model.empty()) return wording::DisplayPath(record.identity.model);
  if (record.run.drive) return wording::DisplayPath(record.run.drive->mountPoint);
  // With neither model nor drive, the order's drive character followed by a colon names it.
  return std::string(1, record.run.order.drive) + ':';
}

}  // namespace history
