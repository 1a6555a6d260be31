#include "history/history_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "history/history_reader.h"
#include "history/record_line.h"
#include "history/sample_records.h"
#include "support/temp_dir.h"
#include "system/line_log.h"

namespace {

using history::HistoryRecord;
using history::HistoryWriter;

HistoryRecord At(char id, std::int64_t minutes) {
  HistoryRecord record = testing_support::FullHistoryRecord();
  record.id = std::string(32, id);
  record.run.startedUnixMs += minutes * 60000;
  record.run.endedUnixMs += minutes * 60000;
  return record;
}

// The writer thread's answers, waited for.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<HistoryWriter::Written> written;
  std::vector<HistoryWriter::Deleted> deleted;

  // Keeps each record's answer and wakes WaitUntil.
  HistoryWriter::WrittenHandler WrittenHandler() {
    return [this](const HistoryWriter::Written& w) {
      std::lock_guard lock(mutex);
      written.push_back(w);
      changed.notify_all();
    };
  }

  // Long enough for a read of a long history under a sanitizer on a busy machine: only a writer
  // that never answers runs it out.
  template <typename Predicate>
  bool WaitUntil(Predicate done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(120), done);
  }
};

TEST(HistoryWriter, RecordsFindTheirPreviousRunAndADeletionKeepsOthersAppends) {
  testing_support::TempDir folder;
  const std::string path = (folder / "korvalo" / "history.jsonl").string();
  int error = 0;
  // A run from an earlier session.
  {
    std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
    ASSERT_TRUE(log && log->Append(history::RecordLine(At('1', 0)), &error));
  }
  Answers answers;
  HistoryWriter writer(
      path,
      answers.WrittenHandler(),
      [&](const HistoryWriter::Deleted& d) {
        std::lock_guard lock(answers.mutex);
        answers.deleted.push_back(d);
        answers.changed.notify_all();
      });
  writer.Add(At('2', 10));
  ASSERT_TRUE(answers.WaitUntil([&] { return answers.written.size() == 1; }));
  EXPECT_EQ(answers.written[0].error, 0);
  ASSERT_TRUE(answers.written[0].previous.has_value());
  EXPECT_EQ(answers.written[0].previous->id, std::string(32, '1'));

  // Another instance appends a later run of the same drive; this writer's next record sees it.
  {
    std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
    ASSERT_TRUE(log && log->Append(history::RecordLine(At('3', 20)), &error));
  }
  writer.Add(At('4', 30));
  ASSERT_TRUE(answers.WaitUntil([&] { return answers.written.size() == 2; }));
  ASSERT_TRUE(answers.written[1].previous.has_value());
  EXPECT_EQ(answers.written[1].previous->id, std::string(32, '3'));

  // Deleting the latest run makes the one before it the previous run again.
  writer.Delete({std::string(32, '4'), std::string(32, '3')});
  ASSERT_TRUE(answers.WaitUntil([&] { return answers.deleted.size() == 1; }));
  EXPECT_EQ(answers.deleted[0].error, 0);
  EXPECT_EQ(answers.deleted[0].removed, 2u);
  writer.Add(At('5', 40));
  ASSERT_TRUE(answers.WaitUntil([&] { return answers.written.size() == 3; }));
  ASSERT_TRUE(answers.written[2].previous.has_value());
  EXPECT_EQ(answers.written[2].previous->id, std::string(32, '2'));

  const history::ReadOutcome outcome = history::ReadHistoryFile(path, false);
  ASSERT_EQ(outcome.records.size(), 3u);
  EXPECT_EQ(outcome.records[0].id, std::string(32, '1'));
  EXPECT_EQ(outcome.records[1].id, std::string(32, '2'));
  EXPECT_EQ(outcome.records[2].id, std::string(32, '5'));
}

// Lines no reader takes stay as they were through a deletion: they may be a newer Korvalo's.
// Rows about to run learn what the file holds of their drive, before any record of this session
// is written: the time left prices their phases by it. Every settings' runs on the drive, newest
// first, given once for the drive; not another drive's, nor a run that started after them.
TEST(HistoryWriter, RowsAboutToRunFindWhatTheFileHoldsOfTheirDrive) {
  testing_support::TempDir folder;
  const std::string path = (folder / "korvalo" / "history.jsonl").string();
  HistoryRecord otherDrive = At('5', 11);
  otherDrive.identity.serial = "another";
  HistoryRecord otherSettings = At('6', 12);
  otherSettings.run.order.count *= 2;
  int error = 0;
  {
    std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
    ASSERT_TRUE(log);
    for (const HistoryRecord& record : {At('1', 0), At('2', 10), otherDrive, otherSettings,
                                        At('7', 30)}) {
      ASSERT_TRUE(log->Append(history::RecordLine(record), &error));
    }
  }
  HistoryWriter writer(path, {}, {});
  HistoryRecord alsoStarting = At('4', 20);
  alsoStarting.run.order.count *= 2;
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::vector<std::vector<HistoryRecord>>> answer;
  writer.FindEarlier({At('3', 20), alsoStarting},
                     [&](const std::vector<std::vector<HistoryRecord>>& earlier) {
                       std::lock_guard lock(mutex);
                       answer = earlier;
                       changed.notify_all();
                     });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return answer.has_value(); }));
  ASSERT_EQ(answer->size(), 2u);
  std::vector<std::string> ids;
  for (const HistoryRecord& record : (*answer)[0]) ids.push_back(record.id);
  EXPECT_EQ(ids, (std::vector<std::string>{std::string(32, '6'), std::string(32, '2'),
                                           std::string(32, '1')}));
  EXPECT_TRUE((*answer)[1].empty()) << "the drive given twice";
}

// A long history while a run starts and reports: the record goes into the file first, so a writer
// destroyed right after its report (Korvalo closed) leaves it there, even where reading the whole
// file takes seconds (the whole file was read first, and the record given up after two); and the
// read it cut in on goes on, so the record's previous run is still told when given the time.
TEST(HistoryWriter, ARecordHandedOverDuringALongReadIsWrittenFirst) {
  struct Case {
    std::size_t megabytes;
    bool waitForAnswer;
  };
  for (const Case c : {Case{256, false}, Case{16, true}}) {
    SCOPED_TRACE(c.megabytes);
    testing_support::TempDir folder;
    const std::string path = (folder / "korvalo" / "history.jsonl").string();
    std::filesystem::create_directories(folder / "korvalo");
    {
      std::ofstream out(path, std::ios::binary);
      const std::string line = history::RecordLine(At('1', 0)) + '\n';
      std::string block;
      while (block.size() < (std::size_t{1} << 20)) block += line;
      for (std::size_t bytes = 0; bytes < (c.megabytes << 20); bytes += block.size()) out << block;
    }
    const auto before = static_cast<std::int64_t>(std::filesystem::file_size(path));
    Answers answers;
    {
      HistoryWriter writer(
          path,
          answers.WrittenHandler(),
          {});
      // The rows about to run ask what the history holds of their drive: the writer reads the
      // whole file.
      writer.FindEarlier({At('3', 20)}, {});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      writer.Add(At('2', 10));
      if (c.waitForAnswer) {
        ASSERT_TRUE(answers.WaitUntil([&] { return answers.written.size() == 1; }));
        EXPECT_EQ(answers.written[0].error, 0);
        ASSERT_TRUE(answers.written[0].previous.has_value());
        EXPECT_EQ(answers.written[0].previous->id, std::string(32, '1'));
      }
    }
    std::string tail;
    int error = 0;
    {
      std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
      ASSERT_TRUE(log && log->ReadAt(before, 1 << 20, &tail, &error));
    }
    const history::ReadOutcome added = history::ReadHistoryText(tail);
    ASSERT_EQ(added.records.size(), 1u) << "the record handed over is not in the file";
    EXPECT_EQ(added.records[0].id, std::string(32, '2'));
  }
}

TEST(HistoryWriter, ADeletionKeepsLinesItCannotRead) {
  testing_support::TempDir folder;
  const std::string path = (folder / "korvalo" / "history.jsonl").string();
  int error = 0;
  const std::string newer = "{\"schema\":99,\"what\":\"a newer form\"}";
  {
    std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
    ASSERT_TRUE(log && log->Append(history::RecordLine(At('1', 0)), &error));
    ASSERT_TRUE(log->Append(newer, &error));
    ASSERT_TRUE(log->Append(history::RecordLine(At('2', 1)), &error));
    // A record mended by hand, its id written otherwise than Korvalo writes it: still found.
    std::string mended = history::RecordLine(At('3', 2));
    mended.replace(mended.find("\"id\":\""), 6, "\"id\" : \"");
    ASSERT_TRUE(log->Append(mended, &error));
  }
  Answers answers;
  {
    HistoryWriter writer(path, {}, [&](const HistoryWriter::Deleted& d) {
      std::lock_guard lock(answers.mutex);
      answers.deleted.push_back(d);
      answers.changed.notify_all();
    });
    writer.Delete({std::string(32, '1'), std::string(32, '3')});
    ASSERT_TRUE(answers.WaitUntil([&] { return answers.deleted.size() == 1; }));
  }
  std::string contents;
  {
    std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
    ASSERT_TRUE(log && log->ReadAt(0, 1 << 20, &contents, &error));
  }
  EXPECT_EQ(contents, newer + "\n" + history::RecordLine(At('2', 1)) + "\n");
}

}  // namespace
