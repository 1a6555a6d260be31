// korvalo-cli's command line: rows read from their text, and every mistake a usage error that
// names what is allowed.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::RowRequest;

struct RowCase {
  const char* text;
  std::optional<RowRequest> row;
  const char* error = "";  // a part of the error when there is no row
};

class RowTest : public testing::TestWithParam<RowCase> {};

TEST_P(RowTest, ReadsTheRowOrSaysWhatIsAllowed) {
  const RowCase& c = GetParam();
  std::string error;
  const std::optional<RowRequest> row = cli::ParseRow(c.text, &error);
  EXPECT_EQ(row, c.row);
  if (!c.row) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowTest,
    testing::Values(RowCase{"/mnt/a:8:128", RowRequest{"/mnt/a", 8, 128, false}},
                    RowCase{"/mnt/a:4096:16384:random", RowRequest{"/mnt/a", 4096, 16384, true}},
                    // The path keeps its own colons: the fields are counted from the end.
                    RowCase{"/mnt/a:b:64:256", RowRequest{"/mnt/a:b", 64, 256, false}},
                    RowCase{"/mnt/random:16:512", RowRequest{"/mnt/random", 16, 512, false}},
                    RowCase{
                        "/mnt/a:9:128", std::nullopt,
                        "BLOCK_KB must be one of 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096"},
                    RowCase{"/mnt/a:8192:128", std::nullopt, "BLOCK_KB must be one of"},
                    RowCase{"/mnt/a:8:100", std::nullopt,
                            "COUNT must be one of 128, 256, 512, 1024, 2048, 4096, 8192, 16384"},
                    RowCase{"/mnt/a:8:32768", std::nullopt, "COUNT must be one of"},
                    RowCase{"/mnt/a:8:128x", std::nullopt, "COUNT must be one of"},
                    RowCase{"/mnt/a:8:+128", std::nullopt, "COUNT must be one of"},
                    RowCase{"/mnt/a:8:128:sequential", std::nullopt, "COUNT must be one of"},
                    RowCase{"/mnt/a:8", std::nullopt, "PATH:BLOCK_KB:COUNT[:random]"},
                    RowCase{":8:128", std::nullopt, "PATH:BLOCK_KB:COUNT[:random]"},
                    RowCase{"", std::nullopt, "PATH:BLOCK_KB:COUNT[:random]"}));

struct LineCase {
  std::vector<std::string_view> args;
  const char* error;  // empty when the line is good
};

class CommandLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, TakesGoodLinesAndRefusesOthersWithAReason) {
  const LineCase& c = GetParam();
  const cli::Parsed parsed = cli::ParseCommandLine(c.args);
  if (std::string_view(c.error).empty()) {
    EXPECT_TRUE(parsed.command.has_value()) << parsed.error;
  } else {
    EXPECT_FALSE(parsed.command.has_value());
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    testing::Values(
        LineCase{{"run"}, ""}, LineCase{{"run", "--json", "--no-history", "--yes"}, ""},
        LineCase{{"run", "--row", "/a:8:128", "--row=/b:16:256:random"}, ""},
        LineCase{{"history", "list"}, ""}, LineCase{{"history", "show", "ab12"}, ""},
        LineCase{{"history", "compare", "ab", "cd"}, ""},
        LineCase{{"history", "export", "--format", "md", "--include-identity"}, ""},
        LineCase{{"drives", "--json"}, ""}, LineCase{{"--version"}, ""},
        LineCase{{"help", "run"}, ""}, LineCase{{"run", "--help"}, ""},
        LineCase{{}, "a command is needed"},
        LineCase{{"walk"}, "unknown command 'walk'; one of: run, history, drives, help"},
        LineCase{{"run", "--row"}, "--row needs PATH:BLOCK_KB:COUNT[:random]"},
        LineCase{{"run", "--row", "/a:7:128"}, "BLOCK_KB must be one of"},
        LineCase{{"run", "--fast"}, "unknown option '--fast'"},
        LineCase{{"run", "-r", "/a:8:128", "-r", "/b:8:128", "-r", "/c:8:128", "-r", "/d:8:128",
                  "-r", "/e:8:128"},
                 "at most 4 rows"},
        LineCase{{"history"}, "one of: list, show ID, compare ID ID, export"},
        LineCase{{"history", "show"}, "needs a record ID"},
        LineCase{{"history", "compare", "ab"}, "needs two record IDs"},
        LineCase{{"history", "list", "extra"}, "unexpected 'extra'"},
        LineCase{{"history", "export"}, "needs --format csv, jsonl or md"},
        LineCase{{"history", "export", "--format", "xlsx"}, "'xlsx' is none of: csv, jsonl, md"},
        LineCase{{"help", "walk"}, "no command 'walk'"}));

TEST(CommandLine, NoRowMeansTheCurrentFolderAtTheWindowsDefault) {
  const cli::Parsed parsed = cli::ParseCommandLine({"run"});
  ASSERT_TRUE(parsed.command);
  const auto& run = std::get<cli::RunCommand>(*parsed.command);
  EXPECT_EQ(run.rows, (std::vector<RowRequest>{{".", 8, 128, false}}));
}

}  // namespace
