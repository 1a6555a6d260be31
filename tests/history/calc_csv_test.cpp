// The CSV export opened by a real spreadsheet program: LibreOffice Calc, headless, reads the file
// as UTF-8 CSV and writes its cells out again; every cell must come back as it was written,
// mount points with commas, quotes, pipes, tabs, line breaks and bytes that are not UTF-8
// included. Skipped where LibreOffice is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "history/csv_cells.h"
#include "history/exports.h"
#include "history/sample_records.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What Calc makes of `csv`: its cells, written back as tab-separated text with every text cell
// quoted. nullopt (with *why) where Calc could not be run.
// `import` is Calc's CSV filter: how a person opening the file would have it read.
std::optional<std::vector<std::vector<std::string>>> ThroughCalc(
    const std::string& csv, const testing_support::TempDir& folder, std::string* why,
    const std::string& import = "CSV:44,34,76,1,,0,true") {
  const std::string in = (folder / "export.csv").string();
  std::ofstream(in, std::ios::binary) << csv;
  const std::string out = (folder / "out").string();
  std::string output;
  // The default import: comma, double quote, UTF-8 (76), from line 1, quoted fields as text (CSV
  // has no types: that is how a spreadsheet is told which cells are text). Export: tab, double
  // quote, UTF-8, every text cell quoted, numbers as stored rather than as shown.
  const int status = testing_support::RunCommand(
      {"soffice", "-env:UserInstallation=file://" + (folder / "profile").string(), "--headless",
       "--infilter=" + import, "--convert-to",
       "csv:Text - txt - csv (StarCalc):9,34,76,1,,0,true,false,false,false", "--outdir", out, in},
      &output, 180);
  if (status != 0) {
    *why = "soffice failed: " + output;
    return std::nullopt;
  }
  return testing_support::ParseCsv(ReadAll(out + "/export.csv"), '\t');
}

TEST(CalcCsv, TheSpreadsheetReadsTheSameCells) {
  if (!testing_support::HaveProgram("soffice")) {
    GTEST_SKIP()
        << "LibreOffice (soffice) is not installed: apt-get install libreoffice-calc-nogui";
  }
  testing_support::TempDir folder;
  history::HistoryRecord awkward = testing_support::FullHistoryRecord();
  awkward.run.drive->mountPoint = "/mnt/a,b \"c\" |d|\te\nf\xFF";
  awkward.identity.model = "Model, \"X\" | 日本語";
  const history::HistoryRecord plain = testing_support::FullHistoryRecord();
  const std::vector<const history::HistoryRecord*> records = {&awkward, &plain};
  const history::LineOptions options{true, true};

  std::string why;
  const auto cells = ThroughCalc(history::CsvExport(records, options), folder, &why);
  ASSERT_TRUE(cells.has_value()) << why;
  const auto expected = history::CsvCells(records, options);
  ASSERT_EQ(cells->size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ((*cells)[r].size(), expected[r].size()) << "row " << r;
    for (std::size_t c = 0; c < expected[r].size(); ++c) {
      const std::string& header = expected[0][c];
      // A number is the same cell when it has the same value, however Calc writes it.
      if (r > 0 && history::IsNumericCsvColumn(header)) {
        EXPECT_EQ(std::strtod((*cells)[r][c].c_str(), nullptr),
                  std::strtod(expected[r][c].c_str(), nullptr))
            << header << ": " << (*cells)[r][c] << " against " << expected[r][c];
      } else {
        EXPECT_EQ((*cells)[r][c], expected[r][c]) << header;
      }
    }
  }

  // Raw line breaks and tabs inside a quoted field, as RFC 4180 allows them.
  std::string raw = "\xEF\xBB\xBF";
  const std::vector<std::vector<std::string>> table = {
      {"two\nlines", "tab\there", "comma,quote\"", " spaced "}, {"日本", "", "|pipe|", "x"}};
  for (const auto& row : table) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      raw += (i ? "," : "") + history::CsvField(row[i], true);
    }
    raw += "\r\n";
  }
  const auto rawCells = ThroughCalc(raw, folder, &why);
  ASSERT_TRUE(rawCells.has_value()) << why;
  EXPECT_EQ(*rawCells, table);
}

// A spreadsheet opened with its own defaults evaluates a cell that starts a formula, quoted or
// not: text from the system that looks like one (a drive labelled "=HYPERLINK(…)") must come back
// as that text, never as what the formula computes.
TEST(CalcCsv, TextFromTheSystemIsNeverAFormula) {
  if (!testing_support::HaveProgram("soffice")) {
    GTEST_SKIP()
        << "LibreOffice (soffice) is not installed: apt-get install libreoffice-calc-nogui";
  }
  testing_support::TempDir folder;
  history::HistoryRecord hostile = testing_support::FullHistoryRecord();
  hostile.run.drive->mountPoint = "=HYPERLINK(\"http://example.invalid\";\"click\")";
  hostile.run.drive->source = "=1+1";
  hostile.run.drive->fsType = "+2+2";
  hostile.identity.model = "-3-3";
  hostile.identity.firmware = "@SUM(1;2)";
  const std::vector<const history::HistoryRecord*> records = {&hostile};
  const history::LineOptions options{true, true};

  std::string why;
  // Comma, double quote, UTF-8, from line 1, formulas evaluated: LibreOffice's own defaults.
  const auto cells =
      ThroughCalc(history::CsvExport(records, options), folder, &why, "CSV:44,34,76,1");
  ASSERT_TRUE(cells.has_value()) << why;
  const auto expected = history::CsvCells(records, options);
  ASSERT_EQ(cells->size(), 2u);
  ASSERT_EQ((*cells)[1].size(), expected[1].size());
  for (const auto& [header, written] : std::vector<std::pair<std::string, std::string>>{
           {"mountPoint", hostile.run.drive->mountPoint},
           {"source", "=1+1"},
           {"fsType", "+2+2"},
           {"model", "-3-3"},
           {"firmware", "@SUM(1;2)"}}) {
    const auto column = static_cast<std::size_t>(
        std::find(expected[0].begin(), expected[0].end(), header) - expected[0].begin());
    ASSERT_LT(column, expected[0].size()) << header;
    EXPECT_EQ((*cells)[1][column], "'" + written) << header;
  }
  // The numbers are still numbers to the spreadsheet.
  for (std::size_t c = 0; c < expected[0].size(); ++c) {
    if (!history::IsNumericCsvColumn(expected[0][c]) || expected[1][c].empty()) continue;
    EXPECT_EQ(std::strtod((*cells)[1][c].c_str(), nullptr),
              std::strtod(expected[1][c].c_str(), nullptr))
        << expected[0][c];
  }
}

}  // namespace
