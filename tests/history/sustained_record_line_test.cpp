// A sustained write's record in the history: its line written and read back into the same record
// however the write ended, beside rows and deep-queue tests; the writer appending it and deleting
// it by id; and a line that no write can have, or cut short, refused with the field it fails on
// while every other record of the file still reads.
#include "history/sustained_record_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "history/history_writer.h"
#include "history/json.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "history/sample_sustained_records.h"
#include "support/temp_dir.h"

namespace {

using wording::HistoryProblem;

// Builds the sample fill with the given error and end, so each case differs only in how the write
// ended.
history::SustainedRecord Record(engine::QueueRunError error, engine::SustainedEnd end) {
  return testing_support::SampleSustainedRecord(error, end);
}

// Compares field by field and tags each failure with the case name. The ASSERTs on optional
// presence stop the test before a dereference when only one side holds the value.
void ExpectSame(const history::SustainedRecord& read, const history::SustainedRecord& written,
                const char* name) {
  EXPECT_EQ(read.id, written.id) << name;
  EXPECT_EQ(read.startedUnixMs, written.startedUnixMs) << name;
  EXPECT_EQ(read.endedUnixMs, written.endedUnixMs) << name;
  EXPECT_EQ(read.provenance.host, written.provenance.host) << name;
  EXPECT_EQ(read.drive.mountPoint, written.drive.mountPoint) << name;
  EXPECT_EQ(read.identity.model, written.identity.model) << name;
  EXPECT_EQ(read.settings.folder, written.settings.folder) << name;
  EXPECT_EQ(read.settings.blockSize, written.settings.blockSize) << name;
  EXPECT_EQ(read.settings.depth, written.settings.depth) << name;
  EXPECT_EQ(read.settings.limit.bytes, written.settings.limit.bytes) << name;
  EXPECT_EQ(read.settings.limit.shareOfFree, written.settings.limit.shareOfFree) << name;
  EXPECT_EQ(read.settings.limit.nanoseconds, written.settings.limit.nanoseconds) << name;
  EXPECT_EQ(read.outcome.error, written.outcome.error) << name;
  EXPECT_EQ(read.outcome.end, written.outcome.end) << name;
  EXPECT_EQ(read.outcome.errnoValue, written.outcome.errnoValue) << name;
  EXPECT_EQ(read.outcome.capBytes, written.outcome.capBytes) << name;
  EXPECT_EQ(read.outcome.freeBytesBefore, written.outcome.freeBytesBefore) << name;
  EXPECT_EQ(read.outcome.totalBytes, written.outcome.totalBytes) << name;
  EXPECT_EQ(read.outcome.points, written.outcome.points) << name;
  EXPECT_EQ(read.levels.levels, written.levels.levels) << name;
  EXPECT_EQ(read.levels.averageBytesPerSecond, written.levels.averageBytesPerSecond) << name;
  ASSERT_EQ(read.levels.worstWindow.has_value(), written.levels.worstWindow.has_value()) << name;
  EXPECT_EQ(read.levels.worstWindow->fromBytes, written.levels.worstWindow->fromBytes) << name;
  EXPECT_EQ(read.steady, written.steady) << name;
  ASSERT_EQ(read.recovery.has_value(), written.recovery.has_value()) << name;
  // The recovery's members are compared only when it exists, since the ASSERT above already made
  // both sides agree on that.
  if (read.recovery) {
    EXPECT_EQ(read.recovery->restMs, written.recovery->restMs) << name;
    EXPECT_EQ(read.recovery->firstFastBytes, written.recovery->firstFastBytes) << name;
    EXPECT_EQ(read.recovery->outcome.error, written.recovery->outcome.error) << name;
    EXPECT_EQ(read.recovery->outcome.end, written.recovery->outcome.end) << name;
    EXPECT_EQ(read.recovery->outcome.points, written.recovery->outcome.points) << name;
    EXPECT_EQ(read.recovery->levels.levels, written.recovery->levels.levels) << name;
    // FastBytes is compared as well as the raw members, so a field it depends on that is read back
    // wrongly still shows up.
    EXPECT_EQ(read.recovery->FastBytes(), written.recovery->FastBytes()) << name;
  }
  EXPECT_EQ(read.Partial(), written.Partial()) << name;
}

// Whichever way the write ended, its line reads back into the same record, the partial ones said
// as such; the line names its end as the history's format says.
TEST(SustainedRecordLine, ReadsBackWhatItWroteHoweverTheWriteEnded) {
  // Each case pairs an error and an end with the text that the line's "end" member must carry. The
  // errors other than None carry SustainedEnd::None, and their key comes from the error instead.
  const struct {
    const char* name;
    engine::QueueRunError error;
    engine::SustainedEnd end;
    const char* key;
  } cases[] = {
      {"to its size", engine::QueueRunError::None, engine::SustainedEnd::SizeLimit, "size"},
      {"to its time", engine::QueueRunError::None, engine::SustainedEnd::TimeLimit, "time"},
      {"steady after a fall", engine::QueueRunError::None, engine::SustainedEnd::Enough, "steady"},
      {"a full file system", engine::QueueRunError::None, engine::SustainedEnd::DiskFull,
       "diskFull"},
      {"stopped", engine::QueueRunError::Stopped, engine::SustainedEnd::None, "stopped"},
      {"a drive gone", engine::QueueRunError::DriveNotAnswering, engine::SustainedEnd::None,
       "driveNotAnswering"},
      {"a failed write", engine::QueueRunError::TransferFailed, engine::SustainedEnd::None,
       "transferFailed"},
  };
  for (const auto& c : cases) {
    history::SustainedRecord record = Record(c.error, c.end);
    // The default write, given no size, share or time, keeps the rule that could end it.
    if (c.end == engine::SustainedEnd::Enough || c.error != engine::QueueRunError::None) {
      record.settings.limit = {};
      record.steady = run::SteadyRule{std::int64_t{3} << 30, 12.5};
    }
    const std::string line = history::SustainedRecordLine(record);
    // Each record must fit on one line of the history file, so a newline anywhere inside it would
    // split the record.
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
    const std::optional<history::JsonDocument> document = history::ParseJson(line);
    ASSERT_TRUE(document) << c.name << ": " << line;
    EXPECT_EQ(document->Root().Member("end")->Text(), c.key) << c.name;
    // The sample folder ends in a newline. It survives into the JSON text as the four characters
    // \012, which is also why the line above has no raw newline.
    EXPECT_EQ(document->Root().Member("folder")->Text(), "/media/stick\\012") << c.name;

    history::LineProblem problem;
    const history::AnyRecord read = history::ReadAnyRecordLine(line, &problem);
    // Exactly one of the three kinds must be filled, so a sustained line is never taken for a row
    // or a deep-queue test.
    EXPECT_FALSE(read.row) << c.name;
    EXPECT_FALSE(read.queue) << c.name;
    ASSERT_TRUE(read.sustained) << c.name << ": " << problem.field;
    ExpectSame(*read.sustained, record, c.name);
  }
  // A line written before the steady rule had a key of its own still reads.
  std::string older = history::SustainedRecordLine(
      Record(engine::QueueRunError::None, engine::SustainedEnd::Enough));
  // The 14 characters replaced are "end":"steady", swapped for the older spelling.
  older.replace(older.find(R"("end":"steady")"), 14, R"("end":"enough")");
  // A null problem pointer is accepted when the caller does not need the failing field.
  const history::AnyRecord read = history::ReadAnyRecordLine(older, nullptr);
  ASSERT_TRUE(read.sustained);
  EXPECT_EQ(read.sustained->outcome.end, engine::SustainedEnd::Enough);
}

run::SustainedRecovery SampleRecovery(bool stoppedResting) {
  return testing_support::SampleSustainedRecovery(stoppedResting);
}

// The recovery reads back with the record, a stop during its rest making the record partial
// though the fill ended well; a line before recoveries (none) reads as one without.
TEST(SustainedRecordLine, KeepsTheRecoveryHoweverItEnded) {
  const struct {
    const char* name;
    bool stoppedResting;
    const char* end;
  } cases[] = {{"came back", false, R"("end":"steady")"}, {"stopped resting", true, R"("end":"stopped")"}};
  for (const auto& c : cases) {
    history::SustainedRecord record =
        Record(engine::QueueRunError::None, engine::SustainedEnd::SizeLimit);
    record.recovery = SampleRecovery(c.stoppedResting);
    const std::string line = history::SustainedRecordLine(record);
    // Searches from the start of the recovery object, so the end and points found belong to the
    // recovery and not to the fill.
    const std::size_t at = line.find(R"("recovery":{)");
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_NE(line.find(c.end, at), std::string::npos) << c.name << ": " << line.substr(at);
    // A recovery stopped during its rest wrote nothing, so its object has no points key at all.
    EXPECT_EQ(line.find(R"("points")", at) == std::string::npos, c.stoppedResting) << c.name;
    history::LineProblem problem;
    const history::AnyRecord read = history::ReadAnyRecordLine(line, &problem);
    ASSERT_TRUE(read.sustained) << c.name << ": " << problem.field;
    ExpectSame(*read.sustained, record, c.name);
    // Partial is true for the stopped rest even though the fill itself ended at its size limit.
    EXPECT_EQ(read.sustained->Partial(), c.stoppedResting) << c.name;
  }
  // A recovery that wrote nothing yet ended by a limit is no recovery's.
  history::SustainedRecord record =
      Record(engine::QueueRunError::None, engine::SustainedEnd::SizeLimit);
  record.recovery = SampleRecovery(true);
  // A recovery with no points that claims to have ended by a limit is refused, and the problem
  // names the recovery's points.
  record.recovery->outcome.error = engine::QueueRunError::None;
  record.recovery->outcome.end = engine::SustainedEnd::SizeLimit;
  history::LineProblem problem;
  EXPECT_FALSE(history::ReadAnyRecordLine(history::SustainedRecordLine(record), &problem).sustained);
  EXPECT_EQ(problem.field, "recovery.points");
}

// Replaces the first match only. When the pattern is missing, the EXPECT fails and the line is
// returned unchanged, so a case cannot quietly test the good line.
std::string Changed(std::string line, std::string_view from, std::string_view to) {
  const std::size_t at = line.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) line.replace(at, from.size(), to);
  return line;
}

// A line no write can have is refused with the field it fails on; a line cut short (a crash while
// appending) reads as no record. Beside them, every other record of the file still reads.
TEST(SustainedRecordLine, RefusesWhatNoWriteCanHaveAndKeepsTheRestOfTheFile) {
  const std::string good = history::SustainedRecordLine(
      Record(engine::QueueRunError::None, engine::SustainedEnd::SizeLimit));
  struct Case {
    const char* what;
    std::string line;
    HistoryProblem problem;
    std::string field;
  };
  // The sample's points step by 8 MiB (8388608) and 500 ms. The second point is
  // [16777216,1000000000], which is why field names index from zero ("points.1"). "no points"
  // empties the array and moves the rest under a new key "x" so the JSON stays valid. 100663296 is
  // the 96 MiB total. 67108864 is 64 MiB, where the rate falls from 16 to 4 MiB/s, so moving it by
  // one byte leaves a gap between levels.
  const Case cases[] = {
      {"an end no write has", Changed(good, R"("end":"size")", R"("end":"forever")"),
       HistoryProblem::AbsurdValue, "end"},
      {"a write that never started", Changed(good, R"("end":"size")", R"("end":"notStarted")"),
       HistoryProblem::AbsurdValue, "end"},
      {"points that go back", Changed(good, "[16777216,1000000000]", "[1,1000000000]"),
       HistoryProblem::AbsurdValue, "points.1"},
      {"a point not a pair", Changed(good, "[16777216,1000000000]", "[16777216]"),
       HistoryProblem::WrongType, "points.1"},
      {"a point of text", Changed(good, "[16777216,1000000000]", R"([16777216,"1e9"])"),
       HistoryProblem::WrongType, "points.1"},
      {"no points", Changed(good, R"("points":[[8388608,500000000],)", R"("points":[],"x":[)"),
       HistoryProblem::AbsurdValue, "points"},
      {"bytes not the series'",
       Changed(good, R"("bytes":100663296,"nanoseconds")", R"("bytes":100663295,"nanoseconds")"),
       HistoryProblem::AbsurdValue, "bytes"},
      {"levels with a gap", Changed(good, R"("fromBytes":67108864,)", R"("fromBytes":67108865,)"),
       HistoryProblem::AbsurdValue, "levels.1.fromBytes"},
      {"a rate beyond any drive", Changed(good, R"("average":)", R"("average":1e300,"x":)"),
       HistoryProblem::AbsurdValue, "average"},
      {"a depth beyond the bound", Changed(good, R"("depth":8)", R"("depth":257)"),
       HistoryProblem::AbsurdValue, "depth"},
      {"an id of another form", Changed(good, "0123456789abcdef0123456789abcdef", "0123"),
       HistoryProblem::AbsurdValue, "id"},
      {"a kind of a newer program", Changed(good, R"("sustained")", R"("sustained2")"),
       HistoryProblem::NewerSchema, "kind"},
  };
  // A valid row and a valid deep-queue line, placed around each bad line to show that one refusal
  // spoils nothing else in the file.
  const std::string row = history::RecordLine(testing_support::FullHistoryRecord());
  const std::string queue = history::QueueRecordLine(testing_support::FullQueueRecord());
  for (const Case& c : cases) {
    history::LineProblem problem;
    const history::AnyRecord read = history::ReadAnyRecordLine(c.line, &problem);
    EXPECT_FALSE(read.sustained || read.row || read.queue) << c.what;
    EXPECT_EQ(problem.problem, c.problem) << c.what;
    EXPECT_EQ(problem.field, c.field) << c.what;

    const history::ReadOutcome outcome =
        history::ReadHistoryText(row + "\n" + c.line + "\n" + good + "\n" + queue + "\n");
    EXPECT_EQ(outcome.records.size(), 1u) << c.what;
    EXPECT_EQ(outcome.queueRecords.size(), 1u) << c.what;
    EXPECT_EQ(outcome.sustainedRecords.size(), 1u) << c.what;
    ASSERT_EQ(outcome.notices.size(), 1u) << c.what;
    EXPECT_EQ(outcome.notices[0].line, 2) << c.what;
  }

  // Cut off while appending: the last line, without its newline.
  const history::ReadOutcome torn =
      history::ReadHistoryText(row + "\n" + good.substr(0, good.size() / 2));
  EXPECT_EQ(torn.records.size(), 1u);
  EXPECT_TRUE(torn.sustainedRecords.empty());
  EXPECT_TRUE(torn.tornLastLine);
}

// The writer appends the record as the history's file keeps it, tells it once written, and
// deletes it by id, the other records left as they were.
TEST(SustainedRecordLine, TheWriterAppendsItAndDeletesItById) {
  // The writer reports through callbacks that the test waits on. Every shared value is therefore
  // changed under the mutex and announced through the condition variable.
  const testing_support::TempDir dir;
  const std::string path = (dir.path() / "history.jsonl").string();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> written;
  std::size_t deleted = 0;
  // Written reports the id of each record once it is in the file. Deleted reports how many records
  // were removed.
  history::HistoryWriter writer(
      path,
      [&](const history::HistoryWriter::Written& done) {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(done.error, 0);
        written.push_back(done.id);
        changed.notify_all();
      },
      [&](const history::HistoryWriter::Deleted& done) {
        const std::lock_guard lock(mutex);
        deleted = done.removed;
        changed.notify_all();
      });
  const history::SustainedRecord stopped =
      Record(engine::QueueRunError::Stopped, engine::SustainedEnd::None);
  // The queue record goes in first, so it is the record that must survive the deletion later on.
  // The stopped record's id is expected second, in the order the records were added.
  writer.Add(testing_support::FullQueueRecord());
  writer.Add(stopped);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return written.size() == 2; }));
  }
  EXPECT_EQ(written[1], stopped.id);
  const history::ReadOutcome read = history::ReadHistoryFile(path, false);
  ASSERT_EQ(read.sustainedRecords.size(), 1u);
  ExpectSame(read.sustainedRecords[0], stopped, "stopped");
  // A stopped write reads back as partial from the file just as it did from the line.
  EXPECT_TRUE(read.sustainedRecords[0].Partial());

  // Deletes by id. The count reported must be exactly 1, so neither the queue record nor anything
  // else is removed with it.
  writer.Delete({stopped.id});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return deleted == 1; }));
  }
  const history::ReadOutcome after = history::ReadHistoryFile(path, false);
  EXPECT_TRUE(after.sustainedRecords.empty());
  // The queue record written before it is still there after the deletion.
  EXPECT_EQ(after.queueRecords.size(), 1u);
}

}  // namespace
