/*
 * Writes a row's history record as one JSON object line and reads such a line back into a
 * HistoryRecord, refusing it at the first field that fails. One field table, kLineFields, drives
 * both directions, with nested tables for each measured phase, a phase's speed series and the disk
 * temperature. WriteFields walks a table to write it; ReadFields walks the same table to read
 * every field and then finish each one. The reads keep raw text and JSON values in LineTarget and
 * PhaseTarget. The finish steps then convert and cross-check those values once the whole object is
 * read, so a check may use fields that come later in the table.
 */
#include "history/record_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "history/drive_fields.h"
#include "history/json.h"
#include "history/record_fields.h"
#include "wording/display_path.h"
#include "wording/number_text.h"

namespace history {
namespace {

using engine::WorkerPhase;
using wording::DisplayPath;
using wording::HistoryProblem;
using wording::NumberText;

// Later than any clock can have said when Korvalo ran, and earlier.
constexpr std::int64_t kEarliestMs = kEarliestRecordMs;
constexpr std::int64_t kLatestMs = kLatestRecordMs;

// Folds the two flags into three keys; the "opened" field's finish maps them back.
// cacheDropFallback counts only when the file was opened: an unopened record writes "notOpened"
// whatever that flag holds, and reading "notOpened" leaves both flags false.
std::string_view OpenedKey(const engine::RunDetails& details) {
  if (!details.opened) return "notOpened";
  return details.cacheDropFallback ? "writeThrough" : "direct";
}

// Seconds and degrees no run and no sensor reaches.
constexpr double kMaxSeconds = 1.0e7;
// Upper bound for the rate in a series point, the same bound the phase's mbPerSecond read uses.
constexpr double kMaxRate = 1.0e9;
// Every temperature value and every reading must fall within these bounds.
constexpr double kLowestCelsius = -100;
constexpr double kHighestCelsius = 300;

// What the writer has for a line, its drive among it.
struct LineSource {
  // Holds references only, so it must not outlive the record and options it is built from in
  // RecordLine or a drive write.
  const HistoryRecord& record;
  const LineOptions& options;
};

// What the reader makes of a line, with the fields it checks once all are read.
struct LineTarget {
  // Fields whose meaning depends on others are kept raw until their finish runs. These are the
  // times and letter as text, the opened key, and the drive, trust and phases JSON. For example, a
  // phase's attempted count is bounded by order.count, which lies later in the table than nothing
  // but must be read before phases are parsed in the phases finish.
  HistoryRecord record;
  std::string started;
  std::string ended;
  std::string letter{};
  std::string opened;
  std::optional<JsonValue> drive;
  std::optional<JsonValue> trust;
  std::optional<JsonValue> phases;
};

// One measured phase of a record being written; each phase field takes its value from the record
// for this phase.
struct PhaseSource {
  const HistoryRecord& record;
  WorkerPhase phase;
};

// record and details refer into the record being read, so phase fields fill it in place. bytes,
// seconds, rate and their texts are held only so the finish steps can cross-check them. series is
// held until its finish reads it.
struct PhaseTarget {
  HistoryRecord& record;
  WorkerPhase phase;
  engine::PhaseDetails& details;
  std::int64_t bytes = 0;
  float seconds = 0;
  std::string secondsText{};
  float rate = 0;
  std::string rateText{};
  std::optional<JsonValue> series{};
};

using LineField = RecordField<LineSource, LineTarget>;
using PhaseField = RecordField<PhaseSource, PhaseTarget>;
using TemperatureField = RecordField<run::DiskTemperature, run::DiskTemperature>;
using SeriesField = RecordField<run::PhaseSpeed, run::PhaseSpeed>;


// Writes each value as a two-number array, picked by first and second, inside one outer array,
// e.g. [[0.5,120],[1,118]]. FieldReader::Pairs reads that shape back with a range for each number.
void WritePairs(JsonWriter& json, const auto& values, auto first, auto second) {
  json.BeginArray();
  for (const auto& value : values)
    json.BeginArray().Double(first(value)).Double(second(value)).EndArray();
  json.EndArray();
}


// A phase's rate over time: {"start": seconds from the row's first phase, "points": [...]}.
constexpr SeriesField kSeriesFields[] = {
    {.key = "start",
     .write = [](JsonWriter& json, const run::PhaseSpeed& s) { json.Double(s.startSeconds); },
     .read =
         [](FieldReader& in, std::string_view key, run::PhaseSpeed& s) {
           // On a failed read the reader has noted the problem and ReadFields returns false once
           // the reads are done, so this 0 is never kept.
           s.startSeconds = in.Number(key, 0, kMaxSeconds).value_or(0);
         }},
    {.key = "points",
     .write =
         [](JsonWriter& json, const run::PhaseSpeed& s) {
           WritePairs(
               json, s.points, [](const run::SpeedPoint& p) { return p.seconds; },
               [](const run::SpeedPoint& p) { return p.mbPerSecond; });
         },
     .read =
         [](FieldReader& in, std::string_view key, run::PhaseSpeed& s) {
           // Seconds must lie in 0 to kMaxSeconds and rates in 0 to kMaxRate. On failure nothing
           // is added and the line is refused.
           const auto pairs = in.Pairs(key, 0, kMaxSeconds, 0, kMaxRate);
           if (!pairs) return;
           for (const auto& [seconds, rate] : *pairs) s.points.push_back({seconds, rate});
         }},
};

// A temperature in degrees Celsius, or null.
template <std::optional<double> run::DiskTemperature::*Member>
constexpr TemperatureField Celsius(std::string_view key) {
  // The pointer-to-member parameter lets the five temperature fields share one writer and one
  // reader. A missing value is written as null.
  return {.key = key,
          .write =
              [](JsonWriter& json, const run::DiskTemperature& t) {
                WriteOptional(json, t.*Member,
                              [](JsonWriter& out, double value) { out.Double(value); });
              },
          .read =
              [](FieldReader& in, std::string_view field, run::DiskTemperature& t) {
                // Takes null, which leaves the member unknown, or a number between -100 and 300
                // degrees.
                t.*Member = in.NullableNumber(field, kLowestCelsius, kHighestCelsius);
              }};
}

// The disk's temperature during the row.
constexpr TemperatureField kTemperatureFields[] = {
    Celsius<&run::DiskTemperature::before>("before"),
    Celsius<&run::DiskTemperature::highest>("highest"),
    Celsius<&run::DiskTemperature::after>("after"),
    Celsius<&run::DiskTemperature::warningCelsius>("warning"),
    Celsius<&run::DiskTemperature::criticalCelsius>("critical"),
    {.key = "readings",
     .write =
         [](JsonWriter& json, const run::DiskTemperature& t) {
           WritePairs(
               json, t.readings, [](const run::TemperatureReading& r) { return r.seconds; },
               [](const run::TemperatureReading& r) { return r.celsius; });
         },
     .read =
         [](FieldReader& in, std::string_view key, run::DiskTemperature& t) {
           // Unlike series points, a reading's seconds may be negative, down to -kMaxSeconds.
           const auto readings =
               in.Pairs(key, -kMaxSeconds, kMaxSeconds, kLowestCelsius, kHighestCelsius);
           if (!readings) return;
           for (const auto& [seconds, celsius] : *readings)
             t.readings.push_back({seconds, celsius});
         }},
};

constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMaxUint32 = std::numeric_limits<std::uint32_t>::max();

// One measured phase: what it did, its time and rate as the list shows them, its series.
constexpr PhaseField kPhaseFields[] = {
    {.key = "ran",
     .write = [](JsonWriter& json,
                 const PhaseSource& s) { json.Boolean(s.record.Phase(s.phase).ran); },
     .read = [](FieldReader& in, std::string_view key,
                PhaseTarget& t) { t.details.ran = in.Bool(key); },
     .finish =
         [](FieldReader& in, std::string_view key, PhaseTarget& t) {
           // A random phase cannot have run in a row whose order is not random. order.random is
           // already known here because phases are only parsed inside the phases finish, after
           // every top-level field has been read.
           if (t.details.ran && !t.record.run.order.random && engine::IsRandom(t.phase)) {
             return Absurd(in, key);
           }
           return true;
         }},
    {.key = "attempted",
     .write = [](JsonWriter& json,
                 const PhaseSource& s) { json.Integer(s.record.Phase(s.phase).attempted); },
     .read =
         [](FieldReader& in, std::string_view key, PhaseTarget& t) {
           // Bounded by the row's count, which the line table reads before the phases are parsed.
           t.details.attempted = in.Int<std::int32_t>(key, 0, t.record.run.order.count);
         }},
    {.key = "whole",
     .write = [](JsonWriter& json,
                 const PhaseSource& s) { json.Integer(s.record.Phase(s.phase).whole); },
     .read =
         [](FieldReader& in, std::string_view key, PhaseTarget& t) {
           // Bounded by attempted, which the preceding field's read has just stored. This depends
           // on table order: placed before "attempted", it would be checked against a stale value.
           t.details.whole = in.Int<std::int32_t>(key, 0, t.details.attempted);
         }},
    {.key = "bytes",
     .write = [](JsonWriter& json,
                 const PhaseSource& s) { json.Integer(s.record.run.details.BytesOf(s.phase)); },
     .read = [](FieldReader& in, std::string_view key,
                PhaseTarget& t) { t.bytes = in.Int<std::int64_t>(key, 0, kMaxInt64); },
     .finish =
         [](FieldReader& in, std::string_view key, PhaseTarget& t) {
           // Bytes must equal blockSize × whole exactly, e.g. 4096 × 10 = 40960. The product is
           // taken in 64 bits because blockSize may reach 2^30 and whole up to 2^24, giving up to
           // 2^54, far past 32 bits.
           if (t.bytes != std::int64_t{t.record.run.order.blockSize} * t.details.whole) {
             return Absurd(in, key);
           }
           return true;
         }},
    {.key = "ticks",
     .write = [](JsonWriter& json,
                 const PhaseSource& s) { json.Integer(s.record.Phase(s.phase).ticks); },
     .read =
         [](FieldReader& in, std::string_view key, PhaseTarget& t) {
           t.details.ticks = in.Int<std::int32_t>(key, 0, std::numeric_limits<std::int32_t>::max());
         }},
    // A phase lasts no longer than its ticks say, nor a rate exceeds what memory can move.
    {.key = "seconds",
     .write = [](JsonWriter& json, const PhaseSource& s) { json.Float(s.record.Seconds(s.phase)); },
     .read = [](FieldReader& in, std::string_view key,
                PhaseTarget& t) { t.seconds = in.Float(key, 3.0e6f); }},
    {.key = "secondsText",
     .write = [](JsonWriter& json,
                 const PhaseSource& s) { json.String(NumberText(s.record.Seconds(s.phase), '.')); },
     .read = [](FieldReader& in, std::string_view key,
                PhaseTarget& t) { t.secondsText = in.Text(key, 64); },
     .finish =
         [](FieldReader& in, std::string_view key, PhaseTarget& t) {
           // The shown text must be exactly what NumberText makes of the float read. The writer
           // produces both from one value, so a line that was written by it passes, and one whose
           // number and text disagree is refused.
           return t.secondsText == NumberText(t.seconds, '.') || Absurd(in, key);
         }},
    {.key = "mbPerSecond",
     .write = [](JsonWriter& json, const PhaseSource& s) { json.Float(s.record.Rate(s.phase)); },
     .read = [](FieldReader& in, std::string_view key,
                PhaseTarget& t) { t.rate = in.Float(key, 1.0e9f); }},
    {.key = "mbPerSecondText",
     .write = [](JsonWriter& json,
                 const PhaseSource& s) { json.String(NumberText(s.record.Rate(s.phase), '.')); },
     .read = [](FieldReader& in, std::string_view key,
                PhaseTarget& t) { t.rateText = in.Text(key, 64); },
     .finish =
         [](FieldReader& in, std::string_view key, PhaseTarget& t) {
           // Same rule as secondsText: the rate's text must match NumberText of the rate read.
           return t.rateText == NumberText(t.rate, '.') || Absurd(in, key);
         }},
    {.key = "series",
     .write =
         [](JsonWriter& json, const PhaseSource& s) {
           // Null when the row kept no speed or kept none for this phase.
           const run::PhaseSpeed* series =
               s.record.run.speed ? s.record.run.speed->Of(s.phase) : nullptr;
           if (series == nullptr) {
             json.Null();
           } else {
             WriteFields(json, kSeriesFields, *series);
           }
         },
     .read = [](FieldReader& in, std::string_view key,
                PhaseTarget& t) { t.series = in.Get(key, JsonValue::Kind::Object, true); },
     .finish =
         [](FieldReader& in, std::string_view key, PhaseTarget& t) {
           // A null series adds nothing. Otherwise the series is read, tagged with this phase and
           // appended to run.speed, which is created the first time one is needed.
           if (!t.series) return true;
           FieldReader points = in.Child(*t.series, key);
           run::PhaseSpeed speed;
           speed.phase = t.phase;
           if (!ReadFields(points, kSeriesFields, speed)) return false;
           if (!t.record.run.speed) t.record.run.speed.emplace();
           t.record.run.speed->phases.push_back(std::move(speed));
           return true;
         }},
};

// Each measured phase must be present as an object under its key; a missing one or any failing
// field stops at the first fault. After its fields pass, the phase's seconds and rate are stored
// into the result through the engine's member pointers.
bool ReadPhase(FieldReader& phases, WorkerPhase phase, HistoryRecord& record) {
  const std::string_view key = engine::PhaseKey(phase);
  const std::optional<JsonValue> object = phases.Get(key, JsonValue::Kind::Object);
  if (!object) return false;
  FieldReader in = phases.Child(*object, key);
  PhaseTarget target{.record = record, .phase = phase, .details = record.run.details.Of(phase)};
  if (!ReadFields(in, kPhaseFields, target)) return false;
  record.run.result.*engine::TimeField(phase) = target.seconds;
  record.run.result.*engine::RateField(phase) = target.rate;
  return true;
}

// The record as one line: the row, the drive, the phases.
constexpr LineField kLineFields[] = {
    {.key = "schema",
     .write = [](JsonWriter& json, const LineSource&) { json.Integer(kSchemaVersion); },
     .read =
         [](FieldReader& in, std::string_view key, LineTarget&) {
           // The version must be at least 1, and one above kSchemaVersion is refused as newer.
           // That check runs only when the integer itself read cleanly, so the problem names the
           // first fault.
           const int version = in.Int<int>(key, 1, std::numeric_limits<int>::max());
           if (!in.Failed() && version > kSchemaVersion) in.Fail(HistoryProblem::NewerSchema, key);
         }},
    {.key = "id",
     .write = [](JsonWriter& json, const LineSource& s) { json.String(s.record.id); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.record.id = in.Text(key, 32); },
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           const std::string& id = t.record.id;
           // An id is exactly 32 lowercase hexadecimal characters; uppercase or a shorter id is
           // refused.
           return (id.size() == 32 &&
                   id.find_first_not_of("0123456789abcdef") == std::string::npos) ||
                  Absurd(in, key);
         }},
    {.key = "korvalo",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.String(DisplayPath(s.record.provenance.korvalo)); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.record.provenance.korvalo = in.Bytes(key); }},
    {.key = "started",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.String(IsoTime(s.record.run.startedUnixMs)); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.started = in.Text(key, 32); },
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           // Converts the ISO time to Unix milliseconds and refuses a time that does not parse or
           // falls outside the earliest and latest bounds.
           const std::optional<std::int64_t> ms = ParseIsoTime(t.started);
           if (!ms || *ms < kEarliestMs || *ms > kLatestMs) return Absurd(in, key);
           t.record.run.startedUnixMs = *ms;
           return true;
         }},
    {.key = "ended",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.String(IsoTime(s.record.run.endedUnixMs)); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.ended = in.Text(key, 32); },
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           const std::optional<std::int64_t> ms = ParseIsoTime(t.ended);
           // The end may not come before the start. This relies on started's finish running first
           // in table order and storing startedUnixMs; if that finish failed, ReadFields has
           // already stopped.
           if (!ms || *ms < t.record.run.startedUnixMs || *ms > kLatestMs) return Absurd(in, key);
           t.record.run.endedUnixMs = *ms;
           return true;
         }},
    {.key = "host",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.String(DisplayPath(s.record.provenance.host)); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.record.provenance.host = in.Bytes(key); },
     .leftOut = [](const LineSource& s) { return !s.options.withHost; }},
    {.key = "kernel",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.String(DisplayPath(s.record.provenance.kernel)); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.record.provenance.kernel = in.Bytes(key); }},
    {.key = "row",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.Integer(s.record.run.order.number); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.record.run.order.number = in.Int<int>(key, 1, 4); }},
    {.key = "letter",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.String(std::string(1, s.record.run.order.drive)); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.letter = in.Text(key, 1); },
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           // Only one lowercase letter a to z is taken. From it the work file's path and the
           // result's drive are set, and blockSize and count are copied into details. These two
           // were read after this field in the table, but all reads precede any finish.
           if (t.letter.size() != 1 || t.letter[0] < 'a' || t.letter[0] > 'z')
             return Absurd(in, key);
           run::RunRecord& run = t.record.run;
           run.order.drive = t.letter[0];
           run.order.path = run::WorkFilePath(run.order.drive, run.order.number);
           run.result.Drive = run.order.drive;
           run.details.blockSize = run.order.blockSize;
           run.details.count = run.order.count;
           return true;
         }},
    {.key = "blockSize",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.Integer(s.record.run.order.blockSize); },
     .read =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           // blockSize may be 1 byte to 2^30 bytes; count may be 1 to 2^24 blocks.
           t.record.run.order.blockSize = in.Int<std::int32_t>(key, 1, std::int32_t{1} << 30);
         }},
    {.key = "count",
     .write = [](JsonWriter& json, const LineSource& s) { json.Integer(s.record.run.order.count); },
     .read =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           t.record.run.order.count = in.Int<std::int32_t>(key, 1, std::int32_t{1} << 24);
         }},
    {.key = "random",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.Boolean(s.record.run.order.random); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.record.run.order.random = in.Bool(key); }},
    {.key = "drive",
     .write =
         [](JsonWriter& json, const LineSource& s) {
           if (s.record.run.drive) {
             // The options decide, through withSerial, whether the drive writer includes the
             // serial.
             WriteDriveFields(json, {*s.record.run.drive, s.record.identity, s.record.space,
                                     s.options.withSerial});
           } else {
             json.Null();
           }
         },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.drive = in.Get(key, JsonValue::Kind::Object, true); },
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           // A null drive is allowed. Otherwise the drive is read against the row's drive letter,
           // which letter's finish, earlier in the table, has already set.
           if (!t.drive) return true;
           FieldReader at = in.Child(*t.drive, key);
           drives::Drive drive;
           if (!ReadDriveFields(at, {drive, t.record.identity, t.record.space,
                                     t.record.run.order.drive})) {
             return false;
           }
           t.record.run.drive = std::move(drive);
           return true;
         }},
    {.key = "trust",
     .write =
         [](JsonWriter& json, const LineSource& s) {
           json.BeginArray();
           for (const drives::TrustNote note : s.record.trust) {
             json.String(drives::TrustNoteKey(note));
           }
           json.EndArray();
         },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.trust = in.Get(key, JsonValue::Kind::Array); },
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           // The read stage has already refused a missing or non-array value, so trust holds one
           // here. At most 16 notes are accepted, each a string naming a known note; anything else
           // refuses the whole line.
           if (t.trust->Size() > 16) return Absurd(in, key);
           for (const JsonValue item : t.trust->Elements()) {
             const std::optional<drives::TrustNote> note =
                 item.kind() == JsonValue::Kind::String ? drives::TrustNoteFromKey(item.Text())
                                                        : std::nullopt;
             if (!note) return Absurd(in, key);
             t.record.trust.push_back(*note);
           }
           return true;
         }},
    {.key = "opened",
     .write = [](JsonWriter& json,
                 const LineSource& s) { json.String(OpenedKey(s.record.run.details)); },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.opened = in.Text(key, 16); },
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           engine::RunDetails& details = t.record.run.details;
           // Maps the key back to the two flags, the reverse of OpenedKey; any other text is
           // refused.
           if (t.opened == "direct") {
             details.opened = true;
           } else if (t.opened == "writeThrough") {
             details.opened = true;
             details.cacheDropFallback = true;
           } else if (t.opened != "notOpened") {
             return Absurd(in, key);
           }
           return true;
         }},
    {.key = "phases",
     .write =
         [](JsonWriter& json, const LineSource& s) {
           // Writes one object per measured phase under its phase key, in kMeasuredPhases order.
           json.BeginObject();
           for (const WorkerPhase phase : engine::kMeasuredPhases) {
             json.Key(engine::PhaseKey(phase));
             WriteFields(json, kPhaseFields, PhaseSource{s.record, phase});
           }
           json.EndObject();
         },
     .read = [](FieldReader& in, std::string_view key,
                LineTarget& t) { t.phases = in.Get(key, JsonValue::Kind::Object); },
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           // Every measured phase must read; the first that fails refuses the line.
           FieldReader phases = in.Child(*t.phases, key);
           for (const WorkerPhase phase : engine::kMeasuredPhases) {
             if (!ReadPhase(phases, phase, t.record)) return false;
           }
           return true;
         }},
    // Lines written before the temperature was kept have none; read after the phases, as the
    // reader always has.
    {.key = "temperature",
     .write =
         [](JsonWriter& json, const LineSource& s) {
           const std::optional<run::RowSpeed>& speed = s.record.run.speed;
           // Null when the row kept no speed or no temperature.
           if (!speed || !speed->temperature) {
             json.Null();
           } else {
             WriteFields(json, kTemperatureFields, *speed->temperature);
           }
         },
     .read = [](FieldReader&, std::string_view, LineTarget&) {},
     .newer = true,
     .finish =
         [](FieldReader& in, std::string_view key, LineTarget& t) {
           // The value may be null; a value of the wrong kind fails the line here.
           const std::optional<JsonValue> object = in.Get(key, JsonValue::Kind::Object, true);
           if (in.Failed()) return false;
           if (!object) return true;
           FieldReader reader = in.Child(*object, key);
           run::DiskTemperature temperature;
           if (!ReadFields(reader, kTemperatureFields, temperature)) return false;
           if (!t.record.run.speed) t.record.run.speed.emplace();
           t.record.run.speed->temperature = std::move(temperature);
           return true;
         }},
};

}  // namespace

// Returns the line without a newline; the field order is kLineFields's order.
std::string RecordLine(const HistoryRecord& record, const LineOptions& options) {
  JsonWriter json;
  WriteFields(json, kLineFields, LineSource{record, options});
  return json.Take();
}

std::optional<HistoryRecord> ReadRecordLine(std::string_view line, LineProblem* problem) {
  // The length is checked before parsing, so an overlong line is refused without being parsed.
  if (line.size() > kMaxLineBytes) {
    *problem = {HistoryProblem::LineTooLong, {}};
    return std::nullopt;
  }
  const std::optional<JsonDocument> document = ParseJson(line);
  if (!document) {
    // The parser refuses bytes that are not UTF-8 as it meets them; only then is it worth
    // telling that apart from any other damage.
    *problem = {IsUtf8(line) ? HistoryProblem::NotJson : HistoryProblem::NotUtf8, {}};
    return std::nullopt;
  }
  // A line that parses but whose root is not an object is refused as not JSON.
  if (document->Root().kind() != JsonValue::Kind::Object) {
    *problem = {HistoryProblem::NotJson, {}};
    return std::nullopt;
  }
  // The root reader starts with an empty key and reports any failure through problem.
  FieldReader in(document->Root(), "", problem);
  LineTarget target;
  if (!ReadFields(in, kLineFields, target)) return std::nullopt;
  // Verdicts are never written to the line; they are judged afresh from the series and temperature
  // just read, each time a line is read.
  if (std::optional<run::RowSpeed>& speed = target.record.run.speed) {
    speed->verdicts = run::JudgeSpeed(*speed);
  }
  return std::move(target.record);
}

}  // namespace history
