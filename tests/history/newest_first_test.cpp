// A history read as it streams past: each record with where its line lies, however the bytes
// come; the records newest first without holding them; and exports written a record at a time
// that add up to the window's.
#include "history/newest_first.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history/exports.h"
#include "history/queue_exports.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "support/temp_dir.h"

namespace {

using history::AnyRecord;
using history::HistoryRecord;
using history::QueueRecord;

constexpr std::int64_t kMinuteMs = 60000;

HistoryRecord Row(char id, int minutes) {
  HistoryRecord record = testing_support::FullHistoryRecord();
  record.id = std::string(32, id);
  record.run.startedUnixMs += minutes * kMinuteMs;
  record.run.endedUnixMs += minutes * kMinuteMs;
  return record;
}

QueueRecord TestRecord(char id, int minutes) {
  QueueRecord record = testing_support::FullQueueRecord();
  record.id = std::string(32, id);
  record.startedUnixMs += minutes * kMinuteMs;
  record.endedUnixMs += minutes * kMinuteMs;
  return record;
}

std::string IdOf(const AnyRecord& record) {
  return record.row ? record.row->id : record.queue->id;
}

// Each record's place as the reader tells it, the text fed in pieces of `piece` bytes.
std::vector<std::pair<std::string, std::string>> Placed(const std::string& text, std::size_t piece) {
  std::vector<std::pair<std::string, std::string>> placed;  // id, the line at its place
  history::HistoryReader reader(history::kMaxHistoryBytes, {}, [&](history::PlacedRecord&& record) {
    placed.emplace_back(IdOf(record.record),
                        text.substr(static_cast<std::size_t>(record.offset),
                                    static_cast<std::size_t>(record.length)));
  });
  for (std::size_t at = 0; at < text.size(); at += piece) {
    reader.Feed(std::string_view(text).substr(at, piece));
  }
  const history::ReadOutcome outcome = reader.Finish();
  EXPECT_TRUE(outcome.records.empty()) << "kept besides being handed over";
  return placed;
}

TEST(PlacedRecords, EachRecordsPlaceIsItsLineHoweverTheBytesCome) {
  const std::string a = history::RecordLine(Row('a', 0));
  const std::string b = history::QueueRecordLine(TestRecord('b', 1));
  const std::string c = history::RecordLine(Row('c', 2));
  // A blank line, a line that is no record, a line ended with CR LF, and a last line without its
  // newline.
  const std::string text = a + "\n\nnot json\n" + b + "\r\n" + c;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {std::string(32, 'a'), a}, {std::string(32, 'b'), b + "\r"}, {std::string(32, 'c'), c}};
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, text.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Placed(text, piece), expected);
  }
}

class NewestFirstTest : public testing::Test {
 protected:
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  std::vector<std::string> Read(const history::NewestFirstOptions& options,
                                history::ReadOutcome* outcome = nullptr) {
    std::vector<std::string> ids;
    history::ReadOutcome read = history::ReadNewestFirst(
        path_, options, [&](AnyRecord&& record) {
          ids.push_back(IdOf(record).substr(0, 1));
          return true;
        });
    if (outcome != nullptr) *outcome = std::move(read);
    return ids;
  }

  testing_support::TempDir folder_;
  std::string path_ = (folder_ / "history.jsonl").string();
};

TEST_F(NewestFirstTest, RowsThenTestsEachNewestFirstEqualsInTheFilesOrder) {
  // Imported records come late in a file: the order is the records', not the file's. d and e
  // started in the same millisecond, as the rows of one run do.
  std::string text;
  for (const HistoryRecord& row : {Row('a', 5), Row('b', 1), Row('d', 3), Row('e', 3), Row('c', 9)}) {
    text += history::RecordLine(row) + "\n";
  }
  text += history::QueueRecordLine(TestRecord('f', 2)) + "\nnot json\n" +
          history::QueueRecordLine(TestRecord('9', 7)) + "\n";
  Write(text);
  history::ReadOutcome outcome;
  EXPECT_EQ(Read({}, &outcome), (std::vector<std::string>{"c", "a", "d", "e", "b", "9", "f"}));
  EXPECT_EQ(outcome.skippedLines, 1);
  EXPECT_TRUE(outcome.records.empty());

  // The newest of all kinds, then the same order; and only those kept.
  history::NewestFirstOptions newest;
  newest.newest = 3;
  EXPECT_EQ(Read(newest), (std::vector<std::string>{"c", "a", "9"}));
  history::NewestFirstOptions rows;
  rows.keep = [](const AnyRecord& record) { return record.row.has_value(); };
  rows.newest = 2;
  EXPECT_EQ(Read(rows), (std::vector<std::string>{"c", "a"}));
}

TEST_F(NewestFirstTest, ALineAcrossTheReadersPiecesIsReadRight) {
  // Enough records that one straddles the reader's piece of a megabyte.
  std::string text;
  int minutes = 0;
  while (text.size() < (std::size_t{3} << 20)) {
    HistoryRecord row = Row('a', minutes);
    row.id = std::to_string(100000 + minutes) + std::string(26, 'a');
    text += history::RecordLine(row) + "\n";
    ++minutes;
  }
  Write(text);
  std::vector<std::string> ids;
  history::ReadNewestFirst(path_, {}, [&](AnyRecord&& record) {
    ids.push_back(IdOf(record));
    // Asked to stop at the hundredth: no more.
    return ids.size() < 100;
  });
  ASSERT_EQ(ids.size(), 100u);
  ids.clear();
  history::ReadNewestFirst(path_, {}, [&](AnyRecord&& record) {
    ids.push_back(IdOf(record));
    return true;
  });
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(minutes));
  for (int i = 0; i < minutes; ++i) {
    EXPECT_EQ(ids[static_cast<std::size_t>(i)].substr(0, 6), std::to_string(100000 + minutes - 1 - i));
  }
}

// Rendered as the file is first read, told in the same order, each record's bytes its own; the
// scratch file they were kept in leaves nothing in the folder.
TEST_F(NewestFirstTest, RenderedOnceToldInTheSameOrder) {
  std::string text;
  for (const HistoryRecord& row : {Row('a', 5), Row('b', 1), Row('d', 3), Row('e', 3)}) {
    text += history::RecordLine(row) + "\n";
  }
  text += history::QueueRecordLine(TestRecord('f', 2)) + "\nnot json\n";
  Write(text);
  history::NewestFirstOptions options;
  options.keep = [](const AnyRecord& record) { return IdOf(record) != std::string(32, 'b'); };
  std::vector<std::string> told;
  int rendered = 0;
  const history::ReadOutcome outcome = history::RenderNewestFirst(
      path_, options,
      [&](const AnyRecord& record) {
        ++rendered;
        return "<" + IdOf(record).substr(0, 1) + (record.row ? ":row>" : ":test>");
      },
      [&](std::string_view bytes, bool test) {
        told.push_back(std::string(bytes) + (test ? "T" : "R"));
        return true;
      });
  EXPECT_EQ(told, (std::vector<std::string>{"<a:row>R", "<d:row>R", "<e:row>R", "<f:test>T"}));
  EXPECT_EQ(rendered, 4) << "each record counted rendered once";
  EXPECT_EQ(outcome.skippedLines, 1);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"history.jsonl"});
}

TEST_F(NewestFirstTest, AMissingFileSaysSo) {
  history::ReadOutcome outcome;
  EXPECT_TRUE(Read({}, &outcome).empty());
  EXPECT_EQ(outcome.error, ENOENT);
}

// An export written a record at a time is the window's export of those records, byte for byte,
// in every format; its head alone that of none.
TEST(StreamedExport, HeadAndPartsAddUpToTheExport) {
  const HistoryRecord rows[] = {testing_support::FullHistoryRecord(),
                                testing_support::AwkwardStringsHistoryRecord()};
  const QueueRecord tests[] = {testing_support::FullQueueRecord(), TestRecord('t', 3)};
  for (const history::ExportFormat format :
       {history::ExportFormat::Csv, history::ExportFormat::Markdown, history::ExportFormat::JsonLines}) {
    for (const bool identity : {false, true}) {
      SCOPED_TRACE(static_cast<int>(format) * 2 + identity);
      const history::LineOptions options{identity, identity};
      std::string rowsText = history::ExportHead(format, false, options);
      for (const HistoryRecord& row : rows) rowsText += history::ExportPart(format, row, options);
      std::string testsText = history::ExportHead(format, true, options);
      for (const QueueRecord& test : tests) testsText += history::ExportPart(format, test, options);
      EXPECT_EQ(rowsText, history::ExportRecords(format, {&rows[0], &rows[1]}, {}, options));
      EXPECT_EQ(testsText, history::ExportRecords(format, {}, {&tests[0], &tests[1]}, options));
    }
  }
  EXPECT_EQ(history::ExportHead(history::ExportFormat::Csv, false, {}),
            history::CsvExport({}, {}));
  EXPECT_EQ(history::ExportHead(history::ExportFormat::JsonLines, true, {}), "");
}

}  // namespace
