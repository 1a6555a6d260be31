/*
 * Tests the JSON line form of queue-test records: each line written must read back to the same
 * record field by field and write again to the same text. It also covers lines shaped like earlier
 * ones, every value the reader refuses with its problem kind and field name, and the summary and
 * fio members added for scripts. Further tests go through the history reader, which sorts rows
 * from queue records and skips unknown kinds, and the history writer, which appends records and
 * deletes them by id. The last two build records with MakeQueueRecords, from a real run on a
 * temporary file and from a made-up run outcome. ExpectSameRecord compares every field, derived
 * totals and spread included, and MixedRecord gives a second sample whose totals and spread are
 * rebuilt from its one loop.
 */
#include "history/queue_record_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "history/history_reader.h"
#include "history/history_writer.h"
#include "history/json.h"
#include "history/record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "support/temp_dir.h"
#include "system/line_log.h"
#include "wording/queue_record_texts.h"

namespace {

using history::QueueRecord;
using wording::HistoryProblem;

// Compares all nine latency fields; SCOPED_TRACE tags any failure with `where` so loop and
// direction can be told apart.
void ExpectSameLatency(const engine::LatencyPercentiles& a, const engine::LatencyPercentiles& b,
                       const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.min, b.min);
  EXPECT_EQ(a.p50, b.p50);
  EXPECT_EQ(a.p90, b.p90);
  EXPECT_EQ(a.p99, b.p99);
  EXPECT_EQ(a.p999, b.p999);
  EXPECT_EQ(a.p9999, b.p9999);
  EXPECT_EQ(a.max, b.max);
  EXPECT_EQ(a.mean, b.mean);
}

void ExpectSameDirection(const engine::QueueDirection& a, const engine::QueueDirection& b,
                         const std::string& where) {
  EXPECT_EQ(a.bytes, b.bytes) << where;
  EXPECT_EQ(a.requests, b.requests) << where;
  ExpectSameLatency(a.latency, b.latency, where);
}

// Every field, the derived ones (totals, spread) included.
void ExpectSameRecord(const QueueRecord& a, const QueueRecord& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.runId, b.runId);
  EXPECT_EQ(a.startedUnixMs, b.startedUnixMs);
  EXPECT_EQ(a.endedUnixMs, b.endedUnixMs);
  EXPECT_EQ(a.provenance.korvalo, b.provenance.korvalo);
  EXPECT_EQ(a.provenance.host, b.provenance.host);
  EXPECT_EQ(a.provenance.kernel, b.provenance.kernel);
  EXPECT_EQ(a.drive.letter, b.drive.letter);
  EXPECT_EQ(a.drive.type, b.drive.type);
  EXPECT_EQ(a.drive.mountPoint, b.drive.mountPoint);
  EXPECT_EQ(a.drive.root, b.drive.root);
  EXPECT_EQ(a.drive.source, b.drive.source);
  EXPECT_EQ(a.drive.fsType, b.drive.fsType);
  EXPECT_EQ(a.drive.mountOptions, b.drive.mountOptions);
  EXPECT_EQ(a.drive.devMajor, b.drive.devMajor);
  EXPECT_EQ(a.drive.devMinor, b.drive.devMinor);
  EXPECT_EQ(a.drive.bytesPerSector, b.drive.bytesPerSector);
  EXPECT_EQ(a.drive.mountId, b.drive.mountId);
  EXPECT_EQ(a.drive.disk, b.drive.disk);
  EXPECT_EQ(a.identity.model, b.identity.model);
  EXPECT_EQ(a.identity.firmware, b.identity.firmware);
  EXPECT_EQ(a.identity.serial, b.identity.serial);
  EXPECT_EQ(a.identity.fsUuid, b.identity.fsUuid);
  EXPECT_EQ(a.identity.rotational, b.identity.rotational);
  // Presence is compared first; the byte counts are compared only when both sides hold a space.
  EXPECT_EQ(a.space.has_value(), b.space.has_value());
  if (a.space && b.space) {
    EXPECT_EQ(a.space->totalBytes, b.space->totalBytes);
    EXPECT_EQ(a.space->freeBytes, b.space->freeBytes);
  }
  EXPECT_EQ(a.trust, b.trust);
  EXPECT_EQ(a.fileBytes, b.fileBytes);
  EXPECT_EQ(a.loopsAsked, b.loopsAsked);
  EXPECT_EQ(a.loopNanoseconds, b.loopNanoseconds);
  const engine::QueueTestResult& x = a.result;
  const engine::QueueTestResult& y = b.result;
  EXPECT_EQ(x.test, y.test);
  EXPECT_EQ(x.seed, y.seed);
  EXPECT_EQ(x.engine, y.engine);
  EXPECT_EQ(x.registeredBuffers, y.registeredBuffers);
  EXPECT_EQ(x.ioUringError, y.ioUringError);
  // ASSERT, not EXPECT, so the loop below never indexes past the shorter list.
  ASSERT_EQ(x.loops.size(), y.loops.size());
  for (std::size_t i = 0; i < x.loops.size(); ++i) {
    const std::string where = "loop " + std::to_string(i);
    EXPECT_EQ(x.loops[i].bytes, y.loops[i].bytes) << where;
    EXPECT_EQ(x.loops[i].nanoseconds, y.loops[i].nanoseconds) << where;
    EXPECT_EQ(x.loops[i].meanDepth, y.loops[i].meanDepth) << where;
    EXPECT_EQ(x.loops[i].depthReached, y.loops[i].depthReached) << where;
    ExpectSameDirection(x.loops[i].read, y.loops[i].read, where + " read");
    ExpectSameDirection(x.loops[i].write, y.loops[i].write, where + " write");
  }
  EXPECT_EQ(x.spread.min, y.spread.min);
  EXPECT_EQ(x.spread.lowerQuartile, y.spread.lowerQuartile);
  EXPECT_EQ(x.spread.median, y.spread.median);
  EXPECT_EQ(x.spread.upperQuartile, y.spread.upperQuartile);
  EXPECT_EQ(x.spread.max, y.spread.max);
  ExpectSameDirection(x.read, y.read, "all loops read");
  ExpectSameDirection(x.write, y.write, "all loops write");
  EXPECT_EQ(x.depthReached, y.depthReached);
}

// A mixed sequential test on two threads, with writes of their own latencies and a drive with
// nothing optional.
QueueRecord MixedRecord() {
  QueueRecord record = testing_support::FullQueueRecord();
  // Sequential and mixed, 65 % reads, 1 MiB blocks, then 8 and two threads; depthReached below is
  // 8 to match.
  record.result.test = {engine::OffsetOrder::Sequential, engine::QueueMix::Mixed, 65, 1 << 20,
                        8, 2};
  record.result.engine = sys::IoQueueEngine::IoUring;
  record.result.registeredBuffers = true;
  record.result.ioUringError = 0;
  record.result.seed = 0;
  record.drive.mountId.reset();
  record.identity.rotational = true;
  record.space.reset();
  record.trust.clear();
  // One loop only, so the totals, depth and spread below can be copied from it exactly.
  record.result.loops.resize(1);
  engine::QueueLoop& loop = record.result.loops[0];
  loop.meanDepth = 7.5;
  loop.depthReached = 8;
  // Three 1 MiB writes, 3 << 20 bytes, matching the three requests and the latency count of 3.
  loop.write.bytes = 3 << 20;
  loop.write.requests = 3;
  loop.write.latency = {3, 800, 900, 950, 990, 999, 1000, 1001, 900.5};
  // A loop's bytes must equal its directions' sum, or the reader refuses the line at
  // loops.0.bytes.
  loop.bytes += loop.write.bytes;
  record.result.write.latency = loop.write.latency;
  record.result.write.bytes = loop.write.bytes;
  record.result.write.requests = 3;
  record.result.read.latency = loop.read.latency;
  record.result.read.bytes = loop.read.bytes;
  record.result.read.requests = loop.read.requests;
  record.result.depthReached = loop.depthReached;
  // The spread is recomputed from the one loop's rate, since the comparison checks every spread
  // field.
  record.result.spread = engine::SpreadOfLoops({loop.BytesPerSecond()});
  return record;
}

TEST(QueueRecordLine, WrittenAndReadBackExactly) {
  QueueRecord awkward = testing_support::FullQueueRecord();
  // The string is built with an explicit length so its control and non-ASCII bytes, quotes and
  // backslash reach the writer as given.
  awkward.drive.mountPoint = std::string("/mnt/\xff\x01 \"q\"\\ <b>", 15);
  awkward.identity.model = "=SUM(A1)";
  QueueRecord unregistered = MixedRecord();
  unregistered.result.registeredBuffers = false;
  unregistered.result.ioUringError = 12;  // ENOMEM: the memory-lock limit
  const std::pair<const char*, QueueRecord> kCases[] = {
      {"full", testing_support::FullQueueRecord()},
      {"mixed, nothing optional", MixedRecord()},
      {"io_uring without registered buffers", unregistered},
      {"awkward strings", awkward},
  };
  for (const auto& [name, record] : kCases) {
    SCOPED_TRACE(name);
    const std::string line = history::QueueRecordLine(record);
    // rfind at position 0 checks the line starts with schema 2 and kind queue, in that order.
    EXPECT_EQ(line.rfind("{\"schema\":2,\"kind\":\"queue\",", 0), 0u) << line;
    history::LineProblem problem;
    const std::optional<QueueRecord> read = history::ReadQueueRecordLine(line, &problem);
    ASSERT_TRUE(read) << problem.field;
    ExpectSameRecord(*read, record);
    // Writing the read-back record must give the identical line, so a load-and-save leaves the
    // history file unchanged.
    EXPECT_EQ(history::QueueRecordLine(*read), line);
  }
  // Each figure under its own name.
  const std::string line = history::QueueRecordLine(testing_support::FullQueueRecord());
  for (const char* field : {R"("p99":41000,"p999":51000,"p9999":61000,"max":71000,"mean":23250})",
                            R"("seed":"18000000000000000123")", R"("engine":"libaio")",
                            R"("meanDepth":29.75,"depthReached":31)"}) {
    EXPECT_NE(line.find(field), std::string::npos) << field;
  }
}

// A read share means something only to a mixed test, and is written only for one; lines of
// earlier versions, which wrote it for every test, still read. So do those written before io_uring
// could run without registered buffers: io_uring then always had them.
TEST(QueueRecordLine, ReadsWhatEarlierVersionsWroteAndWritesOnlyWhatMeansSomething) {
  // A read-only test's line carries no readPercent; the mixed one's carries it right after the
  // mix.
  const std::string read = history::QueueRecordLine(testing_support::FullQueueRecord());
  EXPECT_EQ(read.find("readPercent"), std::string::npos) << read;
  const std::string mixed = history::QueueRecordLine(MixedRecord());
  EXPECT_NE(mixed.find(R"("mix":"mixed","readPercent":65,)"), std::string::npos) << mixed;

  struct OldLine {
    const char* what;
    std::string line;
    int readPercent;
    bool registeredBuffers;
  };
  // Makes a current line look like an earlier one by swapping one piece of text; a missing piece
  // fails the test and leaves the line unchanged.
  const auto older = [](std::string line, std::string_view from, std::string_view to) {
    const std::size_t at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) line.replace(at, from.size(), to);
    return line;
  };
  // The old read-only line reads with its stated 70; the io_uring line without registeredBuffers
  // reads as true.
  const OldLine kLines[] = {
      {"a read test with a read share", older(read, R"("mix":"read",)",
                                              R"("mix":"read","readPercent":70,)"),
       70, false},
      {"io_uring, written before its buffers could go unregistered",
       older(mixed, R"("registeredBuffers":true,)", ""), 65, true},
  };
  for (const OldLine& c : kLines) {
    history::LineProblem problem;
    const std::optional<QueueRecord> record = history::ReadQueueRecordLine(c.line, &problem);
    ASSERT_TRUE(record) << c.what << ": " << problem.field;
    EXPECT_EQ(record->result.test.readPercent, c.readPercent) << c.what;
    EXPECT_EQ(record->result.registeredBuffers, c.registeredBuffers) << c.what;
  }
  // A mixed test without its share says nothing of its mix.
  history::LineProblem problem;
  // Without a share a mixed test is refused, naming test.readPercent as the field.
  EXPECT_FALSE(history::ReadQueueRecordLine(older(mixed, R"("readPercent":65,)", ""), &problem));
  EXPECT_EQ(problem.field, "test.readPercent");
}

// The terminal's line for a script: the record as the history keeps it, with the figures the
// window shows (each the median over the loops, said so) and the fio line; it still reads as the
// record.
TEST(QueueRecordLine, ASummaryForScriptsGivesTheFiguresShownAndTheFioLine) {
  // Four loops at 100, 300, 200 and 400: sorted, the middle two are 200 and 300, so the summary's
  // median is 250 MB/s and IOPS 250e6 / 4096, about 61035.
  const QueueRecord record = testing_support::QueueRecordWithLoops({100, 300, 200, 400});
  history::LineOptions options;
  options.withSummary = true;
  const std::string line = history::QueueRecordLine(record, options);
  // Without withSummary the line has no summary member.
  EXPECT_EQ(history::QueueRecordLine(record).find("summary"), std::string::npos);
  const std::optional<history::JsonDocument> document = history::ParseJson(line);
  ASSERT_TRUE(document);
  const std::optional<history::JsonValue> summary = document->Root().Member("summary");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Member("basis")->Text(), "medianOfLoops");
  EXPECT_EQ(summary->Member("latencyFrom")->Text(), "submission");
  const auto number = [](const history::JsonValue& value) { return std::stod(value.Text()); };
  EXPECT_EQ(number(*summary->Member("loops")), 4);
  EXPECT_FALSE(summary->Member("write")) << "a read test has no write figures";
  const history::JsonValue shown = *summary->Member("read");
  // Four loops: halfway between the middle two, as every count's median is.
  EXPECT_NEAR(number(*shown.Member("mbPerSecond")), 250, 0.01);
  EXPECT_NEAR(number(*shown.Member("iops")), 250e6 / 4096, 1);
  EXPECT_EQ(number(*shown.Member("latencyNs")->Member("p99")), 40'000);
  const std::optional<history::JsonValue> fio = document->Root().Member("fio");
  ASSERT_TRUE(fio);
  EXPECT_EQ(fio->Text().rfind("fio --filename=", 0), 0u) << fio->Text();
  EXPECT_NE(fio->Text().find(" --name=RND4K-Q32T1 "), std::string::npos) << fio->Text();
  history::LineProblem problem;
  // The summary and fio members do not stop the line reading back as the same record.
  const std::optional<QueueRecord> back = history::ReadQueueRecordLine(line, &problem);
  ASSERT_TRUE(back) << problem.field;
  ExpectSameRecord(*back, record);
}

TEST(QueueRecordLine, ExportsLeaveOutHostAndSerialAndStillRead) {
  const QueueRecord record = testing_support::FullQueueRecord();
  // Both options off: the expected line lacks the sample's host and serial, and reading fills them
  // as empty strings while other fields survive.
  const std::string line = history::QueueRecordLine(record, {false, false});
  EXPECT_EQ(line.find("bench-host"), std::string::npos);
  EXPECT_EQ(line.find("S5GXNF0R123456"), std::string::npos);
  history::LineProblem problem;
  const std::optional<QueueRecord> read = history::ReadQueueRecordLine(line, &problem);
  ASSERT_TRUE(read) << problem.field;
  EXPECT_EQ(read->provenance.host, "");
  EXPECT_EQ(read->identity.serial, "");
  EXPECT_EQ(read->result.seed, record.result.seed);
}

// Replaces the first occurrence of `from` in the full record's line.
std::string Changed(std::string_view from, std::string_view to) {
  // Every case starts from the same full line, so each edit tests one refusal alone.
  std::string line = history::QueueRecordLine(testing_support::FullQueueRecord());
  const std::size_t at = line.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) line.replace(at, from.size(), to);
  return line;
}

TEST(QueueRecordLine, RefusesWhatNoTestCanHave) {
  struct Case {
    const char* what;
    std::string line;
    HistoryProblem problem;
    std::string field;
  };
  // The sample holds three loops, 5 asked, so asking 2 is refused at loops. The 20-digit seed
  // starting 99 passes 18446744073709551615, the largest 64-bit value. A p90 of 61000 above the
  // p99 of 41000 is blamed on p99. Depth 33 exceeds the test's 32, 4097 is no whole number of
  // sectors, and 1073741825 is one byte over 1 GiB.
  const Case kCases[] = {
      {"no loops", Changed(R"("loops":[{)", R"("loops":[],"x":[{)"), HistoryProblem::AbsurdValue,
       "loops"},
      {"more loops than asked", Changed(R"("loopsAsked":5)", R"("loopsAsked":2)"),
       HistoryProblem::AbsurdValue, "loops"},
      {"loops asked beyond 9", Changed(R"("loopsAsked":5)", R"("loopsAsked":10)"),
       HistoryProblem::AbsurdValue, "loopsAsked"},
      {"seed not a number", Changed(R"("seed":"18)", R"("seed":"x18)"), HistoryProblem::AbsurdValue,
       "seed"},
      {"seed beyond 64 bits", Changed(R"("seed":"18)", R"("seed":"99)"),
       HistoryProblem::AbsurdValue, "seed"},
      {"seed a number", Changed(R"("seed":"18000000000000000123")", R"("seed":18)"),
       HistoryProblem::WrongType, "seed"},
      {"percentiles out of order", Changed(R"("p90":31000)", R"("p90":61000)"),
       HistoryProblem::AbsurdValue, "loops.0.read.latency.p99"},
      {"latencies not one per request", Changed(R"("count":100000)", R"("count":99999)"),
       HistoryProblem::AbsurdValue, "loops.0.read.latency.count"},
      {"a loop's bytes not its directions'", Changed(R"("bytes":409600000,)", R"("bytes":409600001,)"),
       HistoryProblem::AbsurdValue, "loops.0.bytes"},
      {"writes in a read test",
       Changed(R"("write":{"bytes":0,"requests":0,"latency":{"count":0)",
               R"("write":{"bytes":0,"requests":1,"latency":{"count":1)"),
       HistoryProblem::AbsurdValue, "loops.0.bytes"},
      {"depth beyond the test's", Changed(R"("depthReached":31)", R"("depthReached":33)"),
       HistoryProblem::AbsurdValue, "loops.0.depthReached"},
      {"a loop of no time", Changed(R"("nanoseconds":1000000007)", R"("nanoseconds":0)"),
       HistoryProblem::AbsurdValue, "loops.0.nanoseconds"},
      {"block size not of whole sectors", Changed(R"("blockSize":4096)", R"("blockSize":4097)"),
       HistoryProblem::AbsurdValue, "test.blockSize"},
      {"order unknown", Changed(R"("order":"random")", R"("order":"zigzag")"),
       HistoryProblem::AbsurdValue, "test.order"},
      {"engine unknown", Changed(R"("engine":"libaio")", R"("engine":"posix")"),
       HistoryProblem::AbsurdValue, "engine"},
      {"libaio with registered buffers", Changed(R"("engine":"libaio")",
                                                 R"("engine":"libaio","registeredBuffers":true)"),
       HistoryProblem::AbsurdValue, "registeredBuffers"},
      {"io_uring's refusal not an error number",
       Changed(R"("ioUringError":1)", R"("ioUringError":0)"), HistoryProblem::AbsurdValue,
       "ioUringError"},
      {"file not of whole MiB", Changed(R"("fileBytes":1073741824)", R"("fileBytes":1073741825)"),
       HistoryProblem::AbsurdValue, "fileBytes"},
      {"no drive", Changed(R"("drive":{)", R"("drive":null,"x":{)"), HistoryProblem::WrongType,
       "drive"},
      {"run id not hex", Changed(R"("run":"0011)", R"("run":"XY11)"), HistoryProblem::AbsurdValue,
       "run"},
      {"kind not a string", Changed(R"("kind":"queue")", R"("kind":7)"), HistoryProblem::WrongType,
       "kind"},
      {"kind in a schema 1 line", Changed(R"("schema":2)", R"("schema":1)"),
       HistoryProblem::AbsurdValue, "schema"},
      // Lines of a later Korvalo: kept in the file, said as a newer one's.
      {"a kind not known yet", Changed(R"("kind":"queue")", R"("kind":"trim")"),
       HistoryProblem::NewerSchema, "kind"},
      {"a later schema", Changed(R"("schema":2)", R"("schema":3)"), HistoryProblem::NewerSchema,
       "schema"},
  };
  for (const Case& c : kCases) {
    history::LineProblem problem;
    // Each edited line must be refused with exactly the expected problem kind and field name.
    EXPECT_FALSE(history::ReadQueueRecordLine(c.line, &problem)) << c.what;
    EXPECT_EQ(problem.problem, c.problem) << c.what;
    EXPECT_EQ(problem.field, c.field) << c.what;
  }
}

// A program that reads rows only meets a queue line as a newer Korvalo's: it skips it, and its
// deletions keep it (they keep every line no reader takes).
TEST(QueueRecordLine, ARowsOnlyReaderTakesItAsANewerOnes) {
  // The rows-only reader refuses a queue line as from a newer schema, not as broken.
  history::LineProblem problem;
  EXPECT_FALSE(history::ReadRecordLine(history::QueueRecordLine(testing_support::FullQueueRecord()),
                                       &problem));
  EXPECT_EQ(problem.problem, HistoryProblem::NewerSchema);
}

TEST(QueueRecordLine, ARowWhoseStringsSayKindIsStillARow) {
  history::HistoryRecord row = testing_support::FullHistoryRecord();
  row.identity.model = "kind";
  row.provenance.host = "\"kind\":\"queue\"";
  history::LineProblem problem;
  // The kind comes from the line's own member, not from any string holding the word, so the row
  // reads as a row.
  const history::AnyRecord read = history::ReadAnyRecordLine(history::RecordLine(row), &problem);
  ASSERT_TRUE(read.row) << problem.field;
  EXPECT_FALSE(read.queue);
  EXPECT_EQ(read.row->identity.model, "kind");
}

TEST(HistoryReaderQueue, ReadsRowsAndQueueTestsSideBySideAndSkipsUnknownKinds) {
  const QueueRecord queue = testing_support::FullQueueRecord();
  const std::string rowLine = history::RecordLine(testing_support::FullHistoryRecord());
  const std::string queueLine = history::QueueRecordLine(queue);
  std::string unknown = queueLine;
  // Seven characters, the quoted queue; its first occurrence is the kind member, so the line
  // becomes an unknown kind.
  unknown.replace(unknown.find("\"queue\""), 7, "\"trim\"");
  const std::string text = rowLine + "\n" + unknown + "\n" + queueLine + "\n" + rowLine + "\n";
  const history::ReadOutcome outcome = history::ReadHistoryText(text);
  EXPECT_EQ(outcome.records.size(), 2u);
  ASSERT_EQ(outcome.queueRecords.size(), 1u);
  ExpectSameRecord(outcome.queueRecords[0], queue);
  ASSERT_EQ(outcome.notices.size(), 1u);
  // Notice line numbers count from 1.
  EXPECT_EQ(outcome.notices[0].line, 2);
  EXPECT_EQ(outcome.notices[0].problem, HistoryProblem::NewerSchema);
}

TEST(HistoryWriterQueue, AppendsQueueRecordsAndDeletesThemByIdKeepingUnknownKinds) {
  testing_support::TempDir folder;
  const std::string path = (folder / "korvalo" / "history.jsonl").string();
  QueueRecord first = testing_support::FullQueueRecord();
  QueueRecord second = MixedRecord();
  second.id = std::string(32, 'b');
  std::string unknown = history::QueueRecordLine(first);
  unknown.replace(unknown.find("\"queue\""), 7, "\"trim\"");
  // The unknown line gets an id of 32 'c's so the deletion below can name it.
  unknown.replace(unknown.find(first.id), 32, std::string(32, 'c'));
  int error = 0;
  {
    // The log lives in its own scope and is destroyed before the writer opens the same path.
    std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
    ASSERT_TRUE(log && log->Append(unknown, &error));
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<history::HistoryWriter::Written> written;
  std::size_t removed = 0;
  bool deleted = false;
  {
    // The callbacks take the mutex and notify because the test waits on the condition variable
    // below for their results.
    history::HistoryWriter writer(
        path,
        [&](const history::HistoryWriter::Written& w) {
          std::lock_guard lock(mutex);
          written.push_back(w);
          changed.notify_all();
        },
        [&](const history::HistoryWriter::Deleted& d) {
          std::lock_guard lock(mutex);
          removed = d.removed;
          deleted = true;
          changed.notify_all();
        });
    writer.Add(first);
    writer.Add(second);
    std::unique_lock lock(mutex);
    // Both Add calls must report within 30 seconds; written[0] is the first record, written
    // without error.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return written.size() == 2; }));
    EXPECT_EQ(written[0].id, first.id);
    EXPECT_EQ(written[0].error, 0);
    EXPECT_FALSE(written[0].previous);
    // Unlocked around Delete so the Deleted callback can take the mutex.
    lock.unlock();
    // Names the first record and the unknown line's id; only one removal is expected, as a line no
    // reader takes is kept.
    writer.Delete({first.id, std::string(32, 'c')});
    lock.lock();
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return deleted; }));
  }
  EXPECT_EQ(removed, 1u);
  const history::ReadOutcome outcome = history::ReadHistoryFile(path, false);
  ASSERT_EQ(outcome.queueRecords.size(), 1u);
  ExpectSameRecord(outcome.queueRecords[0], second);
  // The unknown-kind line is still in the file and counted as skipped.
  EXPECT_EQ(outcome.skippedLines, 1);  // the unknown kind, still there
}

// What the runner measures on a real file, through the record's line and back, exactly: a mixed
// random test and a sequential write on two threads, several loops each.
TEST(MakeQueueRecords, ARealRunReadsBackExactly) {
  testing_support::TempDir dir;
  engine::QueueSettings settings;
  settings.folder = dir.str();
  // A 16 MiB file and three loops of 0.1 s keep the real run short.
  settings.fileBytes = std::int64_t{16} << 20;
  settings.loops = 3;
  settings.loopNanoseconds = 100'000'000;
  const engine::QueueTest tests[] = {
      {engine::OffsetOrder::Random, engine::QueueMix::Mixed, 70, 4096, 8, 2},
      {engine::OffsetOrder::Sequential, engine::QueueMix::Write, 70, 128 << 10, 4, 2},
  };
  const std::atomic<bool> stop{false};
  const engine::QueueRunOutcome outcome = engine::RunQueueTests(settings, tests, stop);
  // Skipped, not failed, where the temporary folder's file system refuses unbuffered transfers.
  if (outcome.error == engine::QueueRunError::DirectIoRefused) {
    GTEST_SKIP() << "the temporary folder's file system refuses unbuffered transfers";
  }
  ASSERT_EQ(outcome.error, engine::QueueRunError::None) << outcome.errnoValue;
  drives::Drive drive = testing_support::FullQueueRecord().drive;
  // Each test that ran gives one record; each must read back exactly after going through its line.
  const std::vector<QueueRecord> records = history::MakeQueueRecords(
      outcome, settings, 1735787045678, 1735787049001, {"0.6", "host", "6.1"}, drive,
      {"model", "fw", "serial", "uuid", false}, drives::DriveSpace{1 << 30, 1 << 29}, std::nullopt);
  ASSERT_EQ(records.size(), 2u);
  for (const QueueRecord& record : records) {
    SCOPED_TRACE(wording::QueueTestLabel(record.result.test));
    EXPECT_EQ(record.result.loops.size(), 3u);
    history::LineProblem problem;
    const std::optional<QueueRecord> read =
        history::ReadQueueRecordLine(history::QueueRecordLine(record), &problem);
    ASSERT_TRUE(read) << problem.field;
    ExpectSameRecord(*read, record);
  }
}

TEST(MakeQueueRecords, OneRecordPerTestSharingTheRun) {
  engine::QueueRunOutcome outcome;
  outcome.tests = {testing_support::FullQueueRecord().result, MixedRecord().result};
  // An empty result, with no loop, yields no record, so two records are expected from three tests.
  outcome.tests.push_back({});  // no loop ran to its end: nothing to keep
  engine::QueueSettings settings;
  // 3 MiB plus 12345 bytes; the records are expected to keep only the whole 3 MiB.
  settings.fileBytes = (std::int64_t{3} << 20) + 12345;
  settings.loops = 7;
  settings.loopNanoseconds = 2'000'000'000;
  drives::Drive drive = testing_support::FullQueueRecord().drive;
  drive.fsType = "fuse.sshfs";
  const std::vector<QueueRecord> records = history::MakeQueueRecords(
      outcome, settings, 1735787045678, 1735787109001, {"1", "h", "k"}, drive,
      {"m", "f", "s", "u", true}, std::nullopt, std::nullopt);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].id, records[1].id);
  EXPECT_EQ(records[0].runId, records[1].runId);
  EXPECT_NE(records[0].runId, records[0].id);
  for (const QueueRecord& record : records) {
    EXPECT_EQ(record.fileBytes, std::int64_t{3} << 20);
    EXPECT_EQ(record.loopsAsked, 7);
    EXPECT_EQ(record.loopNanoseconds, 2'000'000'000);
    // The fuse.sshfs file system gives the records the single Fuse trust note.
    EXPECT_EQ(record.trust, std::vector{drives::TrustNote::Fuse});
    EXPECT_EQ(record.drive.mountPoint, drive.mountPoint);
    EXPECT_EQ(record.identity.serial, "s");
  }
  EXPECT_EQ(records[1].result.test, MixedRecord().result.test);
  // The same disk as a row's record made there.
  history::HistoryRecord row;
  row.identity = records[0].identity;
  row.run.drive = drive;
  // A row record holding the same identity and drive yields the same DriveKey as the queue record.
  EXPECT_EQ(history::DriveKey(records[0]), history::DriveKey(row));
}

}  // namespace
