/*
 * Tests the three export forms of queue-test records (CSV, Markdown and JSON lines) and the
 * combined export that puts row records and queue records into one output. Hostile gives a sample
 * whose text starts spreadsheet formulas or holds separators and a line break. ByHeader turns
 * parsed CSV cells into a map from header to value for one row. The CSV test compares the text
 * written with the cells the same records give, then checks single cells by name.
 */
#include "history/queue_exports.h"

#include <gtest/gtest.h>

#include <map>

#include "history/csv_cells.h"
#include "history/history_reader.h"
#include "history/queue_record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"

namespace {

using history::QueueRecord;

// The full sample with text from the system that would start formulas, break a table or a CSV
// field.
QueueRecord Hostile() {
  // Each text below starts with =, -, @ or +, which a spreadsheet reads as a formula start; the
  // CSV test expects each of them with a leading apostrophe.
  QueueRecord record = testing_support::FullQueueRecord();
  record.identity.model = "=HYPERLINK(\"http://x\")";
  record.drive.mountPoint = "/mnt/a,b|c\n*d*";
  record.drive.fsType = "-fuse";
  record.provenance.host = "@host";
  record.identity.serial = "+0012";
  return record;
}

// Takes row 0 as the header row and expects the chosen row to be at least as long; a repeated
// header keeps the last cell.
std::map<std::string, std::string> ByHeader(const std::vector<std::vector<std::string>>& cells,
                                            std::size_t row) {
  std::map<std::string, std::string> byHeader;
  for (std::size_t i = 0; i < cells[0].size(); ++i) byHeader[cells[0][i]] = cells[row][i];
  return byHeader;
}

TEST(QueueExports, CsvKeepsEveryFigureExactlyAndTextAsText) {
  const QueueRecord record = Hostile();
  const std::string csv = history::QueueCsvExport({&record}, {});
  // What a spreadsheet program reads back is what the cells are.
  const auto cells = history::QueueCsvCells({&record}, {});
  // Parsing the written CSV back must give exactly the cells, so quoting and escaping lose
  // nothing.
  EXPECT_EQ(testing_support::ParseCsv(csv), cells);
  ASSERT_EQ(cells.size(), 2u);
  auto row = ByHeader(cells, 1);
  EXPECT_EQ(row["model"], "'=HYPERLINK(\"http://x\")");
  EXPECT_EQ(row["fsType"], "'-fuse");
  EXPECT_EQ(row["host"], "'@host");
  EXPECT_EQ(row["serial"], "'+0012");
  // The comma and pipe stay as they are because the field is quoted; the line break is written as
  // backslash 012.
  EXPECT_EQ(row["mountPoint"], "/mnt/a,b|c\\012*d*");
  EXPECT_EQ(row["test"], "RND4K Q32T1");
  EXPECT_EQ(row["seed"], "18000000000000000123");
  EXPECT_EQ(row["engine"], "libaio");
  // Three loops of 409.6, 307.2 and 450.56 MB over 1.000000007 s: the first is the median.
  EXPECT_EQ(row["loops"], "3");
  EXPECT_EQ(row["bytesPerSecond"], "409599997.13280004");
  EXPECT_EQ(std::stod(row["bytesPerSecond"]), record.result.spread.median);
  EXPECT_EQ(std::stod(row["minBytesPerSecond"]), record.result.spread.min);
  EXPECT_EQ(std::stod(row["maxBytesPerSecond"]), record.result.spread.max);
  // Block size 4096, so the median of 409599997.13 bytes/s gives about 100000 IOPS.
  EXPECT_EQ(std::stod(row["read.iops"]), record.result.spread.median / 4096);
  EXPECT_EQ(row["read.requests"], "285000");
  // As the window shows them: each the median of the three loops' own.
  EXPECT_EQ(row["read.latency.p999"], "51000");
  EXPECT_EQ(row["read.latency.max"], "71000");
  EXPECT_EQ(row["readPercent"], "") << "a read test has no read share";
  EXPECT_EQ(row["registeredBuffers"], "") << "libaio registers nothing";
  EXPECT_EQ(row["ioUringError"], "1");
  EXPECT_EQ(row["write.requests"], "0");
  EXPECT_EQ(row["depthReached"], "31");
  // Numbers are written bare, text always quoted (a serial's leading zeros stay).
  EXPECT_NE(csv.find(",285000,"), std::string::npos);
  EXPECT_NE(csv.find(",\"'+0012\","), std::string::npos);
  // The seed has more digits than a double holds exactly, and the test expects it as a quoted text
  // cell rather than a bare number.
  EXPECT_NE(csv.find(",\"18000000000000000123\","), std::string::npos);

  // With both options off, exactly the host and serial columns go, and every row keeps the
  // header's width.
  const auto withoutPrivate = history::QueueCsvCells({&record}, {false, false});
  for (const std::string& header : withoutPrivate[0]) {
    EXPECT_NE(header, "host");
    EXPECT_NE(header, "serial");
  }
  EXPECT_EQ(withoutPrivate[0].size(), withoutPrivate[1].size());
  EXPECT_EQ(withoutPrivate[0].size() + 2, cells[0].size());
}

TEST(QueueExports, MarkdownIsOneStableTableRowPerTest) {
  // The same read test made mixed: each loop gets one 4096-byte write so the table must show read
  // / write pairs.
  QueueRecord mixed = testing_support::FullQueueRecord();
  mixed.result.test.mix = engine::QueueMix::Mixed;
  mixed.result.write.requests = 1;
  for (engine::QueueLoop& loop : mixed.result.loops) {
    loop.write.bytes = 4096;
    loop.bytes += 4096;
    loop.write.requests = 1;
    // Fields in order count, min, p50, p90, p99, p99.9, p99.99, max, mean; 2500, 3500 and 4500 ns
    // become 2.5, 3.5 and 4.5 µs in the table.
    loop.write.latency = {1, 2000, 2500, 3000, 3500, 4500, 4500, 4500, 2500};
  }
  const QueueRecord hostile = Hostile();
  // The Markdown table adds no apostrophes. One extra write a loop lifts IOPS from 100000 to
  // 100001, while 4096 more bytes still rounds to 409.6 MB/s.
  EXPECT_EQ(history::QueueMarkdownExport({&hostile, &mixed}),
            "| 日時 | ドライブ | ファイルシステム | テスト | 方式 | MB/s | IOPS | ばらつき (MB/s) | "
            "p50 (µs) | p99 (µs) | p99.9 (µs) |\n"
            "| --- | --- | --- | --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |\n"
            "| 2025-01-02T03:04:05.678Z | =HYPERLINK(\"http://x\") | -fuse | RND4K Q32T1 読込 | "
            "libaio | 409.6 | 100000 | 307.2–450.6 | 21.0 | 41.0 | 51.0 |\n"
            "| 2025-01-02T03:04:05.678Z | Fast NVMe 2TB | ext4 | RND4K Q32T1 混合 70 % | libaio | "
            "409.6 | 100001 | 307.2–450.6 | 21.0 / 2.5 | 41.0 / 3.5 | 51.0 / 4.5 |\n");
  const QueueRecord awkward = [] {
    QueueRecord r = Hostile();
    r.identity.model.clear();  // named by its mount point, which holds a pipe and a line break
    return r;
  }();
  const std::string table = history::QueueMarkdownExport({&awkward});
  // The pipe becomes \| and each asterisk \*, and the backslash of the line break's 012 is
  // doubled.
  EXPECT_NE(table.find("| /mnt/a,b\\|c\\\\012\\*d\\* |"), std::string::npos) << table;
}

TEST(QueueExports, JsonLinesReadBackAsTheRecordsWithoutHostAndSerial) {
  const QueueRecord a = testing_support::FullQueueRecord();
  QueueRecord b = Hostile();
  // A distinct id, so the two lines differ in more than the edited strings.
  b.id = std::string(32, 'b');
  const std::string lines = history::QueueJsonLinesExport({&a, &b}, {false, false});
  EXPECT_EQ(lines, history::QueueRecordLine(a, {false, false}) + "\n" +
                       history::QueueRecordLine(b, {false, false}) + "\n");
  EXPECT_EQ(lines.find("bench-host"), std::string::npos);
  EXPECT_EQ(lines.find("S5GXNF0R123456"), std::string::npos);
}

TEST(QueueExports, RowsAndTestsTogetherEachInTheirOwnTable) {
  const history::HistoryRecord row = testing_support::FullHistoryRecord();
  const QueueRecord test = testing_support::FullQueueRecord();
  const history::LineOptions options{false, false};
  using history::ExportFormat;
  const std::string rowsCsv = history::CsvExport({&row}, options);
  const std::string testsCsv = history::QueueCsvExport({&test}, options);
  EXPECT_EQ(history::ExportRecords(ExportFormat::Csv, {&row}, {&test}, options),
            rowsCsv + "\r\n" + testsCsv.substr(3));
  EXPECT_EQ(history::ExportRecords(ExportFormat::Csv, {}, {&test}, options), testsCsv);
  EXPECT_EQ(history::ExportRecords(ExportFormat::Csv, {&row}, {}, options), rowsCsv);
  EXPECT_EQ(history::ExportRecords(ExportFormat::Markdown, {&row}, {&test}, options),
            history::MarkdownExport({&row}) + "\n" + history::QueueMarkdownExport({&test}));
  EXPECT_EQ(history::ExportRecords(ExportFormat::Markdown, {}, {&test}, options),
            history::QueueMarkdownExport({&test}));
  const std::string lines = history::ExportRecords(ExportFormat::JsonLines, {&row}, {&test}, options);
  EXPECT_EQ(lines, history::JsonLinesExport({&row}, options) +
                       history::QueueJsonLinesExport({&test}, options));
  // What it wrote reads back as both kinds.
  const history::ReadOutcome read = history::ReadHistoryText(lines);
  EXPECT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.queueRecords.size(), 1u);
  EXPECT_EQ(read.skippedLines, 0);
}

}  // namespace
