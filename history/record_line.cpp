#include "history/record_line.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "history/json.h"
#include "wording/display_path.h"
#include "wording/number_text.h"

namespace history {
namespace {

using engine::WorkerPhase;
using wording::DisplayPath;
using wording::HistoryProblem;
using wording::NumberText;

constexpr std::string_view kDriveTypes[] = {"removable", "fixed", "network", "cdrom", "ram"};
constexpr std::size_t kMaxTextBytes = 4096;
// Later than any clock can have said when Korvalo ran, and earlier.
constexpr std::int64_t kEarliestMs = 946684800000;   // 2000-01-01
constexpr std::int64_t kLatestMs = 7258118400000;    // 2200-01-01

std::string_view DriveTypeKey(platform::DriveType type) {
  return kDriveTypes[static_cast<std::size_t>(type)];
}

std::string_view OpenedKey(const engine::RunDetails& details) {
  if (!details.opened) return "notOpened";
  return details.cacheDropFallback ? "writeThrough" : "direct";
}

// Seconds and degrees no run and no sensor reaches.
constexpr double kMaxSeconds = 1.0e7;
constexpr double kMaxRate = 1.0e9;
constexpr double kLowestCelsius = -100;
constexpr double kHighestCelsius = 300;
// A series keeps at most kMaxSpeedPoints points; some room beyond for other writers' thinning.
constexpr std::size_t kMaxPoints = 2 * run::kMaxSpeedPoints;

void WritePairs(JsonWriter& json, const auto& values, auto first, auto second) {
  json.BeginArray();
  for (const auto& value : values) json.BeginArray().Double(first(value)).Double(second(value)).EndArray();
  json.EndArray();
}

void WriteSeries(JsonWriter& json, const run::PhaseSpeed* series) {
  if (series == nullptr) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("start").Double(series->startSeconds);
  json.Key("points");
  WritePairs(json, series->points, [](const run::SpeedPoint& p) { return p.seconds; },
             [](const run::SpeedPoint& p) { return p.mbPerSecond; });
  json.EndObject();
}

void WriteOptionalDouble(JsonWriter& json, std::string_view key, std::optional<double> value) {
  json.Key(key);
  if (value) {
    json.Double(*value);
  } else {
    json.Null();
  }
}

void WriteTemperature(JsonWriter& json, const std::optional<run::RowSpeed>& speed) {
  if (!speed || !speed->temperature) {
    json.Null();
    return;
  }
  const run::DiskTemperature& t = *speed->temperature;
  json.BeginObject();
  WriteOptionalDouble(json, "before", t.before);
  WriteOptionalDouble(json, "highest", t.highest);
  WriteOptionalDouble(json, "after", t.after);
  WriteOptionalDouble(json, "warning", t.warningCelsius);
  WriteOptionalDouble(json, "critical", t.criticalCelsius);
  json.Key("readings");
  WritePairs(json, t.readings, [](const run::TemperatureReading& r) { return r.seconds; },
             [](const run::TemperatureReading& r) { return r.celsius; });
  json.EndObject();
}

void WritePhase(JsonWriter& json, const HistoryRecord& record, WorkerPhase phase) {
  const engine::PhaseDetails& details = record.Phase(phase);
  const float seconds = record.Seconds(phase);
  const float rate = record.Rate(phase);
  json.Key(engine::PhaseKey(phase)).BeginObject();
  json.Key("ran").Boolean(details.ran);
  json.Key("attempted").Integer(details.attempted);
  json.Key("whole").Integer(details.whole);
  json.Key("bytes").Integer(record.run.details.BytesOf(phase));
  json.Key("ticks").Integer(details.ticks);
  json.Key("seconds").Float(seconds);
  json.Key("secondsText").String(NumberText(seconds, '.'));
  json.Key("mbPerSecond").Float(rate);
  json.Key("mbPerSecondText").String(NumberText(rate, '.'));
  json.Key("series");
  WriteSeries(json, record.run.speed ? record.run.speed->Of(phase) : nullptr);
  json.EndObject();
}

// Reads the fields of one JSON object, remembering the first problem met.
class FieldReader {
 public:
  FieldReader(JsonValue object, std::string path, LineProblem* problem)
      : object_(object), path_(std::move(path)), problem_(problem) {}

  bool Failed() const { return failed_; }

  std::optional<JsonValue> Get(std::string_view key, JsonValue::Kind kind, bool nullable = false) {
    if (failed_) return std::nullopt;
    const std::optional<JsonValue> value = object_.Member(key);
    if (!value) return Fail(HistoryProblem::MissingField, key), std::nullopt;
    if (nullable && value->kind() == JsonValue::Kind::Null) return std::nullopt;
    if (value->kind() != kind) return Fail(HistoryProblem::WrongType, key), std::nullopt;
    return value;
  }

  bool Has(std::string_view key) const { return object_.Member(key).has_value(); }

  template <typename Integer>
  Integer Int(std::string_view key, std::int64_t low, std::int64_t high) {
    const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Number);
    if (!value) return 0;
    std::int64_t number = 0;
    const std::string text = value->Text();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc::result_out_of_range || (error == std::errc() && (number < low || number > high))) {
      Fail(HistoryProblem::AbsurdValue, key);
      return 0;
    }
    if (error != std::errc() || end != text.data() + text.size()) {
      Fail(HistoryProblem::WrongType, key);  // a fraction or an exponent where a count belongs
      return 0;
    }
    return static_cast<Integer>(number);
  }

  std::optional<std::int64_t> NullableInt(std::string_view key, std::int64_t low,
                                          std::int64_t high) {
    if (const std::optional<JsonValue> value = object_.Member(key);
        value && value->kind() == JsonValue::Kind::Null) {
      return std::nullopt;
    }
    const auto number = Int<std::int64_t>(key, low, high);
    if (failed_) return std::nullopt;
    return number;
  }

  // A float as its exact text says; finite, from 0 to `high`.
  float Float(std::string_view key, float high) {
    const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Number);
    if (!value) return 0;
    return Checked(*value, key, 0.0f, high).value_or(0.0f);
  }

  bool Bool(std::string_view key) {
    const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Boolean);
    return value && value->Boolean();
  }

  std::optional<bool> NullableBool(std::string_view key) {
    const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Boolean, true);
    if (!value) return std::nullopt;
    return value->Boolean();
  }

  // A finite number from `low` to `high`; nullopt (and the line failed) for anything else.
  std::optional<double> Number(std::string_view key, double low, double high) {
    const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Number);
    if (!value) return std::nullopt;
    return Checked(*value, key, low, high);
  }
  std::optional<double> NullableNumber(std::string_view key, double low, double high) {
    if (const std::optional<JsonValue> value = object_.Member(key);
        value && value->kind() == JsonValue::Kind::Null) {
      return std::nullopt;
    }
    return Number(key, low, high);
  }
  // [[a, b], ...]: at most kMaxPoints pairs of finite numbers, the first of each from 0 to
  // `firstHigh` and never falling, the second from `secondLow` to `secondHigh`.
  std::optional<std::vector<std::pair<double, double>>> Pairs(std::string_view key, double firstLow,
                                                              double firstHigh, double secondLow,
                                                              double secondHigh) {
    const std::optional<JsonValue> array = Get(key, JsonValue::Kind::Array);
    if (!array) return std::nullopt;
    if (array->Size() > kMaxPoints) return Fail(HistoryProblem::AbsurdValue, key), std::nullopt;
    std::vector<std::pair<double, double>> pairs;
    for (const JsonValue item : array->Elements()) {
      if (item.kind() != JsonValue::Kind::Array || item.Size() != 2) {
        Fail(HistoryProblem::WrongType, key);
        return std::nullopt;
      }
      auto both = item.Elements().begin();
      const std::optional<double> a = Checked(*both, key, firstLow, firstHigh);
      const std::optional<double> b = Checked(*++both, key, secondLow, secondHigh);
      if (!a || !b) return std::nullopt;
      if (!pairs.empty() && *a < pairs.back().first) {
        Fail(HistoryProblem::AbsurdValue, key);
        return std::nullopt;
      }
      pairs.emplace_back(*a, *b);
    }
    return pairs;
  }

  // A string field as it stands in the line.
  std::string Text(std::string_view key, std::size_t maxBytes = kMaxTextBytes) {
    const std::optional<JsonValue> value = Get(key, JsonValue::Kind::String);
    if (!value) return {};
    std::string text = value->Text();
    if (text.size() > maxBytes) {
      Fail(HistoryProblem::AbsurdValue, key);
      return {};
    }
    return text;
  }

  // A byte string written in its visible form: the bytes it stands for.
  std::string Bytes(std::string_view key) { return wording::PathFromDisplay(Text(key)); }

  // An optional string (absent in exports that leave it out).
  std::string OptionalBytes(std::string_view key) {
    if (!Has(key)) return {};
    return Bytes(key);
  }

  std::nullptr_t Fail(HistoryProblem problem, std::string_view key) {
    if (!failed_) {
      failed_ = true;
      problem_->problem = problem;
      problem_->field = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }
    return nullptr;
  }

  const std::string& Path() const { return path_; }

 private:
  // A number as its exact text says (a float read as a float, not rounded through a double);
  // finite, from `low` to `high`.
  template <typename Number>
  std::optional<Number> Checked(JsonValue value, std::string_view key, Number low, Number high) {
    if (value.kind() != JsonValue::Kind::Number) {
      Fail(HistoryProblem::WrongType, key);
      return std::nullopt;
    }
    Number number = 0;
    const std::string text = value.Text();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number) ||
        number < low || number > high) {
      Fail(HistoryProblem::AbsurdValue, key);
      return std::nullopt;
    }
    return number;
  }

  JsonValue object_;
  std::string path_;
  LineProblem* problem_;
  bool failed_ = false;
};

bool ReadPhase(JsonValue phases, WorkerPhase phase,
               HistoryRecord& record, LineProblem* problem) {
  FieldReader outer(phases, "phases", problem);
  const std::optional<JsonValue> object = outer.Get(engine::PhaseKey(phase), JsonValue::Kind::Object);
  if (!object) return false;
  FieldReader in(*object, "phases." + std::string(engine::PhaseKey(phase)), problem);
  engine::PhaseDetails& details = record.run.details.Of(phase);
  const std::int32_t count = record.run.order.count;
  details.ran = in.Bool("ran");
  details.attempted = in.Int<std::int32_t>("attempted", 0, count);
  details.whole = in.Int<std::int32_t>("whole", 0, details.attempted);
  const auto bytes = in.Int<std::int64_t>("bytes", 0, std::numeric_limits<std::int64_t>::max());
  details.ticks = in.Int<std::int32_t>("ticks", 0, std::numeric_limits<std::int32_t>::max());
  // A phase lasts no longer than its ticks say, nor a rate exceeds what memory can move.
  const float seconds = in.Float("seconds", 3.0e6f);
  const std::string secondsText = in.Text("secondsText", 64);
  const float rate = in.Float("mbPerSecond", 1.0e9f);
  const std::string rateText = in.Text("mbPerSecondText", 64);
  const std::optional<JsonValue> series = in.Get("series", JsonValue::Kind::Object, true);
  if (in.Failed()) return false;
  if (bytes != std::int64_t{record.run.order.blockSize} * details.whole) {
    in.Fail(HistoryProblem::AbsurdValue, "bytes");
    return false;
  }
  if (secondsText != NumberText(seconds, '.')) {
    in.Fail(HistoryProblem::AbsurdValue, "secondsText");
    return false;
  }
  if (rateText != NumberText(rate, '.')) {
    in.Fail(HistoryProblem::AbsurdValue, "mbPerSecondText");
    return false;
  }
  if (details.ran && !record.run.order.random && engine::IsRandom(phase)) {
    in.Fail(HistoryProblem::AbsurdValue, "ran");
    return false;
  }
  record.run.result.*engine::TimeField(phase) = seconds;
  record.run.result.*engine::RateField(phase) = rate;
  if (series) {
    FieldReader points(*series, in.Path() + ".series", problem);
    run::PhaseSpeed speed;
    speed.phase = phase;
    speed.startSeconds = points.Number("start", 0, kMaxSeconds).value_or(0);
    const auto pairs = points.Pairs("points", 0, kMaxSeconds, 0, kMaxRate);
    if (points.Failed() || !pairs) return false;
    for (const auto& [seconds, rate] : *pairs) speed.points.push_back({seconds, rate});
    if (!record.run.speed) record.run.speed.emplace();
    record.run.speed->phases.push_back(std::move(speed));
  }
  return true;
}

bool ReadTemperature(JsonValue object, HistoryRecord& record, LineProblem* problem) {
  FieldReader in(object, "temperature", problem);
  run::DiskTemperature t;
  t.before = in.NullableNumber("before", kLowestCelsius, kHighestCelsius);
  t.highest = in.NullableNumber("highest", kLowestCelsius, kHighestCelsius);
  t.after = in.NullableNumber("after", kLowestCelsius, kHighestCelsius);
  t.warningCelsius = in.NullableNumber("warning", kLowestCelsius, kHighestCelsius);
  t.criticalCelsius = in.NullableNumber("critical", kLowestCelsius, kHighestCelsius);
  const auto readings =
      in.Pairs("readings", -kMaxSeconds, kMaxSeconds, kLowestCelsius, kHighestCelsius);
  if (in.Failed() || !readings) return false;
  for (const auto& [seconds, celsius] : *readings) t.readings.push_back({seconds, celsius});
  if (!record.run.speed) record.run.speed.emplace();
  record.run.speed->temperature = std::move(t);
  return true;
}

bool ReadDrive(JsonValue object, HistoryRecord& record, LineProblem* problem) {
  FieldReader in(object, "drive", problem);
  platform::Drive drive;
  const std::string letter = in.Text("letter", 1);
  const std::string type = in.Text("type", 16);
  drive.mountPoint = in.Bytes("mountPoint");
  drive.root = in.Bytes("root");
  drive.source = in.Bytes("source");
  drive.fsType = in.Bytes("fsType");
  drive.mountOptions = in.Bytes("mountOptions");
  drive.devMajor = in.Int<unsigned>("devMajor", 0, std::numeric_limits<std::uint32_t>::max());
  drive.devMinor = in.Int<unsigned>("devMinor", 0, std::numeric_limits<std::uint32_t>::max());
  drive.bytesPerSector = in.Int<unsigned>("bytesPerSector", 1, 1 << 20);
  const auto mountId =
      in.NullableInt("mountId", 0, std::numeric_limits<std::int64_t>::max());
  drive.disk = in.Bytes("disk");
  record.identity.model = in.Bytes("model");
  record.identity.firmware = in.Bytes("firmware");
  record.identity.serial = in.OptionalBytes("serial");
  record.identity.fsUuid = in.Bytes("fsUuid");
  record.identity.rotational = in.NullableBool("rotational");
  const auto size = in.NullableInt("sizeBytes", 0, std::numeric_limits<std::int64_t>::max());
  const auto free = in.NullableInt("freeBytesBefore", 0, std::numeric_limits<std::int64_t>::max());
  if (in.Failed()) return false;
  if (letter.size() != 1 || letter[0] != record.run.order.drive) {
    in.Fail(HistoryProblem::AbsurdValue, "letter");
    return false;
  }
  drive.letter = letter[0];
  bool known = false;
  for (std::size_t i = 0; i < std::size(kDriveTypes); ++i) {
    if (kDriveTypes[i] == type) {
      drive.type = static_cast<platform::DriveType>(i);
      known = true;
    }
  }
  if (!known) {
    in.Fail(HistoryProblem::AbsurdValue, "type");
    return false;
  }
  if (mountId) drive.mountId = static_cast<std::uint64_t>(*mountId);
  if (size.has_value() != free.has_value() || (size && *free > *size)) {
    in.Fail(HistoryProblem::AbsurdValue, "freeBytesBefore");
    return false;
  }
  if (size) {
    record.space = platform::DriveSpace{static_cast<std::uint64_t>(*size),
                                        static_cast<std::uint64_t>(*free)};
  }
  record.run.drive = std::move(drive);
  return true;
}

}  // namespace

std::string RecordLine(const HistoryRecord& record, const LineOptions& options) {
  const run::RunRecord& run = record.run;
  JsonWriter json;
  json.BeginObject();
  json.Key("schema").Integer(kSchemaVersion);
  json.Key("id").String(record.id);
  json.Key("korvalo").String(DisplayPath(record.provenance.korvalo));
  json.Key("started").String(IsoTime(run.startedUnixMs));
  json.Key("ended").String(IsoTime(run.endedUnixMs));
  if (options.withHost) json.Key("host").String(DisplayPath(record.provenance.host));
  json.Key("kernel").String(DisplayPath(record.provenance.kernel));
  json.Key("row").Integer(run.order.number);
  json.Key("letter").String(std::string(1, run.order.drive));
  json.Key("blockSize").Integer(run.order.blockSize);
  json.Key("count").Integer(run.order.count);
  json.Key("random").Boolean(run.order.random);
  json.Key("drive");
  if (run.drive) {
    const platform::Drive& drive = *run.drive;
    json.BeginObject();
    json.Key("letter").String(std::string(1, drive.letter));
    json.Key("type").String(DriveTypeKey(drive.type));
    json.Key("mountPoint").String(DisplayPath(drive.mountPoint));
    json.Key("root").String(DisplayPath(drive.root));
    json.Key("source").String(DisplayPath(drive.source));
    json.Key("fsType").String(DisplayPath(drive.fsType));
    json.Key("mountOptions").String(DisplayPath(drive.mountOptions));
    json.Key("devMajor").Integer(drive.devMajor);
    json.Key("devMinor").Integer(drive.devMinor);
    json.Key("bytesPerSector").Integer(drive.bytesPerSector);
    json.Key("mountId");
    if (drive.mountId) {
      json.Integer(static_cast<std::int64_t>(*drive.mountId));
    } else {
      json.Null();
    }
    json.Key("disk").String(DisplayPath(drive.disk));
    json.Key("model").String(DisplayPath(record.identity.model));
    json.Key("firmware").String(DisplayPath(record.identity.firmware));
    if (options.withSerial) json.Key("serial").String(DisplayPath(record.identity.serial));
    json.Key("fsUuid").String(DisplayPath(record.identity.fsUuid));
    json.Key("rotational");
    if (record.identity.rotational) {
      json.Boolean(*record.identity.rotational);
    } else {
      json.Null();
    }
    json.Key("sizeBytes");
    if (record.space) {
      json.Integer(static_cast<std::int64_t>(record.space->totalBytes));
    } else {
      json.Null();
    }
    json.Key("freeBytesBefore");
    if (record.space) {
      json.Integer(static_cast<std::int64_t>(record.space->freeBytes));
    } else {
      json.Null();
    }
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("trust").BeginArray();
  for (const platform::TrustNote note : record.trust) json.String(platform::TrustNoteKey(note));
  json.EndArray();
  json.Key("opened").String(OpenedKey(run.details));
  json.Key("phases").BeginObject();
  for (const WorkerPhase phase : engine::kMeasuredPhases) WritePhase(json, record, phase);
  json.EndObject();
  json.Key("temperature");
  WriteTemperature(json, run.speed);
  json.EndObject();
  return json.Take();
}

std::optional<HistoryRecord> ReadRecordLine(std::string_view line, LineProblem* problem) {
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
  if (document->Root().kind() != JsonValue::Kind::Object) {
    *problem = {HistoryProblem::NotJson, {}};
    return std::nullopt;
  }
  FieldReader in(document->Root(), "", problem);
  if (!in.Get("schema", JsonValue::Kind::Number)) return std::nullopt;
  const int version = in.Int<int>("schema", 1, std::numeric_limits<int>::max());
  if (in.Failed()) return std::nullopt;
  if (version > kSchemaVersion) {
    *problem = {HistoryProblem::NewerSchema, "schema"};
    return std::nullopt;
  }

  HistoryRecord record;
  run::RunRecord& run = record.run;
  record.id = in.Text("id", 32);
  record.provenance.korvalo = in.Bytes("korvalo");
  const std::string started = in.Text("started", 32);
  const std::string ended = in.Text("ended", 32);
  record.provenance.host = in.OptionalBytes("host");
  record.provenance.kernel = in.Bytes("kernel");
  run.order.number = in.Int<int>("row", 1, 4);
  const std::string letter = in.Text("letter", 1);
  run.order.blockSize = in.Int<std::int32_t>("blockSize", 1, std::int32_t{1} << 30);
  run.order.count = in.Int<std::int32_t>("count", 1, std::int32_t{1} << 24);
  run.order.random = in.Bool("random");
  const std::optional<JsonValue> drive = in.Get("drive", JsonValue::Kind::Object, true);
  const std::optional<JsonValue> trust = in.Get("trust", JsonValue::Kind::Array);
  const std::string opened = in.Text("opened", 16);
  const std::optional<JsonValue> phases = in.Get("phases", JsonValue::Kind::Object);
  if (in.Failed()) return std::nullopt;

  if (record.id.size() != 32 ||
      record.id.find_first_not_of("0123456789abcdef") != std::string::npos) {
    in.Fail(HistoryProblem::AbsurdValue, "id");
    return std::nullopt;
  }
  const std::optional<std::int64_t> startedMs = ParseIsoTime(started);
  const std::optional<std::int64_t> endedMs = ParseIsoTime(ended);
  if (!startedMs || *startedMs < kEarliestMs || *startedMs > kLatestMs) {
    in.Fail(HistoryProblem::AbsurdValue, "started");
    return std::nullopt;
  }
  if (!endedMs || *endedMs < *startedMs || *endedMs > kLatestMs) {
    in.Fail(HistoryProblem::AbsurdValue, "ended");
    return std::nullopt;
  }
  run.startedUnixMs = *startedMs;
  run.endedUnixMs = *endedMs;
  if (letter.size() != 1 || letter[0] < 'a' || letter[0] > 'z') {
    in.Fail(HistoryProblem::AbsurdValue, "letter");
    return std::nullopt;
  }
  run.order.drive = letter[0];
  run.order.path = run::WorkFilePath(run.order.drive, run.order.number);
  run.result.Drive = run.order.drive;
  run.details.blockSize = run.order.blockSize;
  run.details.count = run.order.count;

  if (drive && !ReadDrive(*drive, record, problem)) return std::nullopt;

  if (trust->Size() > 16) {
    in.Fail(HistoryProblem::AbsurdValue, "trust");
    return std::nullopt;
  }
  for (const JsonValue item : trust->Elements()) {
    const std::optional<platform::TrustNote> note =
        item.kind() == JsonValue::Kind::String ? platform::TrustNoteFromKey(item.Text()) : std::nullopt;
    if (!note) {
      in.Fail(HistoryProblem::AbsurdValue, "trust");
      return std::nullopt;
    }
    record.trust.push_back(*note);
  }

  if (opened == "direct") {
    run.details.opened = true;
  } else if (opened == "writeThrough") {
    run.details.opened = true;
    run.details.cacheDropFallback = true;
  } else if (opened != "notOpened") {
    in.Fail(HistoryProblem::AbsurdValue, "opened");
    return std::nullopt;
  }

  for (const WorkerPhase phase : engine::kMeasuredPhases) {
    if (!ReadPhase(*phases, phase, record, problem)) return std::nullopt;
  }
  // Lines written before the temperature was kept have none.
  if (in.Has("temperature")) {
    const std::optional<JsonValue> temperature = in.Get("temperature", JsonValue::Kind::Object, true);
    if (in.Failed()) return std::nullopt;
    if (temperature && !ReadTemperature(*temperature, record, problem)) {
      return std::nullopt;
    }
  }
  return record;
}

}  // namespace history
