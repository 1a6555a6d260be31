// korvalo-cli's command line: rows read from their text, and every mistake a usage error that
// names what is allowed.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/queue_presets.h"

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
        LineCase{{"history", "compare", "ab"}, ""},
        LineCase{{"history", "export", "--format", "md", "--include-identity"}, ""},
        LineCase{{"drives", "--json"}, ""}, LineCase{{"--version"}, ""},
        LineCase{{"help", "run"}, ""}, LineCase{{"run", "--help"}, ""},
        LineCase{{}, "a command is needed"},
        LineCase{{"walk"}, "unknown command 'walk'; one of: run, queue, history, drives, help"},
        LineCase{{"run", "--row"}, "--row needs PATH:BLOCK_KB:COUNT[:random]"},
        LineCase{{"run", "--row", "/a:7:128"}, "BLOCK_KB must be one of"},
        LineCase{{"run", "--fast"}, "unknown option '--fast'"},
        LineCase{{"run", "-r", "/a:8:128", "-r", "/b:8:128", "-r", "/c:8:128", "-r", "/d:8:128",
                  "-r", "/e:8:128"},
                 "at most 4 rows"},
        LineCase{{"history"}, "one of: list, show ID, compare ID [ID], export"},
        LineCase{{"history", "show"}, "needs a record ID"},
        LineCase{{"history", "compare"}, "needs one or two record IDs"},
        LineCase{{"history", "compare", "ab", "cd", "ef"}, "unexpected 'ef'"},
        LineCase{{"history", "list", "extra"}, "unexpected 'extra'"},
        LineCase{{"history", "export"}, "needs --format csv, jsonl or md"},
        LineCase{{"history", "export", "--format", "xlsx"}, "'xlsx' is none of: csv, jsonl, md"},
        LineCase{{"help", "walk"}, "no command 'walk'"}, LineCase{{"help", "queue"}, ""},
        LineCase{{"queue", "--json", "--no-history", "--preset=real", "/a"}, ""},
        LineCase{{"queue", "--test", "RND4K-Q32T16", "--size=16", "--loops", "9", "/a"}, ""},
        LineCase{{"queue"}, "queue needs PATH"},
        LineCase{{"queue", "/a", "/b"}, "one PATH only; '/b' is a second"},
        LineCase{{"queue", "--preset", "fast", "/a"},
                 "--preset needs one of: standard, nvme, real"},
        LineCase{{"queue", "--preset", "nvme", "--test", "SEQ1M-Q8T1", "/a"},
                 "--preset or --test, not both"},
        LineCase{{"queue", "--test", "SEQ1M Q8T1", "/a"}, "the form is SEQ|RND"},
        LineCase{{"queue", "--test"}, "--test '': the form is SEQ|RND"},
        LineCase{{"queue", "--loops", "0", "/a"}, "--loops needs a number of loops, 1-9"},
        LineCase{{"queue", "--loops", "10", "/a"}, "1-9"},
        LineCase{{"queue", "--loops=2.5", "/a"}, "1-9"},
        LineCase{{"queue", "--size", "0", "/a"}, "--size needs the test file's size in MiB"},
        LineCase{{"queue", "--size", "-16", "/a"}, "size in MiB"},
        LineCase{{"queue", "--seconds", "0.05", "/a"}, "--seconds needs each loop's time"},
        LineCase{{"queue", "--seconds", "nan", "/a"}, "each loop's time"},
        LineCase{{"queue", "--seconds", "61", "/a"}, "0.1-60"},
        LineCase{{"queue", "--seconds=", "/a"}, "0.1-60"},
        LineCase{{"queue", "--fast", "/a"}, "queue: unknown option '--fast'"}));

struct QueueNameCase {
  const char* text;
  std::optional<engine::QueueTest> test;
};

class QueueNameTest : public testing::TestWithParam<QueueNameCase> {};

TEST_P(QueueNameTest, ReadsWhatTheTestsNameSays) {
  EXPECT_EQ(cli::ParseQueueTestName(GetParam().text), GetParam().test);
}

constexpr engine::QueueTest Read(engine::QueueOrder order, std::int32_t blockSize, int depth,
                                 int threads) {
  return {order, engine::QueueMix::Read, 70, blockSize, depth, threads};
}
constexpr auto kSeq = engine::QueueOrder::Sequential;
constexpr auto kRnd = engine::QueueOrder::Random;

INSTANTIATE_TEST_SUITE_P(
    Names, QueueNameTest,
    testing::Values(
        QueueNameCase{"SEQ1M-Q8T1", Read(kSeq, 1 << 20, 8, 1)},
        QueueNameCase{"rnd4k-q32t16", Read(kRnd, 4 << 10, 32, 16)},
        QueueNameCase{"SEQ128K-Q32T1", Read(kSeq, 128 << 10, 32, 1)},
        QueueNameCase{"RND512-Q1T1", Read(kRnd, 512, 1, 1)},
        QueueNameCase{"SEQ64M-Q256T64", Read(kSeq, 64 << 20, 256, 64)},
        // One name per test: 1024K is 1M.
        QueueNameCase{"SEQ1024K-Q8T1", std::nullopt}, QueueNameCase{"SEQ1M Q8T1", std::nullopt},
        QueueNameCase{"SEQ1M-Q0T1", std::nullopt}, QueueNameCase{"SEQ1M-Q257T1", std::nullopt},
        QueueNameCase{"SEQ1M-Q8T65", std::nullopt}, QueueNameCase{"SEQ128M-Q1T1", std::nullopt},
        QueueNameCase{"RND4000000000K-Q1T1", std::nullopt},
        QueueNameCase{"RND100-Q1T1", std::nullopt},  // not a multiple of 512
        QueueNameCase{"RND4K-Q1T1x", std::nullopt}, QueueNameCase{"MIX4K-Q1T1", std::nullopt},
        QueueNameCase{"SEQ-Q1T1", std::nullopt}, QueueNameCase{"SEQ1M-Q+8T1", std::nullopt},
        QueueNameCase{"", std::nullopt}));

// Every preset's tests can be asked for by their shown names, so a window's line can be repeated
// from a terminal.
TEST(QueueCommand, EveryPresetTestParsesBackFromItsName) {
  for (const engine::QueuePreset preset :
       {engine::QueuePreset::Standard, engine::QueuePreset::Nvme, engine::QueuePreset::RealUse}) {
    for (const engine::QueueTest& test : engine::QueuePresetTests(preset)) {
      std::string name = engine::QueueTestName(test);
      std::replace(name.begin(), name.end(), ' ', '-');
      EXPECT_EQ(cli::ParseQueueTestName(name), test) << name;
    }
  }
}

TEST(QueueCommand, TakesItsSettingsAndDefaultsToTheStandardPreset) {
  const cli::Parsed plain = cli::ParseCommandLine({"queue", "/mnt/a"});
  ASSERT_TRUE(plain.command) << plain.error;
  const auto& defaults = std::get<cli::QueueCommand>(*plain.command);
  const auto standard = engine::QueuePresetTests(engine::QueuePreset::Standard);
  EXPECT_EQ(defaults.folder, "/mnt/a");
  EXPECT_EQ(defaults.tests, std::vector<engine::QueueTest>(standard.begin(), standard.end()));
  EXPECT_EQ(defaults.sizeMiB, 1024);
  EXPECT_EQ(defaults.loops, 5);
  EXPECT_EQ(defaults.seconds, 5.0);

  const cli::Parsed given =
      cli::ParseCommandLine({"queue", "--test", "SEQ1M-Q8T1", "--test=RND4K-Q32T1", "--size", "16",
                             "--loops=1", "--seconds", "0.2", "--json", "/mnt/b"});
  ASSERT_TRUE(given.command) << given.error;
  const auto& queue = std::get<cli::QueueCommand>(*given.command);
  EXPECT_EQ(queue.tests, (std::vector<engine::QueueTest>{Read(kSeq, 1 << 20, 8, 1),
                                                         Read(kRnd, 4 << 10, 32, 1)}));
  EXPECT_EQ(queue.sizeMiB, 16);
  EXPECT_EQ(queue.loops, 1);
  EXPECT_EQ(queue.seconds, 0.2);
  EXPECT_TRUE(queue.json);

  const cli::Parsed nvme = cli::ParseCommandLine({"queue", "--preset", "nvme", "."});
  ASSERT_TRUE(nvme.command) << nvme.error;
  const auto nvmeTests = engine::QueuePresetTests(engine::QueuePreset::Nvme);
  EXPECT_EQ(std::get<cli::QueueCommand>(*nvme.command).tests,
            std::vector<engine::QueueTest>(nvmeTests.begin(), nvmeTests.end()));
}

TEST(CommandLine, NoRowMeansTheCurrentFolderAtTheWindowsDefault) {
  const cli::Parsed parsed = cli::ParseCommandLine({"run"});
  ASSERT_TRUE(parsed.command);
  const auto& run = std::get<cli::RunCommand>(*parsed.command);
  EXPECT_EQ(run.rows, (std::vector<RowRequest>{{".", 8, 128, false}}));
}

}  // namespace
