/*
 * Checks the history's record line in both directions: RecordLine turns a HistoryRecord into one
 * line of JSON text, and ReadRecordLine reads it back or refuses it, filling a LineProblem with
 * the problem's kind and the field it lies in. RoundTrip writes a record and reads it again, and
 * ExpectSameRecord compares the two field by field. The tests feed it full, bare and awkward
 * sample records, hand-broken lines, and the report wording, which must come out the same after a
 * round trip. The ISO time helpers and the JSON parser and writer that the line rests on are
 * checked on their own at the end.
 */
#include "history/record_line.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "history/json.h"
#include "history/sample_records.h"
#include "wording/report_lines.h"
#include "wording/result_explanations.h"

namespace {

using history::HistoryRecord;
using history::ReadRecordLine;
using history::RecordLine;
using testing_support::FullHistoryRecord;
using wording::HistoryProblem;

// Writes the record with the given options and reads the line back. A refusal fails the current
// test, naming the refused field and the problem's number. The function then returns a default
// HistoryRecord, so the caller's comparisons still run and report each difference instead of
// reading an empty optional.
HistoryRecord RoundTrip(const HistoryRecord& record, const history::LineOptions& options = {}) {
  history::LineProblem problem;
  const std::optional<HistoryRecord> read = ReadRecordLine(RecordLine(record, options), &problem);
  EXPECT_TRUE(read.has_value()) << "field " << problem.field << " problem "
                                << static_cast<int>(problem.problem);
  return read.value_or(HistoryRecord{});
}

// One helper checks all four phases, so each failure is tagged with the phase's name to show which
// one differs.
void ExpectSamePhase(const engine::PhaseDetails& a, const engine::PhaseDetails& b,
                     const char* name) {
  EXPECT_EQ(a.ran, b.ran) << name;
  EXPECT_EQ(a.whole, b.whole) << name;
  EXPECT_EQ(a.attempted, b.attempted) << name;
  EXPECT_EQ(a.ticks, b.ticks) << name;
}

// Every field of the record, one by one.
void ExpectSameRecord(const HistoryRecord& a, const HistoryRecord& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.provenance.korvalo, b.provenance.korvalo);
  EXPECT_EQ(a.provenance.host, b.provenance.host);
  EXPECT_EQ(a.provenance.kernel, b.provenance.kernel);
  EXPECT_EQ(a.run.order, b.run.order);
  // ASSERT rather than EXPECT: if only one side has a drive, dereferencing both below would be
  // invalid, so the comparison stops here.
  ASSERT_EQ(a.run.drive.has_value(), b.run.drive.has_value());
  if (a.run.drive) {
    const drives::Drive& x = *a.run.drive;
    const drives::Drive& y = *b.run.drive;
    EXPECT_EQ(x.letter, y.letter);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.mountPoint, y.mountPoint);
    EXPECT_EQ(x.root, y.root);
    EXPECT_EQ(x.source, y.source);
    EXPECT_EQ(x.fsType, y.fsType);
    EXPECT_EQ(x.mountOptions, y.mountOptions);
    EXPECT_EQ(x.devMajor, y.devMajor);
    EXPECT_EQ(x.devMinor, y.devMinor);
    EXPECT_EQ(x.bytesPerSector, y.bytesPerSector);
    EXPECT_EQ(x.mountId, y.mountId);
    EXPECT_EQ(x.disk, y.disk);
  }
  const engine::TBenchResult& r = a.run.result;
  const engine::TBenchResult& s = b.run.result;
  EXPECT_EQ(r.WriteRate, s.WriteRate);
  EXPECT_EQ(r.WriteTime, s.WriteTime);
  EXPECT_EQ(r.RandWriteTime, s.RandWriteTime);
  EXPECT_EQ(r.ReadRate, s.ReadRate);
  EXPECT_EQ(r.ReadTime, s.ReadTime);
  EXPECT_EQ(r.RandReadTime, s.RandReadTime);
  EXPECT_EQ(r.RandReadRate, s.RandReadRate);
  EXPECT_EQ(r.RandWriteRate, s.RandWriteRate);
  EXPECT_EQ(r.Drive, s.Drive);
  EXPECT_EQ(a.run.details.blockSize, b.run.details.blockSize);
  EXPECT_EQ(a.run.details.count, b.run.details.count);
  ExpectSamePhase(a.run.details.write, b.run.details.write, "write");
  ExpectSamePhase(a.run.details.randomWrite, b.run.details.randomWrite, "randomWrite");
  ExpectSamePhase(a.run.details.read, b.run.details.read, "read");
  ExpectSamePhase(a.run.details.randomRead, b.run.details.randomRead, "randomRead");
  EXPECT_EQ(a.run.details.opened, b.run.details.opened);
  EXPECT_EQ(a.run.details.cacheDropFallback, b.run.details.cacheDropFallback);
  EXPECT_EQ(a.run.startedUnixMs, b.run.startedUnixMs);
  EXPECT_EQ(a.run.endedUnixMs, b.run.endedUnixMs);
  // Identity, space, trust and speed are compared as wholes through their own operator==, not
  // member by member.
  EXPECT_EQ(a.identity, b.identity);
  EXPECT_EQ(a.space, b.space);
  EXPECT_EQ(a.trust, b.trust);
  EXPECT_EQ(a.run.speed, b.run.speed);
}

// The last check writes the read-back record again and demands the same line byte for byte. This
// catches a field that reads back equal but would be written differently.
TEST(RecordLine, EveryFieldComesBack) {
  const HistoryRecord record = FullHistoryRecord();
  const HistoryRecord read = RoundTrip(record);
  ExpectSameRecord(record, read);
  EXPECT_EQ(RecordLine(read), RecordLine(record));
}

TEST(RecordLine, OptionalPartsComeBackAsNone) {
  const HistoryRecord record = testing_support::BareHistoryRecord();
  ExpectSameRecord(record, RoundTrip(record));

  // Besides the bare sample, a full record with only these parts turned off shows that each one
  // comes back as none while everything around it is present.
  HistoryRecord direct = FullHistoryRecord();
  direct.run.details.cacheDropFallback = false;
  direct.run.drive->mountId.reset();
  direct.identity.rotational.reset();
  ExpectSameRecord(direct, RoundTrip(direct));
}

// A record read back is judged as it is read: the write's cliff and the disk's heat come with its
// speed, for every view of it to show without analysing it again.
TEST(RecordLine, ARecordReadBackComesWithWhatItsSpeedSays) {
  HistoryRecord record = FullHistoryRecord();
  run::PhaseSpeed& write = record.run.speed->phases.front();
  ASSERT_EQ(write.phase, engine::WorkerPhase::Write);
  write.points.clear();
  // 400 points a tenth of a second apart: 480 MB/s for the first 68 (up to 6.8 s) and 95 after.
  // The reader must find this fall as a write cliff from 480 to 95.
  for (int i = 1; i <= 400; ++i) write.points.push_back({i * 0.1, i <= 68 ? 480.0 : 95.0});
  const HistoryRecord read = RoundTrip(record);
  ASSERT_TRUE(read.run.speed);
  const run::SpeedVerdicts& verdicts = read.run.speed->verdicts;
  ASSERT_TRUE(verdicts.writeCliff);
  EXPECT_NEAR(verdicts.writeCliff->mbPerSecondBefore, 480, 1e-9);
  EXPECT_NEAR(verdicts.writeCliff->mbPerSecondAfter, 95, 1e-9);
  ASSERT_TRUE(verdicts.heat);
  // The points were changed only for the write phase, so 57.5 is the highest temperature already
  // in the full sample's line.
  EXPECT_EQ(verdicts.heat->highestCelsius, 57.5);
}

// Paths are bytes: tabs, newlines, backslashes, the yen sign and bytes that are not UTF-8 all
// come back exactly, while the line itself stays valid UTF-8 on one line.
TEST(RecordLine, AnyBytesOfAPathComeBackAndTheLineStaysOneUtf8Line) {
  const HistoryRecord record = testing_support::AwkwardStringsHistoryRecord();
  const std::string line = RecordLine(record);
  // The paths hold bytes that are not UTF-8, yet the line must be valid UTF-8 with no raw newline
  // or tab; the round trip below then shows that the bytes themselves came back.
  EXPECT_TRUE(history::IsUtf8(line));
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\t'), std::string::npos);
  ExpectSameRecord(record, RoundTrip(record));
}

TEST(RecordLine, HostAndSerialAreLeftOutUnlessAskedFor) {
  const HistoryRecord record = FullHistoryRecord();
  // With these options the host and the serial must not appear anywhere in the line. When read
  // back they are empty strings, while the model, which is not left out, still comes back.
  const std::string line = RecordLine(record, {false, false});
  EXPECT_EQ(line.find(record.provenance.host), std::string::npos);
  EXPECT_EQ(line.find(record.identity.serial), std::string::npos);
  const HistoryRecord read = RoundTrip(record, {false, false});
  EXPECT_EQ(read.provenance.host, "");
  EXPECT_EQ(read.identity.serial, "");
  EXPECT_EQ(read.identity.model, record.identity.model);
}

// The report's own cases: a record read back gives its fifteen list lines and their tooltips
// byte for byte, with either decimal separator.
TEST(RecordLine, AReadRecordGivesItsListLinesByteForByte) {
  struct Case {
    const char* name;
    void (*change)(HistoryRecord&);
  };
  // Each case applies its change to a fresh full record. The first case changes nothing, and the
  // rest push times, rates and sizes to zero, to failure and to the ends of their ranges.
  const Case cases[] = {
      {"every field distinct", [](HistoryRecord&) {}},
      {"zero times",
       [](HistoryRecord& r) {
         r.run.result.WriteTime = 0;
         r.run.result.ReadTime = 0;
         r.run.result.WriteRate = 0;
         r.run.result.ReadRate = 0;
       }},
      {"failed transfers",
       [](HistoryRecord& r) {
         r.run.details.write = {true, 100, 512, 90};
         r.run.result.WriteRate = 0.55f;
       }},
      {"random off",
       [](HistoryRecord& r) {
         r.run.order.random = false;
         r.run.details.randomWrite = {};
         r.run.details.randomRead = {};
         r.run.result.RandWriteTime = r.run.result.RandReadTime = 0;
         r.run.result.RandWriteRate = r.run.result.RandReadRate = 0;
       }},
      {"smallest size: 8 KB x 128",
       [](HistoryRecord& r) {
         r.run.order.blockSize = r.run.details.blockSize = 8192;
         r.run.order.count = r.run.details.count = 128;
         r.run.details.write = {true, 128, 128, 1};
         r.run.details.randomWrite = {true, 128, 128, 1};
         r.run.details.read = {true, 128, 128, 1};
         r.run.details.randomRead = {true, 128, 128, 1};
         r.run.result.WriteTime = 0.001f;
         r.run.result.WriteRate = 1000.0f;
       }},
      {"largest size: 4096 KB x 16384",
       [](HistoryRecord& r) {
         r.run.order.blockSize = r.run.details.blockSize = 4194304;
         r.run.order.count = r.run.details.count = 16384;
         r.run.details.write = {true, 16384, 16384, 2000000000};
         r.run.result.WriteTime = 2.0e6f;
         // 16384 blocks of 4 MiB make 65536 MiB, and 65536 over the WriteTime of 2.0e6 is
         // 0.032768, written here as the nearest float's digits. The line must keep enough digits
         // for this float to read back equal.
         r.run.result.WriteRate = 0.0327680006f;
         r.run.result.RandReadRate = 1.0e-38f;  // below the smallest normal float
       }},
  };
  // The record is rebuilt for each case, so one case's change never carries into the next.
  for (const Case& c : cases) {
    HistoryRecord record = FullHistoryRecord();
    c.change(record);
    const HistoryRecord read = RoundTrip(record);
    // Both decimal separators are tried, because the report's wording depends on the separator and
    // the float values must survive either way.
    for (const char separator : {'.', ','}) {
      EXPECT_EQ(wording::ReportLines(read.run.order.number, read.run.result, separator),
                wording::ReportLines(record.run.order.number, record.run.result, separator))
          << c.name;
      // The explanations also read the run details, so the phases' counts must come back, not only
      // the rates.
      EXPECT_EQ(wording::ResultExplanations(read.run.result, read.run.details, separator),
                wording::ResultExplanations(record.run.result, record.run.details, separator))
          << c.name;
    }
  }
}

// A copy of the full record's line with one piece replaced.
std::string LineWith(const std::string& from, const std::string& to) {
  // Starts from the full sample's own line, so every case differs from a valid line in exactly the
  // one piece replaced.
  std::string line = RecordLine(FullHistoryRecord());
  const std::size_t at = line.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // If the piece is not found, the line stays valid. The case then fails twice: once here, and
  // again when the reader accepts the line.
  if (at != std::string::npos) line.replace(at, from.size(), to);
  return line;
}

// The full record's write series, as its line holds it.
const std::string kWriteSeries = "\"series\":{\"start\":0,\"points\":[[1,2.5]]}";

// n points of a series, a second apart.
std::string ManyPoints(int n) {
  std::string points;
  // For n = 3 this gives [1,1],[2,1],[3,1]: times rising by one, each at rate 1.
  for (int i = 1; i <= n; ++i) points += (i > 1 ? ",[" : "[") + std::to_string(i) + ",1]";
  return points;
}

TEST(RecordLine, ALineThatCannotBeTrustedSaysWhichFieldAndWhy) {
  struct Case {
    std::string line;
    HistoryProblem problem;
    std::string field;
  };
  // Problems found before any field is read (not JSON, not UTF-8) name no field; the others name
  // the field's dotted path, such as phases.write.ticks. A duplicated key, a lone surrogate escape
  // and 40 nested brackets all count as NotJson. A value of the wrong form (a string, 5.5 or 1e3
  // for an integer, 1 for a bool, a string for a series) is WrongType. A well-formed value out of
  // range or inconsistent with the rest is AbsurdValue.
  const Case cases[] = {
      {"", HistoryProblem::NotJson, ""},
      {"[1,2]", HistoryProblem::NotJson, ""},
      {LineWith("\"count\":512", "\"count\":512,\"count\":513"), HistoryProblem::NotJson, ""},
      {LineWith("usb stick", "usb\xFFstick"), HistoryProblem::NotUtf8, ""},
      {LineWith("\"kernel\":\"6.1", "\"kernel\":\"\\ud800"), HistoryProblem::NotJson, ""},
      {LineWith("\"count\":512", "\"count\":\"512\""), HistoryProblem::WrongType, "count"},
      {LineWith("\"count\":512", "\"count\":5.5"), HistoryProblem::WrongType, "count"},
      {LineWith("\"count\":512", "\"count\":-1"), HistoryProblem::AbsurdValue, "count"},
      {LineWith("\"count\":512", "\"count\":99999999999999999999999"),
       HistoryProblem::AbsurdValue, "count"},
      {LineWith("\"schema\":1", "\"schema\":2"), HistoryProblem::NewerSchema, "schema"},
      {LineWith("\"schema\":1,", ""), HistoryProblem::MissingField, "schema"},
      {LineWith("\"row\":2", "\"row\":5"), HistoryProblem::AbsurdValue, "row"},
      {LineWith("\"random\":true", "\"random\":1"), HistoryProblem::WrongType, "random"},
      {LineWith("\"ticks\":1235", "\"ticks\":1e3"), HistoryProblem::WrongType,
       "phases.write.ticks"},
      {LineWith("\"ticks\":1235", "\"ticks\":99999999999"), HistoryProblem::AbsurdValue,
       "phases.write.ticks"},
      {LineWith("\"mbPerSecond\":12.3,", "\"mbPerSecond\":1e300,"), HistoryProblem::AbsurdValue,
       "phases.write.mbPerSecond"},
      {LineWith("\"mbPerSecond\":12.3,", "\"mbPerSecond\":-12.3,"), HistoryProblem::AbsurdValue,
       "phases.write.mbPerSecond"},
      {LineWith("\"secondsText\":\"1.23399996757507\"", "\"secondsText\":\"1.3\""),
       HistoryProblem::AbsurdValue, "phases.write.secondsText"},
      {LineWith("\"bytes\":33554432", "\"bytes\":33554433"), HistoryProblem::AbsurdValue,
       "phases.write.bytes"},
      {LineWith("\"whole\":509", "\"whole\":600"), HistoryProblem::AbsurdValue,
       "phases.randomWrite.whole"},
      {LineWith("\"started\":\"2025", "\"started\":\"1925"), HistoryProblem::AbsurdValue,
       "started"},
      {LineWith("\"started\":\"2025-01-02", "\"started\":\"2025-02-30"),
       HistoryProblem::AbsurdValue, "started"},
      {LineWith("\"id\":\"0123", "\"id\":\"X123"), HistoryProblem::AbsurdValue, "id"},
      {LineWith("\"writeThrough\"]", "\"fast\"]"), HistoryProblem::AbsurdValue, "trust"},
      {LineWith("\"type\":\"removable\"", "\"type\":\"floppy\""), HistoryProblem::AbsurdValue,
       "drive.type"},
      {LineWith("\"freeBytesBefore\":12345678901", "\"freeBytesBefore\":99999999999999"),
       HistoryProblem::AbsurdValue, "drive.freeBytesBefore"},
      {LineWith(kWriteSeries, "\"series\":\"fast\""), HistoryProblem::WrongType,
       "phases.write.series"},
      {LineWith(kWriteSeries, "\"series\":" + std::string(40, '[') + std::string(40, ']')),
       HistoryProblem::NotJson, ""},
      // A series goes forward in time, at rates no drive is far from.
      {LineWith(kWriteSeries, "\"series\":{\"start\":0,\"points\":[[2,1],[1,1]]}"),
       HistoryProblem::AbsurdValue, "phases.write.series.points"},
      {LineWith(kWriteSeries, "\"series\":{\"start\":0,\"points\":[[1,-2.5]]}"),
       HistoryProblem::AbsurdValue, "phases.write.series.points"},
      {LineWith(kWriteSeries, "\"series\":{\"start\":0,\"points\":[[1,2.5,3]]}"),
       HistoryProblem::WrongType, "phases.write.series.points"},
      {LineWith(kWriteSeries, "\"series\":{\"start\":-1,\"points\":[]}"),
       HistoryProblem::AbsurdValue, "phases.write.series.start"},
      {LineWith(kWriteSeries, "\"series\":{\"start\":0,\"points\":[" + ManyPoints(5000) + "]}"),
       HistoryProblem::AbsurdValue, "phases.write.series.points"},
      {LineWith("\"highest\":57.5", "\"highest\":5700"), HistoryProblem::AbsurdValue,
       "temperature.highest"},
      {LineWith("\"mountPoint\":\"/media", "\"mountPoint\":\"" + std::string(5000, 'a')),
       HistoryProblem::AbsurdValue, "drive.mountPoint"},
  };
  for (const Case& c : cases) {
    // A fresh LineProblem for each case, so a field named by an earlier case cannot leak into this
    // one.
    history::LineProblem problem;
    // Messages are cut to 200 characters because some lines hold 5000-character paths or 5000
    // points.
    EXPECT_FALSE(ReadRecordLine(c.line, &problem).has_value()) << c.line.substr(0, 200);
    EXPECT_EQ(problem.problem, c.problem) << c.line.substr(0, 200);
    EXPECT_EQ(problem.field, c.field) << c.line.substr(0, 200);
  }
}

TEST(RecordLine, ARandomPhaseThatRanWithoutRandomAccessIsRefused) {
  HistoryRecord record = FullHistoryRecord();
  // The full record's random phases ran, so turning random access off leaves the two disagreeing,
  // and the reader names phases.randomWrite.ran.
  record.run.order.random = false;
  history::LineProblem problem;
  EXPECT_FALSE(ReadRecordLine(RecordLine(record), &problem).has_value());
  EXPECT_EQ(problem.field, "phases.randomWrite.ran");
}

TEST(IsoTime, WritesAndReadsUtcWithMilliseconds) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // The epoch, a time with milliseconds, a leap day and the last millisecond of 2099 must each be
  // written and parsed as the same pair.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1735787045678, "2025-01-02T03:04:05.678Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {4102444799999, "2099-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(history::IsoTime(c.ms), c.text);
    EXPECT_EQ(history::ParseIsoTime(c.text), c.ms);
  }
  // When reading, seconds without a fraction are accepted and count as .000.
  EXPECT_EQ(history::ParseIsoTime("2025-01-02T03:04:05Z"), 1735787045000);
  // Refused: a space instead of T, month 13, hour 24, a two-digit fraction, an offset other than
  // Z, and the empty string.
  for (const char* bad : {"2025-01-02 03:04:05Z", "2025-13-01T00:00:00Z", "2025-01-02T24:00:00Z",
                          "2025-01-02T03:04:05.67Z", "2025-01-02T03:04:05+01:00", ""}) {
    EXPECT_FALSE(history::ParseIsoTime(bad).has_value()) << bad;
  }
}

TEST(Json, ParsesOnlyWhatTheGrammarAllows) {
  // Accepted: a zero, a signed exponent, escapes including a surrogate pair, empty containers,
  // whitespace around a value, and a bare literal.
  for (const char* good : {"0", "-0.5e+3", "\"\\u00e9\\ud83d\\ude00\"", "[]", "{}", " [1, {\"a\":null}] ",
                           "true"}) {
    EXPECT_TRUE(history::ParseJson(good).has_value()) << good;
  }
  // Refused: a leading zero, bare or missing fraction digits, a plus sign, an empty exponent,
  // trailing commas, unquoted keys or strings, a raw tab inside a string, a truncated literal,
  // content after the value, an unknown escape, a lone low surrogate, NaN and a lone minus.
  for (const char* bad : {"01", "1.", ".5", "+1", "1e", "[1,]", "{\"a\":1,}", "{a:1}", "\"\t\"",
                          "'x'", "nul", "[1] 2", "\"\\x41\"", "\"\\udc00\"", "NaN", "-"}) {
    EXPECT_FALSE(history::ParseJson(bad).has_value()) << bad;
  }
}

TEST(Json, WritesStringsThatParseBackAndFloatsThatReadExactly) {
  // The text mixes quotes, backslashes, control characters, DEL and non-ASCII bytes, and
  // AppendJsonString followed by ParseJson must give back the same bytes.
  const std::string text = std::string("q\"b\\n\n\r\t\x01\x7f日本", 17);
  std::string json;
  history::AppendJsonString(json, text);
  const std::optional<history::JsonDocument> parsed = history::ParseJson(json);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->Root().Text(), text);
  // Each float is written by JsonWriter::Float and read back with from_chars into a float, which
  // must be the same value, including 1.0e-38, below the smallest normal float.
  for (const float value : {0.1f, 3.0e-6f, 65536.0f, 1.0e-38f, 123.456789f}) {
    history::JsonWriter writer;
    writer.Float(value);
    float back = 0;
    const std::string& written = writer.Text();
    std::from_chars(written.data(), written.data() + written.size(), back);
    EXPECT_EQ(back, value) << written;
  }
}

}  // namespace
