/*
 * Checks the history exports. CsvField quotes cells as RFC 4180 says, SpreadsheetText disarms text
 * a spreadsheet would run as a formula, and MarkdownCell escapes table cells. CsvExport,
 * MarkdownExport and JsonLinesExport are then checked whole against ParseCsv, a pipe count and
 * ReadHistoryText. AwkwardRecord supplies a mount point and model holding the characters those
 * writers must handle.
 */
#include "history/exports.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "history/csv_cells.h"
#include "history/history_reader.h"
#include "history/json.h"
#include "history/sample_records.h"

namespace {

using history::HistoryRecord;
using testing_support::FullHistoryRecord;
using testing_support::ParseCsv;

// A mount point with everything a CSV or Markdown writer can trip over.
HistoryRecord AwkwardRecord() {
  HistoryRecord record = FullHistoryRecord();
  // Comma, quotes, pipes, tab, bare LF, CRLF and a byte that is not valid UTF-8.
  record.run.drive->mountPoint = std::string("/mnt/a,b \"c\" |d|\te\nf\r\ng\xFF");
  record.identity.model = "Model | \"X\", *bold* _u_";
  return record;
}

TEST(Exports, CsvFieldsAreQuotedAsRfc4180Says) {
  struct Case {
    std::string text;
    std::string field;
  };
  // Only commas, quotes, CR, LF and leading or trailing spaces force quoting; a tab or pipe does
  // not. An invalid byte becomes U+FFFD.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" padded ", "\" padded \""},
      {"tab\there", "tab\there"},
      {"pipe|", "pipe|"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"日本語", "日本語"},
  };
  for (const Case& c : cases) EXPECT_EQ(history::CsvField(c.text), c.field) << c.text;
}

TEST(Exports, TextThatWouldStartAFormulaIsKeptAsText) {
  struct Case {
    std::string text;
    std::string cell;
  };
  // A leading =, +, -, @, tab or CR gets an apostrophe. An = further in, a text already starting
  // with an apostrophe, and an empty text stay as they are.
  const Case cases[] = {
      {"=1+1", "'=1+1"}, {"+3", "'+3"},          {"-2", "'-2"},  {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\t=1"}, {"\r=1", "'\r=1"},      {"a=1", "a=1"}, {"'quoted", "'quoted"},
      {"", ""},          {"/mnt/-x", "/mnt/-x"},
  };
  for (const Case& c : cases) EXPECT_EQ(history::SpreadsheetText(c.text), c.cell) << c.text;
}

TEST(Exports, EveryTextCellFromTheSystemIsNeutralisedAndNumbersStayNumbers) {
  HistoryRecord record = FullHistoryRecord();
  record.run.drive->mountPoint = "=HYPERLINK(\"http://example.invalid\";\"click\")";
  record.run.drive->source = "+1+1";
  record.run.drive->fsType = "@x";
  record.identity.model = "-2";
  record.identity.firmware = "=1+1";
  record.provenance.kernel = "=cmd|' /C calc'!A0";
  const std::vector<const HistoryRecord*> records = {&record};
  const history::LineOptions options{true, true};
  const auto cells = ParseCsv(history::CsvExport(records, options));
  ASSERT_EQ(cells.size(), 2u);
  for (std::size_t i = 0; i < cells[0].size(); ++i) {
    const std::string& cell = cells[1][i];
    // A numeric column must stay a bare number with no apostrophe added: empty, or digit-first and
    // wholly consumed by strtod.
    if (history::IsNumericCsvColumn(cells[0][i])) {
      char* end = nullptr;
      std::strtod(cell.c_str(), &end);
      EXPECT_TRUE(cell.empty() || (std::isdigit(static_cast<unsigned char>(cell.front())) &&
                                   end == cell.c_str() + cell.size()))
          << cells[0][i] << ": " << cell;
    } else {
      // An empty cell is looked up as 'x', a character outside the set, because front() needs one.
      EXPECT_EQ(std::string_view("=+-@\t\r").find(cell.empty() ? 'x' : cell.front()),
                std::string_view::npos)
          << cells[0][i] << ": " << cell;
    }
  }
  const auto column = [&](std::string_view name) {
    return cells[1][static_cast<std::size_t>(std::find(cells[0].begin(), cells[0].end(), name) -
                                             cells[0].begin())];
  };
  EXPECT_EQ(column("mountPoint"), "'=HYPERLINK(\"http://example.invalid\";\"click\")");
  EXPECT_EQ(column("model"), "'-2");
}

TEST(Exports, MarkdownCellsCannotBreakTheTable) {
  struct Case {
    std::string text;
    std::string cell;
  };
  // A backslash before a pipe is itself escaped, so it cannot cancel the pipe's escape. Line
  // breaks become <br>, a tab becomes a space, and HTML characters become entities.
  const Case cases[] = {
      {"a|b", "a\\|b"},
      {"a\\|b", "a\\\\\\|b"},
      {"line\nbreak", "line<br>break"},
      {"crlf\r\nbreak", "crlf<br>break"},
      {"tab\there", "tab here"},
      {"*x* _y_ `z` [l](u)", "\\*x\\* \\_y\\_ \\`z\\` \\[l\\](u)"},
      {"<b>&", "&lt;b&gt;&amp;"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(history::MarkdownCell(c.text), c.cell) << c.text;
}

TEST(Exports, TheCsvReadsBackIntoTheSameCells) {
  const HistoryRecord awkward = AwkwardRecord();
  const HistoryRecord plain = FullHistoryRecord();
  const std::vector<const HistoryRecord*> records = {&awkward, &plain};
  for (const bool all : {false, true}) {
    const history::LineOptions options{all, all};
    const std::string csv = history::CsvExport(records, options);
    // The export starts with a UTF-8 byte-order mark, which ParseCsv drops.
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE(history::IsUtf8(csv));
    const auto cells = history::CsvCells(records, options);
    EXPECT_EQ(ParseCsv(csv), cells);
    ASSERT_EQ(cells.size(), 3u);
    // The mount point in its visible form, as the windows show it.
    const auto& header = cells[0];
    const auto column = std::find(header.begin(), header.end(), "mountPoint") - header.begin();
    // Tab, LF, CR and the invalid byte appear as a backslash and three octal digits. Comma, quotes
    // and pipes stay as they are.
    EXPECT_EQ(cells[1][static_cast<std::size_t>(column)],
              "/mnt/a,b \"c\" |d|\\011e\\012f\\015\\012g\\377");
    // Serial and host are written only with both options on.
    EXPECT_EQ(csv.find(plain.identity.serial) != std::string::npos, all);
    EXPECT_EQ(csv.find(plain.provenance.host) != std::string::npos, all);
  }
}

TEST(Exports, EveryMarkdownRowHasTheHeadersColumns) {
  const HistoryRecord awkward = AwkwardRecord();
  const std::string markdown = history::MarkdownExport({&awkward, &awkward});
  std::vector<std::size_t> pipes;
  std::size_t start = 0;
  while (start < markdown.size()) {
    const std::size_t end = markdown.find('\n', start);
    const std::string_view row(markdown.data() + start, end - start);
    std::size_t count = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // A backslash skips the next character, so escaped pipes are not counted.
      if (row[i] == '\\') {
        ++i;
      } else if (row[i] == '|') {
        ++count;
      }
    }
    pipes.push_back(count);
    start = end + 1;
  }
  // Two record rows plus two table lines above them, each with ten unescaped pipes.
  ASSERT_EQ(pipes.size(), 4u);
  for (const std::size_t count : pipes) EXPECT_EQ(count, 10u);
  EXPECT_EQ(markdown.find(awkward.identity.serial), std::string::npos);
}

TEST(Exports, JsonLinesReadBackAsTheRecordsWithoutHostAndSerial) {
  const HistoryRecord awkward = AwkwardRecord();
  const HistoryRecord plain = FullHistoryRecord();
  // With both options off, the lines read back with no notices and the awkward mount point intact,
  // but with host and serial empty.
  const std::string lines = history::JsonLinesExport({&awkward, &plain}, {false, false});
  const history::ReadOutcome outcome = history::ReadHistoryText(lines);
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_TRUE(outcome.notices.empty());
  EXPECT_EQ(outcome.records[0].run.drive->mountPoint, awkward.run.drive->mountPoint);
  EXPECT_EQ(outcome.records[1].identity.serial, "");
  EXPECT_EQ(outcome.records[1].provenance.host, "");
}

}  // namespace
