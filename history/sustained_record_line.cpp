/*
 * Writes a sustained write's record as one JSON line and reads such a line back, checking every
 * field. SustainedRecordLine writes the header, drive, settings and limit, then hands the series
 * to WriteSeries, once for the main write and again for a recovery that wrote something.
 * ReadSustainedObject reads in the same order and passes one FieldReader down through ReadLimit,
 * ReadEnd, ReadSeries and ReadRecovery. The first failure is recorded on the reader, and each step
 * returns early once Failed() is true. The order matters: the totals are checked against the
 * points before the levels are bounded by them, and the recovery is bounded by the main write's
 * bytes.
 */
#include "history/sustained_record_line.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/queue_bounds.h"
#include "history/drive_fields.h"
#include "history/field_reader.h"
#include "wording/display_path.h"

namespace history {
namespace {

using wording::DisplayPath;
using wording::HistoryProblem;

// Upper bound for every count read back as a 64-bit integer.
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
// The errno range kept on both sides: a value outside 1..4095 is not written, and one outside it
// is refused on reading.
constexpr std::int64_t kMaxErrno = 4095;
constexpr double kMaxRate = 1e15;  // bytes a second: no drive comes near

// How a write ended, as its line says it: an error that kept a partial result, or the limit met.
struct EndKey {
  std::string_view key;
  engine::QueueRunError error;
  engine::SustainedEnd end;
};
// Used both ways. KeyOf takes the first match in this order, so Enough is always written as
// "steady". ReadEnd accepts every key, so an older "enough" still reads back as Enough.
constexpr EndKey kEndKeys[] = {
    {"size", engine::QueueRunError::None, engine::SustainedEnd::SizeLimit},
    {"time", engine::QueueRunError::None, engine::SustainedEnd::TimeLimit},
    // Steady below the starting rate after a fall: the default write's own end.
    {"steady", engine::QueueRunError::None, engine::SustainedEnd::Enough},
    {"enough", engine::QueueRunError::None, engine::SustainedEnd::Enough},  // read, not written
    {"diskFull", engine::QueueRunError::None, engine::SustainedEnd::DiskFull},
    {"stopped", engine::QueueRunError::Stopped, engine::SustainedEnd::None},
    {"driveNotAnswering", engine::QueueRunError::DriveNotAnswering, engine::SustainedEnd::None},
    {"transferFailed", engine::QueueRunError::TransferFailed, engine::SustainedEnd::None},
};
// A write refused before it wrote anything: printed by the terminal, never kept.
constexpr std::string_view kNotStarted = "notStarted";

// When the error is None, both the error and the end must match. When there is an error, the end
// is ignored. For example, {Stopped, SizeLimit} gives "stopped", and {None, None} matches no
// entry, so it falls through to "notStarted".
std::string_view KeyOf(const engine::SustainedOutcome& outcome) {
  for (const EndKey& known : kEndKeys) {
    if (known.error == outcome.error &&
        (known.error != engine::QueueRunError::None || known.end == outcome.end)) {
      return known.key;
    }
  }
  return kNotStarted;
}

// An absent key gives an empty string instead of a failure.
std::string OptionalBytes(FieldReader& in, std::string_view key) {
  return in.Has(key) ? in.Bytes(key) : std::string();
}

// A stretch of the write: from and to (bytes written), its rate; within the write and in order.
struct Stretch {
  std::int64_t fromBytes = 0;
  std::int64_t toBytes = 0;
  double bytesPerSecond = 0;
};
// Both ends are bounded by the write's bytes and the rate by kMaxRate, and the end must lie past
// the start, so a stretch is never empty. A missing field yields nullopt with the reader failed.
std::optional<Stretch> ReadStretch(FieldReader& at, std::int64_t bytes) {
  Stretch stretch;
  stretch.fromBytes = at.Int<std::int64_t>("fromBytes", 0, bytes);
  stretch.toBytes = at.Int<std::int64_t>("toBytes", 0, bytes);
  const std::optional<double> rate = at.Number("bytesPerSecond", 0, kMaxRate);
  // The rate is dereferenced only after this check, so it is known to be present.
  if (at.Failed()) return std::nullopt;
  if (stretch.toBytes <= stretch.fromBytes) {
    return at.Fail(HistoryProblem::AbsurdValue, "toBytes"), std::nullopt;
  }
  stretch.bytesPerSecond = *rate;
  return stretch;
}

// [[bytes, nanoseconds], ...]: at least one point, each later than the one before.
bool ReadPoints(FieldReader& in, std::vector<engine::SustainedPoint>& points) {
  const std::optional<JsonValue> array = in.Get("points", JsonValue::Kind::Array);
  if (!array) return false;
  // Between 1 and kMaxSustainedPoints elements; an empty series is refused.
  if (array->Size() < 1 || array->Size() > kMaxSustainedPoints) {
    return in.Fail(HistoryProblem::AbsurdValue, "points"), false;
  }
  points.reserve(array->Size());
  engine::SustainedPoint last;
  for (const JsonValue item : array->Elements()) {
    // Names the element in any problem, for example "points.3".
    const std::string key = "points." + std::to_string(points.size());
    if (item.kind() != JsonValue::Kind::Array || item.Size() != 2) {
      return in.Fail(HistoryProblem::WrongType, key), false;
    }
    std::int64_t values[2] = {0, 0};
    std::size_t i = 0;
    for (const JsonValue number : item.Elements()) {
      // A non-number becomes empty text, which fails below. from_chars must consume the whole
      // text, so "12.5" or "1e3" stop early and fail.
      const std::string text = number.kind() == JsonValue::Kind::Number ? number.Text() : "";
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), values[i]);
      if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return in.Fail(HistoryProblem::WrongType, key), false;
      }
      ++i;
    }
    const engine::SustainedPoint point{values[0], values[1]};
    // Bytes must rise strictly, while nanoseconds may repeat: two points can share a time but
    // never a byte count.
    if (point.bytes <= last.bytes || point.nanoseconds < last.nanoseconds) {
      return in.Fail(HistoryProblem::AbsurdValue, key), false;
    }
    points.push_back(point);
    last = point;
  }
  return true;
}

// The levels cover the write one after the other, from nothing written to all of it.
bool ReadLevels(FieldReader& in, std::int64_t bytes, double seconds,
                std::vector<run::SustainedLevel>& levels) {
  const std::optional<JsonValue> array = in.Get("levels", JsonValue::Kind::Array);
  if (!array) return false;
  if (array->Size() < 1 || array->Size() > kMaxSustainedPoints) {
    return in.Fail(HistoryProblem::AbsurdValue, "levels"), false;
  }
  // Each level must start at the byte where the previous one ended. Its seconds may not start
  // before the previous end, nor end before their own start.
  std::int64_t reached = 0;
  double reachedSeconds = 0;
  for (const JsonValue item : array->Elements()) {
    const std::string key = "levels." + std::to_string(levels.size());
    if (item.kind() != JsonValue::Kind::Object) {
      return in.Fail(HistoryProblem::WrongType, key), false;
    }
    FieldReader at = in.Child(item, key);
    const std::optional<Stretch> stretch = ReadStretch(at, bytes);
    const std::optional<double> from = at.Number("fromSeconds", 0, seconds);
    const std::optional<double> to = at.Number("toSeconds", 0, seconds);
    // The stretch and both times are checked before anything is dereferenced.
    if (!stretch || at.Failed()) return false;
    // With 250 bytes, [0,100) then [100,250) passes. A gap such as [0,100) then [120,250) fails
    // here.
    if (stretch->fromBytes != reached)
      return at.Fail(HistoryProblem::AbsurdValue, "fromBytes"), false;
    if (*from < reachedSeconds || *to < *from) {
      return at.Fail(HistoryProblem::AbsurdValue, "toSeconds"), false;
    }
    levels.push_back({stretch->fromBytes, stretch->toBytes, *from, *to, stretch->bytesPerSecond});
    reached = stretch->toBytes;
    reachedSeconds = *to;
  }
  // The last level must end exactly at the write's bytes, so the levels cover the whole write.
  if (reached != bytes) return in.Fail(HistoryProblem::AbsurdValue, "levels"), false;
  return true;
}

// bytes, shareOfFree and nanoseconds are each optional, while capBytes is always required. A
// steady rule is kept when either of its keys is present.
bool ReadLimit(FieldReader& in, SustainedRecord& record) {
  const std::optional<JsonValue> object = in.Get("limit", JsonValue::Kind::Object);
  if (!object) return false;
  FieldReader at = in.Child(*object, "limit");
  engine::SustainedLimit& limit = record.settings.limit;
  if (at.Has("bytes")) limit.bytes = at.Int<std::int64_t>("bytes", 1, kMaxInt);
  if (at.Has("shareOfFree")) limit.shareOfFree = at.Number("shareOfFree", 0, 1);
  if (at.Has("nanoseconds")) limit.nanoseconds = at.Int<std::int64_t>("nanoseconds", 1, kMaxInt);
  record.outcome.capBytes = at.Int<std::int64_t>("capBytes", 0, kMaxInt);
  if (at.Has("steadyBytes") || at.Has("steadySeconds")) {
    run::SteadyRule steady;
    steady.bytes = at.Int<std::int64_t>("steadyBytes", 1, kMaxInt);
    steady.seconds = at.Number("steadySeconds", 0, 1e9).value_or(0);
    record.steady = steady;
  }
  if (at.Failed()) return false;
  // The range check lets 0 through, so this narrows shareOfFree to (0, 1].
  if (limit.shareOfFree && !(*limit.shareOfFree > 0)) {
    return at.Fail(HistoryProblem::AbsurdValue, "shareOfFree"), false;
  }
  return true;
}

// bytes, nanoseconds, average, levels, worstWindow and points: a write's series and what was read
// off it.
void WriteSeries(JsonWriter& json, const engine::SustainedOutcome& outcome,
                 const run::SustainedLevels& levels) {
  // The totals come from the outcome's own points, which ReadSeries checks them against.
  json.Key("bytes").Integer(outcome.Bytes());
  json.Key("nanoseconds").Integer(outcome.Nanoseconds());
  json.Key("average").Double(levels.averageBytesPerSecond);
  json.Key("levels").BeginArray();
  for (const run::SustainedLevel& level : levels.levels) {
    json.BeginObject();
    json.Key("fromBytes").Integer(level.fromBytes);
    json.Key("toBytes").Integer(level.toBytes);
    json.Key("fromSeconds").Double(level.fromSeconds);
    json.Key("toSeconds").Double(level.toSeconds);
    json.Key("bytesPerSecond").Double(level.bytesPerSecond);
    json.EndObject();
  }
  json.EndArray();
  if (levels.worstWindow) {
    const run::SustainedWindow& worst = *levels.worstWindow;
    json.Key("worstWindow").BeginObject();
    json.Key("fromBytes").Integer(worst.fromBytes);
    json.Key("toBytes").Integer(worst.toBytes);
    json.Key("bytesPerSecond").Double(worst.bytesPerSecond);
    json.EndObject();
  }
  // Each point as [bytes, nanoseconds]: a long write has thousands.
  json.Key("points").BeginArray();
  for (const engine::SustainedPoint& point : outcome.points) {
    // Each point is a two-element array, keeping a long series compact.
    json.BeginArray().Integer(point.bytes).Integer(point.nanoseconds).EndArray();
  }
  json.EndArray();
}

// The end's key as the line says it, into the outcome; false (the field failed) for an unknown one.
bool ReadEnd(FieldReader& in, engine::SustainedOutcome& outcome) {
  // The text is capped at 32 characters, and only the table's keys are accepted. "notStarted" is
  // never accepted, because such a write is never kept.
  const std::string end = in.Text("end", 32);
  if (in.Failed()) return false;
  for (const EndKey& key : kEndKeys) {
    if (key.key == end) {
      outcome.error = key.error;
      outcome.end = key.end;
      return true;
    }
  }
  return in.Fail(HistoryProblem::AbsurdValue, "end"), false;
}

// What ReadSeries reads back of a write's series.
bool ReadSeries(FieldReader& in, engine::SustainedOutcome& outcome, run::SustainedLevels& levels) {
  // The totals are read first and then compared with the parsed points. levels.seconds is derived
  // from nanoseconds, for example 2 500 000 000 ns gives 2.5 s, and that bounds every level's
  // toSeconds.
  const std::int64_t bytes = in.Int<std::int64_t>("bytes", 1, kMaxInt);
  const std::int64_t nanoseconds = in.Int<std::int64_t>("nanoseconds", 0, kMaxInt);
  const std::optional<double> average = in.Number("average", 0, kMaxRate);
  if (in.Failed()) return false;
  if (!ReadPoints(in, outcome.points)) return false;
  if (outcome.Bytes() != bytes) return in.Fail(HistoryProblem::AbsurdValue, "bytes"), false;
  if (outcome.Nanoseconds() != nanoseconds) {
    return in.Fail(HistoryProblem::AbsurdValue, "nanoseconds"), false;
  }
  levels.bytes = bytes;
  // Set before ReadLevels, which uses it as the upper bound for each level's times.
  levels.seconds = static_cast<double>(nanoseconds) / 1e9;
  levels.averageBytesPerSecond = *average;
  if (!ReadLevels(in, bytes, levels.seconds, levels.levels)) return false;
  // Optional; when present, its stretch must lie within the write's bytes like any level.
  if (in.Has("worstWindow")) {
    const std::optional<JsonValue> object = in.Get("worstWindow", JsonValue::Kind::Object);
    if (!object) return false;
    FieldReader at = in.Child(*object, "worstWindow");
    const std::optional<Stretch> worst = ReadStretch(at, bytes);
    if (!worst) return false;
    levels.worstWindow =
        run::SustainedWindow{worst->fromBytes, worst->toBytes, worst->bytesPerSecond};
  }
  return true;
}

// The recovery: its rest and the fill's fast part, its end, and its series where it wrote.
bool ReadRecovery(FieldReader& in, SustainedRecord& record) {
  // firstFastBytes is bounded by record.outcome.Bytes(), so the main series must already have been
  // read. A series is read only when points are present.
  const std::optional<JsonValue> object = in.Get("recovery", JsonValue::Kind::Object);
  if (!object) return false;
  FieldReader at = in.Child(*object, "recovery");
  run::SustainedRecovery recovery;
  recovery.restMs = at.Int<std::int64_t>("restMs", 0, kMaxInt);
  recovery.firstFastBytes = at.Int<std::int64_t>("firstFastBytes", 1, record.outcome.Bytes());
  if (at.Failed() || !ReadEnd(at, recovery.outcome)) return false;
  if (at.Has("errno")) {
    recovery.outcome.errnoValue = static_cast<int>(at.Int<std::int64_t>("errno", 1, kMaxErrno));
  }
  if (at.Has("points") && !ReadSeries(at, recovery.outcome, recovery.levels)) return false;
  if (at.Failed()) return false;
  // A recovery without points is accepted only when it ended in an error, such as a stop during
  // the rest.
  if (recovery.outcome.points.empty() && recovery.outcome.error == engine::QueueRunError::None) {
    return at.Fail(HistoryProblem::AbsurdValue, "points"), false;
  }
  record.recovery = std::move(recovery);
  return true;
}

}  // namespace

namespace {

// A row's record holding only what says where a record was made, for the row's own keys.
HistoryRecord WhereOf(const SustainedRecord& record) {
  // Copies only host, identity and drive into an otherwise empty row record. This lets the row's
  // DriveKey and DriveName give a sustained write the same key as a row of the same disk.
  HistoryRecord where;
  where.provenance.host = record.provenance.host;
  where.identity = record.identity;
  where.run.drive = record.drive;
  where.run.order.drive = record.drive.letter;
  return where;
}

}  // namespace

std::string DriveKey(const SustainedRecord& record) { return DriveKey(WhereOf(record)); }

std::string DriveName(const SustainedRecord& record) { return DriveName(WhereOf(record)); }

std::optional<SustainedRecord> MakeSustainedRecord(const run::SustainedSessionEnd& end,
                                                   const Provenance& provenance,
                                                   const drives::DriveIdentity& identity) {
  // No record for a session without a drive or one that wrote no points.
  if (!end.drive || end.outcome.points.empty()) return std::nullopt;
  SustainedRecord record;
  record.id = NewRecordId();
  record.startedUnixMs = end.startedUnixMs;
  // Clamped so that the end is never before the start, which ReadSustainedObject would refuse.
  record.endedUnixMs = std::max(end.endedUnixMs, end.startedUnixMs);
  record.provenance = provenance;
  record.drive = *end.drive;
  record.identity = identity;
  record.settings = end.settings;
  record.outcome = end.outcome;
  record.levels = end.levels;
  record.steady = end.steady;
  record.recovery = end.recovery;
  return record;
}

std::string SustainedRecordLine(const SustainedRecord& record, const LineOptions& options) {
  const engine::SustainedSettings& settings = record.settings;
  const engine::SustainedOutcome& outcome = record.outcome;
  JsonWriter json;
  json.BeginObject();
  json.Key("schema").Integer(kKindsSchemaVersion);
  json.Key("kind").String(kSustainedKind);
  json.Key("id").String(record.id);
  json.Key("korvalo").String(DisplayPath(record.provenance.korvalo));
  json.Key("started").String(IsoTime(record.startedUnixMs));
  json.Key("ended").String(IsoTime(record.endedUnixMs));
  // The host and the serial are written only when the options ask for them.
  if (options.withHost) json.Key("host").String(DisplayPath(record.provenance.host));
  json.Key("kernel").String(DisplayPath(record.provenance.kernel));
  json.Key("drive");
  WriteDriveFields(json, {record.drive, record.identity, record.space, options.withSerial});
  json.Key("folder").String(DisplayPath(settings.folder));
  json.Key("blockSize").Integer(settings.blockSize);
  json.Key("depth").Integer(settings.depth);
  json.Key("limit").BeginObject();
  if (settings.limit.bytes) json.Key("bytes").Integer(*settings.limit.bytes);
  if (settings.limit.shareOfFree) json.Key("shareOfFree").Double(*settings.limit.shareOfFree);
  if (settings.limit.nanoseconds) json.Key("nanoseconds").Integer(*settings.limit.nanoseconds);
  json.Key("capBytes").Integer(outcome.capBytes);
  if (record.steady) {
    json.Key("steadyBytes").Integer(record.steady->bytes);
    json.Key("steadySeconds").Double(record.steady->seconds);
  }
  json.EndObject();
  json.Key("freeBytesBefore").Integer(outcome.freeBytesBefore);
  json.Key("totalBytes").Integer(outcome.totalBytes);
  json.Key("end").String(KeyOf(outcome));
  // Only an errno in 1..kMaxErrno is kept, the same range ReadSustainedObject and ReadRecovery
  // accept.
  if (outcome.errnoValue > 0 && outcome.errnoValue <= kMaxErrno) {
    json.Key("errno").Integer(outcome.errnoValue);
  }
  WriteSeries(json, outcome, record.levels);
  if (record.recovery) {
    const run::SustainedRecovery& recovery = *record.recovery;
    json.Key("recovery").BeginObject();
    json.Key("restMs").Integer(recovery.restMs);
    json.Key("firstFastBytes").Integer(recovery.firstFastBytes);
    json.Key("end").String(KeyOf(recovery.outcome));
    if (recovery.outcome.errnoValue > 0 && recovery.outcome.errnoValue <= kMaxErrno) {
      json.Key("errno").Integer(recovery.outcome.errnoValue);
    }
    // A stop during the rest wrote nothing: no series.
    if (!recovery.outcome.points.empty()) {
      // fastBytes and fell are written for readers of the line, but ReadRecovery does not read
      // them back.
      json.Key("fastBytes").Integer(recovery.FastBytes());
      json.Key("fell").Boolean(recovery.Fell());
      WriteSeries(json, recovery.outcome, recovery.levels);
    }
    json.EndObject();
  }
  json.EndObject();
  return json.Take();
}

// Fields are read in the order they are written, and each group stops at the first failure.
std::optional<SustainedRecord> ReadSustainedObject(JsonValue root, LineProblem* problem) {
  FieldReader in(root, "", problem);
  SustainedRecord record;
  record.id = in.Text("id", 32);
  record.provenance.korvalo = in.Bytes("korvalo");
  const std::string started = in.Text("started", 32);
  const std::string ended = in.Text("ended", 32);
  record.provenance.host = OptionalBytes(in, "host");
  record.provenance.kernel = in.Bytes("kernel");
  if (in.Failed()) return std::nullopt;
  // The id must pass IsRecordId, not just fit in 32 characters.
  if (!IsRecordId(record.id)) return in.Fail(HistoryProblem::AbsurdValue, "id"), std::nullopt;
  const std::optional<std::int64_t> startedMs = ParseIsoTime(started);
  const std::optional<std::int64_t> endedMs = ParseIsoTime(ended);
  // The start must lie within the allowed record span, and the end between the start and the
  // span's latest moment.
  if (!startedMs || *startedMs < kEarliestRecordMs || *startedMs > kLatestRecordMs) {
    return in.Fail(HistoryProblem::AbsurdValue, "started"), std::nullopt;
  }
  if (!endedMs || *endedMs < *startedMs || *endedMs > kLatestRecordMs) {
    return in.Fail(HistoryProblem::AbsurdValue, "ended"), std::nullopt;
  }
  record.startedUnixMs = *startedMs;
  record.endedUnixMs = *endedMs;
  const std::optional<JsonValue> drive = in.Get("drive", JsonValue::Kind::Object);
  if (!drive) return std::nullopt;
  FieldReader atDrive = in.Child(*drive, "drive");
  if (!ReadDriveFields(atDrive, {record.drive, record.identity, record.space})) return std::nullopt;

  engine::SustainedSettings& settings = record.settings;
  engine::SustainedOutcome& outcome = record.outcome;
  settings.folder = in.Bytes("folder");
  // The block size and depth are bounded by the engine's queue limits, so the casts below cannot
  // overflow.
  settings.blockSize = static_cast<std::int32_t>(in.Int<std::int64_t>(
      "blockSize", engine::kQueueBlockSize.least, engine::kQueueBlockSize.most));
  settings.depth = static_cast<int>(
      in.Int<std::int64_t>("depth", engine::kQueueDepth.least, engine::kQueueDepth.most));
  if (in.Failed() || !ReadLimit(in, record)) return std::nullopt;
  // -1 is accepted for the free and total bytes.
  outcome.freeBytesBefore = in.Int<std::int64_t>("freeBytesBefore", -1, kMaxInt);
  outcome.totalBytes = in.Int<std::int64_t>("totalBytes", -1, kMaxInt);
  if (!ReadEnd(in, outcome)) return std::nullopt;
  if (in.Has("errno"))
    outcome.errnoValue = static_cast<int>(in.Int<std::int64_t>("errno", 1, kMaxErrno));
  if (in.Failed() || !ReadSeries(in, outcome, record.levels)) return std::nullopt;
  // Read last, because its bound on firstFastBytes uses the main series' bytes.
  if (in.Has("recovery") && !ReadRecovery(in, record)) return std::nullopt;
  return record;
}

}  // namespace history
