/*
 * Writes one deep-queue record as a single JSON line and reads such lines back, refusing values no
 * run could have produced. QueueRecordLine writes every loop in full, but for the totals only
 * their latency; the reader rebuilds bytes, requests, deepest queue and rate spread from the loops
 * in Derive, and only then checks the stored total latencies against those derived counts.
 * ReadAnyRecordLine sorts a history line into a row, queue or sustained record by its "kind" and
 * "schema" fields and hands it to that kind's reader. AnyRecord's accessors reach whichever of its
 * three records is set.
 */
#include "history/queue_record_line.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

#include "engine/fio_command.h"
#include "engine/loop_spread.h"
#include "engine/queue_figures.h"
#include "history/drive_fields.h"
#include "history/field_reader.h"
#include "history/json.h"
#include "wording/display_path.h"

namespace history {
namespace {

using wording::DisplayPath;
using wording::HistoryProblem;

// The "kind" value that marks a line as a queue test, both when writing and when dispatching.
constexpr std::string_view kKind = "queue";
constexpr std::int64_t kEarliestMs = kEarliestRecordMs;
constexpr std::int64_t kLatestMs = kLatestRecordMs;
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
// Upper bound for loopsAsked, and so also for how many loops a line may hold.
constexpr std::int64_t kMaxLoops = engine::kQueueLoops.most;
// The one bound used both for writing ioUringError and for reading it back, so the two stay in
// step.
constexpr std::int64_t kMaxErrno = 4095;

using engine::kQueueMixKeys;
using engine::kOffsetOrderKeys;
using sys::kIoQueueEngineNames;

// A latency summary's whole nanoseconds, in the order they are written.
struct LatencyField {
  std::string_view key;
  std::int64_t engine::LatencyPercentiles::*field;
};
// Must stay in ascending order: ReadLatency requires each field to be at least the one before it.
constexpr LatencyField kLatencyFields[] = {
    {"min", &engine::LatencyPercentiles::min},   {"p50", &engine::LatencyPercentiles::p50},
    {"p90", &engine::LatencyPercentiles::p90},   {"p99", &engine::LatencyPercentiles::p99},
    {"p999", &engine::LatencyPercentiles::p999}, {"p9999", &engine::LatencyPercentiles::p9999},
    {"max", &engine::LatencyPercentiles::max},
};

// Member pointers to one direction inside a loop and inside the whole result, so one loop of code
// handles read and write alike.
struct Direction {
  std::string_view key;
  engine::QueueDirection engine::QueueLoop::*loop;
  engine::QueueDirection engine::QueueTestResult::*total;
};
constexpr Direction kDirections[] = {
    {"read", &engine::QueueLoop::read, &engine::QueueTestResult::read},
    {"write", &engine::QueueLoop::write, &engine::QueueTestResult::write},
};

template <std::size_t N>
std::optional<std::size_t> IndexOf(const std::string_view (&names)[N], std::string_view name) {
  // Linear search; the position found is what Choice returns.
  const auto* found = std::find(std::begin(names), std::end(names), name);
  if (found == std::end(names)) return std::nullopt;
  return static_cast<std::size_t>(found - std::begin(names));
}

void WriteLatency(JsonWriter& json, const engine::LatencyPercentiles& latency) {
  json.BeginObject();
  // Writes exactly the keys ReadLatency reads: count, the seven percentiles, then mean.
  json.Key("count").Integer(static_cast<std::int64_t>(latency.count));
  for (const LatencyField& f : kLatencyFields) json.Key(f.key).Integer(latency.*f.field);
  json.Key("mean").Double(latency.mean);
  json.EndObject();
}

// What stands for the test, as the window and the terminal show it (engine/queue_figures.h), and
// the fio line that repeats it: for a script, without working it out from the loops again.
void WriteSummary(JsonWriter& json, const QueueRecord& record) {
  // Figures are recomputed from the loops on every write, not stored; ReadQueueObject never reads
  // "summary", so it is output only.
  const engine::QueueTestResult& result = record.result;
  const engine::QueueFigures figures = engine::FiguresOf(result);
  json.Key("summary").BeginObject();
  json.Key("basis").String("medianOfLoops");
  json.Key("latencyFrom").String("submission");
  json.Key("loops").Integer(static_cast<std::int64_t>(result.loops.size()));
  json.Key("shortLoops").Integer(figures.shortLoops);
  for (const Direction& d : kDirections) {
    // Only directions with requests get a summary; a read-only test has no "write" object here.
    if ((result.*d.total).requests == 0) continue;
    const engine::QueueDirectionFigures& direction = d.key == "read" ? figures.read : figures.write;
    json.Key(d.key).BeginObject();
    // Bytes per second divided by a million: 2,500,000,000 B/s is written as 2500.
    json.Key("mbPerSecond").Double(direction.bytesPerSecond / 1e6);
    json.Key("iops").Double(direction.iops);
    json.Key("latencyNs").BeginObject();
    for (const LatencyField& f : kLatencyFields) json.Key(f.key).Integer(direction.latency.*f.field);
    json.Key("mean").Double(direction.latency.mean);
    json.EndObject();
    json.EndObject();
  }
  json.EndObject();
  // Rebuilds the run's settings from the record so the fio line uses the same file size, loops,
  // loop time and seed; the file is kQueueFileName under the drive's root.
  engine::QueueSettings settings;
  settings.folder = record.drive.root;
  settings.fileBytes = record.fileBytes;
  settings.loops = record.loopsAsked;
  settings.loopNanoseconds = record.loopNanoseconds;
  settings.seed = result.seed;
  const std::string file =
      (std::filesystem::path(settings.folder) / engine::kQueueFileName).string();
  json.Key("fio").String(DisplayPath(engine::FioCommandLine(result, settings, file)));
}

// One of `names`, by its index.
template <std::size_t N>
std::size_t Choice(FieldReader& in, std::string_view key, const std::string_view (&names)[N]) {
  // On a failed read or an unknown name it returns 0, with the failure noted in the reader;
  // callers cast the index straight to the enum, so each names array's order is the enum's value
  // order.
  const std::string text = in.Text(key, 32);
  if (in.Failed()) return 0;
  const std::optional<std::size_t> index = IndexOf(names, text);
  if (!index) in.Fail(HistoryProblem::AbsurdValue, key);
  return index.value_or(0);
}

// A byte string that an export may leave out: empty when it is absent.
std::string OptionalBytes(FieldReader& in, std::string_view key) {
  // Used for "host", which QueueRecordLine leaves out when options.withHost is off.
  return in.Has(key) ? in.Bytes(key) : std::string();
}

// Percentiles in order, a mean within them, and a latency for each request counted (a request
// that failed or came up short has its latency but adds no bytes).
bool ReadLatency(FieldReader& in, engine::LatencyPercentiles& latency, std::uint64_t requests) {
  // Rules: count at least the requests counted, percentiles non-decreasing from min to max, and a
  // mean between min and max within a relative 1e-9 of rounding. With min 100 and max 900, a mean
  // of 900.0000005 passes, being under 900.0000009.
  const std::optional<JsonValue> object = in.Get("latency", JsonValue::Kind::Object);
  if (!object) return false;
  FieldReader at = in.Child(*object, "latency");
  latency.count = static_cast<std::uint64_t>(at.Int<std::int64_t>("count", 0, kMaxInt));
  std::int64_t below = 0;
  for (const LatencyField& f : kLatencyFields) {
    // Each percentile's lower bound is the one just read, so p50 below min, or max below p9999,
    // fails.
    latency.*f.field = at.Int<std::int64_t>(f.key, below, kMaxInt);
    below = latency.*f.field;
  }
  latency.mean = at.Number("mean", 0, static_cast<double>(kMaxInt)).value_or(0);
  if (at.Failed()) return false;
  if (latency.count < requests) return at.Fail(HistoryProblem::AbsurdValue, "count"), false;
  // With no latencies, max must be 0; since every percentile is non-negative and ascending up to
  // max, all are then 0, and the mean must be 0 too.
  if (latency.count == 0 ? latency.max != 0 || latency.mean != 0
                         : latency.mean < static_cast<double>(latency.min) * (1 - 1e-9) ||
                               latency.mean > static_cast<double>(latency.max) * (1 + 1e-9)) {
    return at.Fail(HistoryProblem::AbsurdValue, "mean"), false;
  }
  return true;
}

// withTotals is false for the result's own directions, whose bytes and requests come from Derive;
// only their latency is read, checked against the derived request count.
bool ReadDirection(FieldReader& in, std::string_view key, engine::QueueDirection& direction,
                   bool withTotals) {
  const std::optional<JsonValue> object = in.Get(key, JsonValue::Kind::Object);
  if (!object) return false;
  FieldReader at = in.Child(*object, key);
  if (withTotals) {
    direction.bytes = static_cast<std::uint64_t>(at.Int<std::int64_t>("bytes", 0, kMaxInt));
    direction.requests = static_cast<std::uint64_t>(at.Int<std::int64_t>("requests", 0, kMaxInt));
  }
  // The latency is not read once a field of this direction has already failed.
  return !at.Failed() && ReadLatency(at, direction.latency, direction.requests);
}

bool ReadLoop(FieldReader& in, const engine::QueueTest& test, engine::QueueLoop& loop) {
  loop.bytes = static_cast<std::uint64_t>(in.Int<std::int64_t>("bytes", 0, kMaxInt));
  // At least one nanosecond, so a loop always has a nonzero time.
  loop.nanoseconds = in.Int<std::int64_t>("nanoseconds", 1, kMaxInt);
  // An average of whole depths over time, within rounding of the deepest.
  loop.meanDepth = in.Number("meanDepth", 0, test.depth * (1 + 1e-9)).value_or(0);
  // The deepest queue a loop saw can be 0 up to the test's depth, never beyond.
  loop.depthReached = static_cast<int>(in.Int<std::int64_t>("depthReached", 0, test.depth));
  for (const Direction& d : kDirections) {
    if (!ReadDirection(in, d.key, loop.*d.loop, true)) return false;
  }
  if (in.Failed()) return false;
  // A loop's bytes must be exactly its read bytes plus its write bytes, and a pure read or pure
  // write test may have no requests on the other side.
  if (loop.read.bytes + loop.write.bytes != loop.bytes ||
      (test.mix == engine::QueueMix::Read && loop.write.requests != 0) ||
      (test.mix == engine::QueueMix::Write && loop.read.requests != 0)) {
    return in.Fail(HistoryProblem::AbsurdValue, "bytes"), false;
  }
  return true;
}

bool ReadTest(FieldReader& in, engine::QueueTest& test) {
  const std::optional<JsonValue> object = in.Get("test", JsonValue::Kind::Object);
  if (!object) return false;
  FieldReader at = in.Child(*object, "test");
  test.order = static_cast<engine::OffsetOrder>(Choice(at, "order", kOffsetOrderKeys));
  test.mix = static_cast<engine::QueueMix>(Choice(at, "mix", kQueueMixKeys));
  // A mixed test's own; earlier versions wrote it for every test.
  if (test.mix == engine::QueueMix::Mixed || at.Has("readPercent")) {
    test.readPercent = static_cast<int>(
        at.Int<std::int64_t>("readPercent", engine::kQueueReadPercent.least, engine::kQueueReadPercent.most));
  }
  test.blockSize = static_cast<std::int32_t>(
      at.Int<std::int64_t>("blockSize", engine::kQueueBlockSize.least, engine::kQueueBlockSize.most));
  test.depth = static_cast<int>(
      at.Int<std::int64_t>("depth", engine::kQueueDepth.least, engine::kQueueDepth.most));
  test.threads = static_cast<int>(
      at.Int<std::int64_t>("threads", engine::kQueueThreads.least, engine::kQueueThreads.most));
  if (at.Failed()) return false;
  // Each field was in its own range, but the combination can still be refused; that failure is
  // reported under "blockSize".
  if (!engine::IsValidQueueTest(test)) return at.Fail(HistoryProblem::AbsurdValue, "blockSize"), false;
  return true;
}

bool ReadDrive(FieldReader& in, QueueRecord& record) {
  const std::optional<JsonValue> object = in.Get("drive", JsonValue::Kind::Object);
  if (!object) return false;
  FieldReader at = in.Child(*object, "drive");
  return ReadDriveFields(at, {record.drive, record.identity, record.space});
}

bool ReadTrust(FieldReader& in, QueueRecord& record) {
  const std::optional<JsonValue> trust = in.Get("trust", JsonValue::Kind::Array);
  if (!trust) return false;
  // More than 16 notes is refused before any element is looked at.
  if (trust->Size() > 16) return in.Fail(HistoryProblem::AbsurdValue, "trust"), false;
  for (const JsonValue item : trust->Elements()) {
    const std::optional<drives::TrustNote> note =
        item.kind() == JsonValue::Kind::String ? drives::TrustNoteFromKey(item.Text()) : std::nullopt;
    // Every element must be a string naming a known note; notes are appended, so the record's
    // trust list must start empty.
    if (!note) return in.Fail(HistoryProblem::AbsurdValue, "trust"), false;
    record.trust.push_back(*note);
  }
  return true;
}

// What follows from the loops: the totals, the deepest queue and the spread of the loops' rates.
void Derive(engine::QueueTestResult& result) {
  // Adds onto the result's totals and takes the maximum with its depthReached, so the result must
  // start at zero, as a new QueueRecord does.
  std::vector<double> rates;
  for (const engine::QueueLoop& loop : result.loops) {
    rates.push_back(loop.BytesPerSecond());
    for (const Direction& d : kDirections) {
      (result.*d.total).bytes += (loop.*d.loop).bytes;
      (result.*d.total).requests += (loop.*d.loop).requests;
    }
    result.depthReached = std::max(result.depthReached, loop.depthReached);
  }
  result.spread = engine::SpreadOfLoops(rates);
}

// Order matters: plain fields are read and checked first, then drive, trust, test and engine, then
// the loops, then Derive, and only then the total latencies, which need Derive's request counts.
std::optional<QueueRecord> ReadQueueObject(JsonValue root, LineProblem* problem) {
  FieldReader in(root, "", problem);
  QueueRecord record;
  record.id = in.Text("id", 32);
  record.runId = in.Text("run", 32);
  record.provenance.korvalo = in.Bytes("korvalo");
  const std::string started = in.Text("started", 32);
  const std::string ended = in.Text("ended", 32);
  record.provenance.host = OptionalBytes(in, "host");
  record.provenance.kernel = in.Bytes("kernel");
  // FieldReader records only its first problem; stopping here keeps the id check from reporting
  // over a missing field.
  if (in.Failed()) return std::nullopt;
  if (!IsRecordId(record.id)) return in.Fail(HistoryProblem::AbsurdValue, "id"), std::nullopt;
  if (!IsRecordId(record.runId)) return in.Fail(HistoryProblem::AbsurdValue, "run"), std::nullopt;
  const std::optional<std::int64_t> startedMs = ParseIsoTime(started);
  const std::optional<std::int64_t> endedMs = ParseIsoTime(ended);
  // The start must lie between kEarliestMs and kLatestMs; the end may not come before the start
  // nor after kLatestMs.
  if (!startedMs || *startedMs < kEarliestMs || *startedMs > kLatestMs) {
    return in.Fail(HistoryProblem::AbsurdValue, "started"), std::nullopt;
  }
  if (!endedMs || *endedMs < *startedMs || *endedMs > kLatestMs) {
    return in.Fail(HistoryProblem::AbsurdValue, "ended"), std::nullopt;
  }
  record.startedUnixMs = *startedMs;
  record.endedUnixMs = *endedMs;
  if (!ReadDrive(in, record) || !ReadTrust(in, record)) return std::nullopt;

  engine::QueueTestResult& result = record.result;
  if (!ReadTest(in, result.test)) return std::nullopt;
  result.engine = static_cast<sys::IoQueueEngine>(Choice(in, "engine", kIoQueueEngineNames));
  // Written since io_uring could run without registered buffers; before, it always had them.
  result.registeredBuffers = result.engine == sys::IoQueueEngine::IoUring &&
                             (!in.Has("registeredBuffers") || in.Bool("registeredBuffers"));
  if (in.Has("ioUringError")) {
    // When present it must be 1 through kMaxErrno; absent leaves it unset.
    result.ioUringError = static_cast<int>(in.Int<std::int64_t>("ioUringError", 1, kMaxErrno));
  }
  // The seed is written as a decimal string, so it is read as text and parsed whole: "42" is
  // taken, but "42x" or "" fails on "seed".
  const std::string seed = in.Text("seed", 20);
  record.fileBytes = in.Int<std::int64_t>("fileBytes", std::int64_t{1} << 20, kMaxInt);
  record.loopsAsked = static_cast<int>(in.Int<std::int64_t>("loopsAsked", 1, kMaxLoops));
  record.loopNanoseconds = in.Int<std::int64_t>("loopNanoseconds", 1, kMaxInt);
  const std::optional<JsonValue> loops = in.Get("loops", JsonValue::Kind::Array);
  if (in.Failed()) return std::nullopt;
  const auto [seedEnd, seedError] = std::from_chars(seed.data(), seed.data() + seed.size(), result.seed);
  if (seed.empty() || seed[0] == '+' || seedError != std::errc() || seedEnd != seed.data() + seed.size()) {
    return in.Fail(HistoryProblem::AbsurdValue, "seed"), std::nullopt;
  }
  // Whole MiB only, matching how MakeQueueRecords rounds the size: 3,145,728 is taken, 3,145,729
  // is not.
  if (record.fileBytes % (std::int64_t{1} << 20) != 0) {
    return in.Fail(HistoryProblem::AbsurdValue, "fileBytes"), std::nullopt;
  }
  if (result.engine == sys::IoQueueEngine::LibAio && in.Has("registeredBuffers") &&
      in.Bool("registeredBuffers")) {
    return in.Fail(HistoryProblem::AbsurdValue, "registeredBuffers"), std::nullopt;
  }
  // The writer leaves ioUringError out when the best engine ran, so it is cleared here the same
  // way.
  if (result.RanOnBestEngine()) result.ioUringError = 0;
  // There must be at least one loop and no more than the loops asked for: with loopsAsked 5, six
  // loops fail.
  if (loops->Size() < 1 || loops->Size() > static_cast<std::size_t>(record.loopsAsked)) {
    return in.Fail(HistoryProblem::AbsurdValue, "loops"), std::nullopt;
  }
  std::size_t index = 0;
  for (const JsonValue item : loops->Elements()) {
    // Names the failing loop in the problem, as "loops.0", "loops.1" and so on.
    const std::string key = "loops." + std::to_string(index++);
    if (item.kind() != JsonValue::Kind::Object) {
      return in.Fail(HistoryProblem::WrongType, key), std::nullopt;
    }
    // Each loop gets its own reader over that element, reporting into the same problem.
    FieldReader at(item, key, problem);
    engine::QueueLoop loop;
    if (!ReadLoop(at, result.test, loop)) return std::nullopt;
    result.loops.push_back(loop);
  }
  Derive(result);
  // Reads only the latencies of the totals that Derive just filled, so a count below the derived
  // requests fails here.
  for (const Direction& d : kDirections) {
    if (!ReadDirection(in, d.key, result.*d.total, false)) return std::nullopt;
  }
  return record;
}

}  // namespace

std::string QueueRecordLine(const QueueRecord& record, const LineOptions& options) {
  const engine::QueueTestResult& result = record.result;
  const engine::QueueTest& test = result.test;
  JsonWriter json;
  json.BeginObject();
  // "schema" and "kind" are what ReadAnyRecordLine looks for to tell this line from a row's.
  json.Key("schema").Integer(kKindsSchemaVersion);
  json.Key("kind").String(kKind);
  json.Key("id").String(record.id);
  json.Key("run").String(record.runId);
  json.Key("korvalo").String(DisplayPath(record.provenance.korvalo));
  json.Key("started").String(IsoTime(record.startedUnixMs));
  json.Key("ended").String(IsoTime(record.endedUnixMs));
  if (options.withHost) json.Key("host").String(DisplayPath(record.provenance.host));
  json.Key("kernel").String(DisplayPath(record.provenance.kernel));
  json.Key("drive");
  WriteDriveFields(json, {record.drive, record.identity, record.space, options.withSerial});
  json.Key("trust").BeginArray();
  for (const drives::TrustNote note : record.trust) json.String(drives::TrustNoteKey(note));
  json.EndArray();
  json.Key("test").BeginObject();
  json.Key("order").String(engine::OffsetOrderKey(test.order));
  json.Key("mix").String(engine::QueueMixKey(test.mix));
  // readPercent is written only for a mixed test; the reader still takes it from any test.
  if (test.mix == engine::QueueMix::Mixed) json.Key("readPercent").Integer(test.readPercent);
  json.Key("blockSize").Integer(test.blockSize);
  json.Key("depth").Integer(test.depth);
  json.Key("threads").Integer(test.threads);
  json.EndObject();
  json.Key("engine").String(sys::IoQueueEngineName(result.engine));
  if (result.engine == sys::IoQueueEngine::IoUring) {
    json.Key("registeredBuffers").Boolean(result.registeredBuffers);
  }
  // Written only when the best engine did not run and the number lies in the reader's range, so
  // every written value reads back.
  if (!result.RanOnBestEngine() && result.ioUringError > 0 && result.ioUringError <= kMaxErrno) {
    json.Key("ioUringError").Integer(result.ioUringError);
  }
  // Written as a decimal string, the form ReadQueueObject parses with from_chars.
  json.Key("seed").String(std::to_string(result.seed));
  json.Key("fileBytes").Integer(record.fileBytes);
  json.Key("loopsAsked").Integer(record.loopsAsked);
  json.Key("loopNanoseconds").Integer(record.loopNanoseconds);
  json.Key("loops").BeginArray();
  for (const engine::QueueLoop& loop : result.loops) {
    json.BeginObject();
    json.Key("bytes").Integer(static_cast<std::int64_t>(loop.bytes));
    json.Key("nanoseconds").Integer(loop.nanoseconds);
    json.Key("meanDepth").Double(loop.meanDepth);
    json.Key("depthReached").Integer(loop.depthReached);
    for (const Direction& d : kDirections) {
      const engine::QueueDirection& direction = loop.*d.loop;
      json.Key(d.key).BeginObject();
      json.Key("bytes").Integer(static_cast<std::int64_t>(direction.bytes));
      json.Key("requests").Integer(static_cast<std::int64_t>(direction.requests));
      json.Key("latency");
      WriteLatency(json, direction.latency);
      json.EndObject();
    }
    json.EndObject();
  }
  json.EndArray();
  // For the totals only the latency is written; their bytes and requests come back from the loops.
  for (const Direction& d : kDirections) {
    json.Key(d.key).BeginObject().Key("latency");
    WriteLatency(json, (result.*d.total).latency);
    json.EndObject();
  }
  if (options.withSummary) WriteSummary(json, record);
  json.EndObject();
  return json.Take();
}

std::optional<QueueRecord> ReadQueueRecordLine(std::string_view line, LineProblem* problem) {
  AnyRecord any = ReadAnyRecordLine(line, problem);
  // A line of another kind is not a queue test: a row's line reports a missing "kind", a sustained
  // test's an unexpected one.
  if (any.queue) return std::move(any.queue);
  if (any.row) *problem = {HistoryProblem::MissingField, "kind"};
  if (any.sustained) *problem = {HistoryProblem::AbsurdValue, "kind"};
  return std::nullopt;
}

const std::string& AnyRecord::Id() const {
  // Checks row, then queue, then sustained, returning from the first one that is set.
  return row ? row->id : queue ? queue->id : sustained->id;
}

std::string& AnyRecord::Host() {
  return row ? row->provenance.host : queue ? queue->provenance.host : sustained->provenance.host;
}

// Shares the non-const overload's choice of record instead of repeating it.
const std::string& AnyRecord::Host() const { return const_cast<AnyRecord&>(*this).Host(); }

std::int64_t AnyRecord::StartedUnixMs() const {
  return row ? row->run.startedUnixMs : queue ? queue->startedUnixMs : sustained->startedUnixMs;
}

std::string AnyRecord::Line() const {
  return row ? RecordLine(*row) : queue ? QueueRecordLine(*queue) : SustainedRecordLine(*sustained);
}

// Lines without a "kind" go to the row reader unparsed. Among lines with a kind, the schema comes
// first: schema 3 with kind "queue" is NewerSchema on "schema", schema 2 with kind "disk" is
// NewerSchema on "kind", and schema 1 with kind "queue" is AbsurdValue on "schema".
AnyRecord ReadAnyRecordLine(std::string_view line, LineProblem* problem) {
  AnyRecord any;
  // A row's line names no "kind": it is read as it always was, parsed once. The key can stand in
  // a row's line only as a key, since a quote inside a string is written as \".
  if (line.find("\"kind\"") == std::string_view::npos || line.size() > kMaxLineBytes) {
    any.row = ReadRecordLine(line, problem);
    return any;
  }
  const std::optional<JsonDocument> document = ParseJson(line);
  const std::optional<JsonValue> kind =
      document && document->Root().kind() == JsonValue::Kind::Object
          ? document->Root().Member("kind")
          : std::nullopt;
  // Valid JSON that is not an object, or has no "kind" member, is still read as a row.
  if (!kind) {
    any.row = ReadRecordLine(line, problem);
    return any;
  }
  FieldReader in(document->Root(), "", problem);
  const int version = static_cast<int>(in.Int<std::int64_t>("schema", 1, std::numeric_limits<int>::max()));
  if (in.Failed()) return any;
  const bool known = kind->kind() == JsonValue::Kind::String &&
                     (kind->Text() == kKind || kind->Text() == kSustainedKind);
  // A newer schema, or an unknown kind string, is marked NewerSchema so a reader skips the line
  // and keeps it in the file.
  if (version > kKindsSchemaVersion || (kind->kind() == JsonValue::Kind::String && !known)) {
    *problem = {HistoryProblem::NewerSchema, version > kKindsSchemaVersion ? "schema" : "kind"};
    return any;
  }
  if (kind->kind() != JsonValue::Kind::String) {
    *problem = {HistoryProblem::WrongType, "kind"};
    return any;
  }
  if (version != kKindsSchemaVersion) {
    *problem = {HistoryProblem::AbsurdValue, "schema"};
    return any;
  }
  if (kind->Text() == kSustainedKind) {
    any.sustained = ReadSustainedObject(document->Root(), problem);
  } else {
    any.queue = ReadQueueObject(document->Root(), problem);
  }
  return any;
}

}  // namespace history
