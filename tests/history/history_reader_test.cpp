/*
 * Checks the history reader. ReadHistoryText and HistoryReader, fed in pieces, keep the good
 * JSON-line records and report each bad line as a notice with its line number and problem.
 * ReadHistoryFile adds file-level checks: a size limit, overlong lines, symlinks, FIFOs and
 * missing files. It also hands deep-queue records to a taker in batches. LineOf builds one full
 * record line with a chosen id.
 */
#include "history/history_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <string>

#include "history/queue_record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "support/temp_dir.h"

namespace {

using history::HistoryRecord;
using history::ReadHistoryText;
using history::ReadOutcome;
using history::RecordLine;
using testing_support::FullHistoryRecord;
using wording::HistoryProblem;

std::string LineOf(const std::string& id) {
  HistoryRecord record = FullHistoryRecord();
  record.id = id;
  return RecordLine(record) + '\n';
}

const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

TEST(HistoryReader, GoodRecordsLoadAroundBadLinesAndEachBadLineIsNamed) {
  // Lines: 1 a, 2 not JSON, 3 blank, 4 b, 5 missing id, 6 c, 7 cut off. The blank line gives no
  // notice and is not among the three skipped lines.
  const std::string text = LineOf(kA) + "not json\n" + "\n" + LineOf(kB) +
                           "{\"schema\":1}\n" + LineOf(kC) + "{\"schema\":1,\"id\":";
  const ReadOutcome outcome = ReadHistoryText(text);
  ASSERT_EQ(outcome.records.size(), 3u);
  EXPECT_EQ(outcome.records[0].id, kA);
  EXPECT_EQ(outcome.records[2].id, kC);
  ASSERT_EQ(outcome.notices.size(), 3u);
  EXPECT_EQ(outcome.notices[0].line, 2);
  EXPECT_EQ(outcome.notices[0].problem, HistoryProblem::NotJson);
  EXPECT_EQ(outcome.notices[1].line, 5);
  EXPECT_EQ(outcome.notices[1].problem, HistoryProblem::MissingField);
  EXPECT_EQ(outcome.notices[1].field, "id");
  // The torn last line is said once, as such.
  EXPECT_EQ(outcome.notices[2].line, 7);
  EXPECT_EQ(outcome.notices[2].problem, HistoryProblem::TornLastLine);
  EXPECT_TRUE(outcome.tornLastLine);
  EXPECT_EQ(outcome.skippedLines, 3);
}

TEST(HistoryReader, AWholeRecordWithoutItsNewlineIsTaken) {
  std::string text = LineOf(kA) + LineOf(kB);
  // Only the final newline is dropped, so b is complete, read, and not reported as torn.
  text.pop_back();
  const ReadOutcome outcome = ReadHistoryText(text);
  EXPECT_EQ(outcome.records.size(), 2u);
  EXPECT_TRUE(outcome.notices.empty());
  EXPECT_FALSE(outcome.tornLastLine);
}

// However the bytes are cut into pieces, the same records and notices come out.
TEST(HistoryReader, PiecesOfAnySizeReadAlike) {
  const std::string text = LineOf(kA) + "bad\r\n" + LineOf(kB) + LineOf(kC);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    history::HistoryReader reader;
    for (std::size_t at = 0; at < text.size(); at += piece) reader.Feed(text.substr(at, piece));
    const ReadOutcome outcome = reader.Finish();
    ASSERT_EQ(outcome.records.size(), 3u) << piece;
    ASSERT_EQ(outcome.notices.size(), 1u) << piece;
    EXPECT_EQ(outcome.notices[0].line, 2) << piece;
  }
}

TEST(HistoryReader, ABinaryFileGivesNamedNoticesUpToTheLimitAndCountsTheRest) {
  // A fixed seed keeps the bytes the same on every run. About one random byte in 256 is a newline,
  // so bad lines outnumber the notices kept, and the rest only add to skippedLines.
  std::mt19937 random(7);
  std::string text = LineOf(kA);
  for (int i = 0; i < 200000; ++i) text += static_cast<char>(random() % 256);
  // This newline ends the random bytes, so b is a whole last line and nothing is torn.
  text += '\n' + LineOf(kB);
  const ReadOutcome outcome = ReadHistoryText(text);
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_EQ(outcome.records[1].id, kB);
  EXPECT_EQ(outcome.notices.size(), history::kMaxNotices);
  EXPECT_GT(outcome.skippedLines, static_cast<std::int64_t>(history::kMaxNotices));
  EXPECT_EQ(outcome.notices[0].line, 2);
  for (const history::ReadNotice& notice : outcome.notices) {
    EXPECT_NE(notice.problem, HistoryProblem::TornLastLine);
  }
}

TEST(HistoryReader, InvalidUtf8IsNamed) {
  // Invalid UTF-8 inside a string value is reported as NotUtf8, not NotJson.
  const ReadOutcome outcome = ReadHistoryText(LineOf(kA) + "{\"schema\":1,\"x\":\"\xC0\xAF\"}\n");
  ASSERT_EQ(outcome.notices.size(), 1u);
  EXPECT_EQ(outcome.notices[0].problem, HistoryProblem::NotUtf8);
  EXPECT_EQ(outcome.notices[0].line, 2);
}

TEST(HistoryReader, AFileBeyondTheLimitIsReadUpToIt) {
  const std::string text = LineOf(kA) + LineOf(kB) + LineOf(kC);
  const ReadOutcome outcome =
      ReadHistoryText(text, static_cast<std::int64_t>(LineOf(kA).size() * 2 + 10));
  EXPECT_EQ(outcome.records.size(), 2u);
  ASSERT_FALSE(outcome.notices.empty());
  EXPECT_EQ(outcome.notices.back().problem, HistoryProblem::FileTooLarge);
  EXPECT_EQ(outcome.notices.back().line, 0);
}

// A 100 MB line in a real file: passed over with a notice, the records around it load.
TEST(HistoryReader, AHundredMegabyteLineIsPassedOver) {
  testing_support::TempDir folder;
  const std::string path = (folder / "history.jsonl").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << LineOf(kA);
    const std::string block(1 << 20, 'x');
    // A hundred 1 MiB blocks form a single 100 MiB line between a and b.
    for (int i = 0; i < 100; ++i) out << block;
    out << '\n' << LineOf(kB);
  }
  const ReadOutcome outcome = history::ReadHistoryFile(path, false);
  EXPECT_EQ(outcome.error, 0);
  ASSERT_EQ(outcome.records.size(), 2u);
  ASSERT_EQ(outcome.notices.size(), 1u);
  EXPECT_EQ(outcome.notices[0].line, 2);
  EXPECT_EQ(outcome.notices[0].problem, HistoryProblem::LineTooLong);
}

TEST(HistoryReader, TheHistoryIsNotReadThroughALinkNorFromAFifo) {
  testing_support::TempDir folder;
  const std::string target = (folder / "elsewhere.jsonl").string();
  std::ofstream(target) << LineOf(kA);
  const std::string link = (folder / "history.jsonl").string();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // With the second argument false, a symlink is refused with ELOOP. With true, the link is
  // followed and its record read.
  EXPECT_EQ(history::ReadHistoryFile(link, false).error, ELOOP);
  EXPECT_EQ(history::ReadHistoryFile(link, true).records.size(), 1u);

  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Even with links allowed, a FIFO gives EINVAL and a missing file ENOENT.
  EXPECT_EQ(history::ReadHistoryFile(fifo, true).error, EINVAL);
  EXPECT_EQ(history::ReadHistoryFile((folder / "missing").string(), true).error, ENOENT);
}

// A reader that takes the deep-queue tests' records as they come is handed them a piece of the file
// at a time, and keeps none of them itself: a history of many tests never sits in memory whole.
TEST(HistoryReader, TestsGoToTheirTakerAPieceAtATime) {
  testing_support::TempDir folder;
  const std::string path = (folder / "history.jsonl").string();
  const std::string line = history::QueueRecordLine(testing_support::FullQueueRecord()) + '\n';
  // Well over the reader's slice of the file.
  const std::size_t lines = (std::size_t{3} << 20) / line.size() + 1;
  {
    // lines is 3 MiB divided by one line's length, plus one, so the queue lines total just over 3
    // MiB. With 1000-byte lines it would be 3146.
    std::ofstream out(path, std::ios::binary);
    out << LineOf(kA);
    for (std::size_t i = 0; i < lines; ++i) out << line;
  }
  std::size_t taken = 0;
  std::size_t pieces = 0;
  std::size_t largest = 0;
  history::ReadOptions options;
  // Given a taker, queue records go to it in batches and outcome.queueRecords stays empty.
  // Ordinary records still return in outcome.records.
  options.takeQueue = [&](std::vector<history::QueueRecord>&& records) {
    taken += records.size();
    largest = std::max(largest, records.size());
    ++pieces;
  };
  const ReadOutcome outcome = history::ReadHistoryFile(path, false, options);
  EXPECT_EQ(outcome.error, 0);
  EXPECT_EQ(outcome.records.size(), 1u);
  EXPECT_TRUE(outcome.queueRecords.empty());
  EXPECT_EQ(taken, lines);
  // More than one batch, none holding every line, shows the file was handed over in pieces.
  EXPECT_GT(pieces, 1u);
  EXPECT_LT(largest, lines);
}

}  // namespace
