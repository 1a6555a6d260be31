// korvalo-cli's command line: rows read from their text, and every mistake a usage error that
// names what is wrong and what is allowed, in the messages' language.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/help_text.h"
#include "cli/messages_language.h"
#include "engine/queue_bounds.h"
#include "engine/queue_presets.h"
#include "history/json.h"
#include "run/row_choices.h"

namespace {

using cli::Place;
using cli::RowRequest;
using wording::Language;

// One --row text with either the row it must parse to or, when row is empty, a piece of the error.
// The error is matched as a substring, so a case can pin just the part that names the wrong field
// and what is allowed.
struct RowCase {
  const char* text;
  std::optional<RowRequest> row;
  const char* error = "";  // a part of the error when there is no row
};

class RowTest : public testing::TestWithParam<RowCase> {};

// ParseRow must return exactly the expected optional, so a good text that comes back empty fails
// as surely as a bad text that parses. The error is checked only for the refused cases, since the
// good ones expect nothing of it.
TEST_P(RowTest, ReadsTheRowOrSaysWhichFieldIsWrong) {
  const RowCase& c = GetParam();
  std::string error;
  const std::optional<RowRequest> row = cli::ParseRow(c.text, &error);
  EXPECT_EQ(row, c.row);
  if (!c.row) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Good rows fix the RowRequest fields in the order place, block KB, count, random. A place is
// either a path or an empty path with a lowercase drive letter, so 'D' reads as 'd'. The refused
// rows cover a size or count off its list, text after the digits, a sign, a misspelled or extra
// fourth field, too few fields and an empty path.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowTest,
    testing::Values(
        RowCase{"/mnt/a:8:128", RowRequest{{"/mnt/a"}, 8, 128, false}},
        RowCase{"/mnt/a:4096:16384:random", RowRequest{{"/mnt/a"}, 4096, 16384, true}},
        // The path keeps its own colons: the fields are counted from the end.
        RowCase{"/mnt/a:b:64:256", RowRequest{{"/mnt/a:b"}, 64, 256, false}},
        RowCase{"/mnt/random:16:512", RowRequest{{"/mnt/random"}, 16, 512, false}},
        // One letter is a drive, as `drives` lists it; a folder of that name is ./c.
        RowCase{"c:8:128", RowRequest{{"", 'c'}, 8, 128, false}},
        RowCase{"D:8:128:random", RowRequest{{"", 'd'}, 8, 128, true}},
        RowCase{"./c:8:128", RowRequest{{"./c"}, 8, 128, false}},
        RowCase{"/mnt/a:9:128", std::nullopt,
                "BLOCK_KB '9' is not allowed; one of 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096"},
        RowCase{"/mnt/a:8192:128", std::nullopt, "BLOCK_KB '8192' is not allowed"},
        RowCase{"/mnt/a:8:100", std::nullopt,
                "COUNT '100' is not allowed; one of 128, 256, 512, 1024, 2048, 4096, 8192, 16384"},
        RowCase{"/mnt/a:8:32768", std::nullopt, "COUNT '32768' is not allowed"},
        RowCase{"/mnt/a:8:128x", std::nullopt, "COUNT '128x' is not allowed"},
        RowCase{"/mnt/a:8:+128", std::nullopt, "COUNT '+128' is not allowed"},
        // The field that is wrong is the one named.
        RowCase{"/tmp:8:128:rand", std::nullopt, "only :random may follow COUNT, not 'rand'"},
        RowCase{"/mnt/a:8:128:sequential", std::nullopt, "not 'sequential'"},
        RowCase{"/tmp:8:128:random:x", std::nullopt, "nothing may follow :random ('x')"},
        RowCase{"/mnt/a:8", std::nullopt, "the form is PATH:BLOCK_KB:COUNT[:random]"},
        RowCase{":8:128", std::nullopt, "the form is PATH:BLOCK_KB:COUNT[:random]"},
        RowCase{"", std::nullopt, "the form is PATH:BLOCK_KB:COUNT[:random]"}));

// The same wrong fourth field as the English case. The full message keeps the --row text in front,
// untranslated, while the part after it is in Japanese.
TEST(RowTest, SaysTheWrongFieldInJapanese) {
  std::string error;
  EXPECT_FALSE(cli::ParseRow("/tmp:8:128:rand", &error, Language::Japanese));
  EXPECT_EQ(error, "--row '/tmp:8:128:rand': COUNT の後に置けるのは :random だけです ('rand' ではありません)");
}

// An argument list as it follows the program name, and a piece of the error the parser must give
// for it.
struct LineCase {
  std::vector<std::string_view> args;
  const char* error;  // empty when the line is good
};

class CommandLineTest : public testing::TestWithParam<LineCase> {};

// A good line only needs a command back, and its error is printed if it has none. A refused line
// needs no command, and the expected words somewhere in the error.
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

// The accepted lines exercise long and short options, joined short flags such as -jy, values
// attached with = or straight after a short flag (-r/a:8:128), common options before the command
// and operands after --. The refused lines walk through each command's bounds, missing values,
// extra operands and options that do not go together.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    testing::Values(
        LineCase{{"run"}, ""}, LineCase{{"run", "--json", "--no-history", "--yes"}, ""},
        LineCase{{"run", "--row", "/a:8:128", "--row=/b:16:256:random"}, ""},
        LineCase{{"run", "-jy", "-r/a:8:128", "-qr", "/b:8:128"}, ""},
        LineCase{{"-q", "--output", "out.jsonl", "run", "-w"}, ""},
        LineCase{{"history", "list"}, ""}, LineCase{{"history", "show", "ab12"}, ""},
        LineCase{{"history", "list", "-a", "--host", "alpha", "-j"}, ""},
        LineCase{{"history", "list", "--newest=5"}, ""},
        LineCase{{"history", "compare", "ab", "cd"}, ""},
        LineCase{{"history", "compare", "ab"}, ""},
        LineCase{{"history", "compare", "ab", "--host", "beta"}, ""},
        LineCase{{"history", "export", "--format", "md", "--include-identity"}, ""},
        LineCase{{"history", "export", "-f", "csv", "--kind", "tests"}, ""},
        LineCase{{"history", "import", "a.jsonl", "b.jsonl", "--host", "gamma"}, ""},
        LineCase{{"history", "import", "--", "--odd-name.jsonl"}, ""},
        LineCase{{"drives", "--json"}, ""}, LineCase{{"presets"}, ""}, LineCase{{"--version"}, ""},
        LineCase{{"help", "run"}, ""}, LineCase{{"run", "--help"}, ""}, LineCase{{"run", "-h"}, ""},
        LineCase{{"help", "--help"}, ""}, LineCase{{"help", "presets"}, ""},
        LineCase{{}, "a command is needed"},
        LineCase{{"walk"},
                 "unknown command 'walk'; one of: run, queue, history, drives, presets, sustained, help"},
        LineCase{{"sustained", "--size", "20.5", "--block", "512", "--depth", "32", "-y", "/m"}, ""},
        LineCase{{"sustained", "--json", "--percent", "50", "--seconds", "600", "c"}, ""},
        LineCase{{"sustained", "--percent", "101", "/m"}, "--percent needs"},
        LineCase{{"sustained", "--block", "6", "/m"}, "--block needs"},
        LineCase{{"sustained", "--rest", "5.5", "/m"}, ""},
        LineCase{{"sustained", "--no-recovery", "/m"}, ""},
        LineCase{{"sustained", "--rest", "-1", "/m"}, "--rest needs"},
        LineCase{{"sustained", "--rest", "5", "--no-recovery", "/m"},
                 "sustained: --rest and --no-recovery do not go together"},
        LineCase{{"sustained", "/a", "/b"}, "sustained: one PATH only; '/b' is a second"},
        LineCase{{"sustained"}, "sustained needs PATH"},
        LineCase{{"run", "--row"}, "--row needs a value"},
        LineCase{{"run", "--row", "/a:7:128"}, "BLOCK_KB '7' is not allowed"},
        LineCase{{"run", "--fast"}, "unknown option '--fast'"},
        LineCase{{"run", "-jx"}, "unknown option '-x'"},
        LineCase{{"run", "--json=yes"}, "option --json takes no value"},
        LineCase{{"run", "/a:8:128"}, "unexpected '/a:8:128' (rows are given with --row)"},
        LineCase{{"run", "-r", "/a:8:128", "-r", "/b:8:128", "-r", "/c:8:128", "-r", "/d:8:128",
                  "-r", "/e:8:128"},
                 "at most 4 rows"},
        LineCase{{"--output"}, "--output needs a value"},
        LineCase{{"--version", "run"}, "--version takes nothing more"},
        LineCase{{"history"}, "one of: list, show ID, compare ID [ID], export, import FILE..."},
        LineCase{{"history", "show"}, "needs a record ID"},
        LineCase{{"history", "compare"}, "needs one or two record IDs"},
        LineCase{{"history", "compare", "ab", "cd", "ef"}, "unexpected 'ef'"},
        LineCase{{"history", "compare", "ab", "cd", "--host", "x"}, "--host goes with one ID only"},
        LineCase{{"history", "list", "extra"}, "unexpected 'extra'"},
        LineCase{{"history", "list", "--newest", "0"}, "--newest needs how many records"},
        LineCase{{"history", "show", "ab", "--all"}, "unknown option '--all'"},
        LineCase{{"history", "export"}, "needs --format csv, jsonl or md"},
        LineCase{{"history", "export", "--format", "xlsx"}, "'xlsx' is none of: csv, jsonl, md"},
        LineCase{{"history", "export", "-f", "csv", "--kind", "all"}, "neither rows nor tests"},
        LineCase{{"history", "import"}, "needs the files to read"},
        LineCase{{"help", "walk"}, "no command 'walk'"}, LineCase{{"help", "queue"}, ""},
        LineCase{{"queue", "--json", "--no-history", "--preset=real", "/a"}, ""},
        LineCase{{"queue", "-t", "RND4K-Q32T16", "--size=16", "--loops", "9", "/a"}, ""},
        LineCase{{"queue", "--test", "SEQ1M Q8T1", "c:"}, ""},
        LineCase{{"queue", "--mix", "70", "/a"}, ""},
        LineCase{{"queue"}, "queue needs PATH"},
        LineCase{{"queue", "/a", "/b"}, "one PATH only; '/b' is a second"},
        LineCase{{"queue", "--preset", "fast", "/a"},
                 "--preset 'fast': one of standard, nvme, real"},
        LineCase{{"queue", "--preset", "nvme", "--test", "SEQ1M-Q8T1", "/a"},
                 "--preset or --test, not both"},
        LineCase{{"queue", "--test", "SEQ1M/Q8T1", "/a"}, "the form is SEQ or RND"},
        LineCase{{"queue", "--test"}, "--test needs a value"},
        LineCase{{"queue", "--mix", "101", "/a"}, "--mix needs the mixed tests' share of reads"},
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

// Both the unknown-command list and an option error inside a command change language. The second
// shows the command's name, 'run: ', stays in front of the translated text.
TEST(CommandLine, SpeaksJapaneseWhenAsked) {
  EXPECT_EQ(cli::ParseCommandLine({"walk"}, Language::Japanese).error,
            "不明なコマンド 'walk'。次のどれかです: run, queue, history, drives, presets, sustained, help");
  EXPECT_EQ(cli::ParseCommandLine({"run", "--fast"}, Language::Japanese).error,
            "run: 不明なオプション '--fast'");
}

TEST(CommandLine, TakesCommonOptionsBeforeAndAfterTheCommandAndEndsOptionsAtTwoHyphens) {
  // Here -qo takes out.csv as the value of its last flag, o, and sets quiet. In -wf after export,
  // the common flag w is accepted inside the command's own cluster and f takes csv.
  const cli::Parsed parsed =
      cli::ParseCommandLine({"-qo", "out.csv", "history", "export", "-wf", "csv"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  EXPECT_TRUE(parsed.common.quiet);
  EXPECT_TRUE(parsed.common.wide);
  EXPECT_EQ(parsed.common.output, "out.csv");

  // After "--" a name that looks like an option is an operand; "--help" there is no help.
  const cli::Parsed queue = cli::ParseCommandLine({"queue", "--loops", "1", "--", "--help"});
  ASSERT_TRUE(queue.command) << queue.error;
  // The operand after -- ends up as the place, read as a path because it is longer than one
  // letter.
  EXPECT_EQ(std::get<cli::QueueCommand>(*queue.command).place, (Place{"--help"}));
}

// Whichever way help is asked for (-h, --help after a row, --help before the command, or the help
// command), the topic is the command named.
TEST(CommandLine, AskedForHelpAnywhereBeforeTwoHyphensGivesTheCommandsHelp) {
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"run", "-h"}, {"run", "--row", "/a:8:128", "--help"},
        {"--help", "run"}, {"help", "run"}}) {
    const cli::Parsed parsed = cli::ParseCommandLine(args);
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(std::get<cli::HelpCommand>(*parsed.command).topic, "run");
  }
  // Here help --help asks about help itself, not for the general text.
  const cli::Parsed help = cli::ParseCommandLine({"help", "--help"});
  ASSERT_TRUE(help.command);
  EXPECT_EQ(std::get<cli::HelpCommand>(*help.command).topic, "help");
}

// IDs are held lower-cased whatever was typed: ABCD12 becomes abcd12 and eF01 becomes ef01.
TEST(CommandLine, IdsAreTakenInAnyCase) {
  const cli::Parsed parsed = cli::ParseCommandLine({"history", "compare", "ABCD12", "eF01"});
  ASSERT_TRUE(parsed.command);
  EXPECT_EQ(std::get<cli::HistoryCommand>(*parsed.command).ids,
            (std::vector<std::string>{"abcd12", "ef01"}));
}

TEST(CommandLine, ListShowsTheNewestTwentyUnlessAskedOtherwise) {
  // The helper records a refused parse but still unwraps the result, so every argument list given
  // to it here must parse.
  const auto list = [](std::vector<std::string_view> args) {
    const cli::Parsed parsed = cli::ParseCommandLine(args);
    EXPECT_TRUE(parsed.command) << parsed.error;
    return std::get<cli::HistoryCommand>(*parsed.command);
  };
  EXPECT_EQ(list({"history", "list"}).newest, 20);
  EXPECT_FALSE(list({"history", "list"}).all);
  EXPECT_TRUE(list({"history", "list", "--all"}).all);
  EXPECT_EQ(list({"history", "list", "-n", "3"}).newest, 3);
}

// A test name and the QueueLine it must read as, or empty when the name must be refused.
struct QueueNameCase {
  const char* text;
  std::optional<cli::QueueLine> line;
};

class QueueNameTest : public testing::TestWithParam<QueueNameCase> {};

TEST_P(QueueNameTest, ReadsWhatTheTestsNameSays) {
  EXPECT_EQ(cli::ParseQueueTestName(GetParam().text), GetParam().line);
}

// Builds the read test a name stands for. Its mix is Read and its read share 70 whatever the name
// says, so a parsed name compares equal only when the parser fills those two fields the same way.
constexpr engine::QueueTest Read(engine::OffsetOrder order, std::int32_t blockSize, int depth,
                                 int threads) {
  return {order, engine::QueueMix::Read, 70, blockSize, depth, threads};
}
constexpr auto kSeq = engine::OffsetOrder::Sequential;
constexpr auto kRnd = engine::OffsetOrder::Random;

// A QueueLine of one read test and, when given, the read share of its mixed test. Without one, the
// line has no mixed test.
cli::QueueLine Line(engine::QueueTest read, std::optional<int> mixed = std::nullopt) {
  return {read, mixed};
}

// K multiplies by 1024 and M by 1 << 20, so RND4K is 4096 bytes and RND512 is 512. Names parse in
// either case, with a space or a hyphen between the parts. Refused names include underscores, a
// depth of 0 or 257, 65 threads, 128M blocks, a size whose byte count does not fit the 32-bit
// block size, trailing text, a missing size, a plus sign and a mix share over 100.
INSTANTIATE_TEST_SUITE_P(
    Names, QueueNameTest,
    testing::Values(
        QueueNameCase{"SEQ1M-Q8T1", Line(Read(kSeq, 1 << 20, 8, 1))},
        // The table's own name, with its space.
        QueueNameCase{"SEQ1M Q8T1", Line(Read(kSeq, 1 << 20, 8, 1))},
        QueueNameCase{"rnd4k-q32t16", Line(Read(kRnd, 4 << 10, 32, 16))},
        QueueNameCase{"SEQ128K-Q32T1", Line(Read(kSeq, 128 << 10, 32, 1))},
        QueueNameCase{"RND512-Q1T1", Line(Read(kRnd, 512, 1, 1))},
        QueueNameCase{"SEQ64M-Q256T64", Line(Read(kSeq, 64 << 20, 256, 64))},
        // Mixed too: the reads' share given, or the window's 70 %.
        QueueNameCase{"RND4K-Q32T1-MIX70", Line(Read(kRnd, 4 << 10, 32, 1), 70)},
        QueueNameCase{"RND4K Q32T1 MIX0", Line(Read(kRnd, 4 << 10, 32, 1), 0)},
        QueueNameCase{"rnd4k-q32t1-mix", Line(Read(kRnd, 4 << 10, 32, 1), 70)},
        QueueNameCase{"RND4K-Q32T1-MIX101", std::nullopt},
        // One name per test: 1024K is 1M.
        QueueNameCase{"SEQ1024K-Q8T1", std::nullopt}, QueueNameCase{"SEQ1M_Q8T1", std::nullopt},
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
  // Each preset test's shown name is read back through ParseQueueTestName and must give the same
  // test with no mixed part. This keeps the names a window shows usable on the command line.
  for (const engine::QueuePreset preset :
       {engine::QueuePreset::Standard, engine::QueuePreset::Nvme, engine::QueuePreset::RealUse}) {
    for (const engine::QueueTest& test : engine::QueuePresetTests(preset)) {
      EXPECT_EQ(cli::ParseQueueTestName(engine::QueueTestName(test)), Line(test))
          << engine::QueueTestName(test);
    }
  }
}

// Each line's tests in the order they run: read, write, then mixed where asked.
std::vector<engine::QueueTest> RunOrder(const std::vector<engine::QueueTest>& reads,
                                        std::optional<int> mixed = std::nullopt) {
  // TestsOfLine expands one line into the tests it runs. Appending them line by line gives the
  // order a whole command's list must have.
  std::vector<engine::QueueTest> tests;
  for (const engine::QueueTest& read : reads) {
    for (const engine::QueueTest& test : cli::TestsOfLine({read, mixed})) tests.push_back(test);
  }
  return tests;
}

TEST(QueueCommand, TakesItsSettingsAndDefaultsToTheStandardPreset) {
  const cli::Parsed plain = cli::ParseCommandLine({"queue", "/mnt/a"});
  ASSERT_TRUE(plain.command) << plain.error;
  const auto& defaults = std::get<cli::QueueCommand>(*plain.command);
  const auto standard = engine::QueuePresetTests(engine::QueuePreset::Standard);
  EXPECT_EQ(defaults.place, (Place{"/mnt/a"}));
  // The standard preset's lines are expanded without a mixed share, so each contributes its read
  // and its write and nothing more.
  EXPECT_EQ(defaults.tests, RunOrder({standard.begin(), standard.end()}));
  EXPECT_EQ(defaults.sizeMiB, 1024);
  EXPECT_EQ(defaults.loops, 5);
  EXPECT_EQ(defaults.seconds, 5.0);

  // Two --test values keep their order. SEQ1M-Q8T1 gives a read and a write; RND4K-Q32T1-MIX60
  // gives a read, a write and a mixed test at 60 % reads, which is why the last test is checked as
  // mixed.
  const cli::Parsed given =
      cli::ParseCommandLine({"queue", "--test", "SEQ1M-Q8T1", "--test=RND4K-Q32T1-MIX60", "--size",
                             "16", "--loops=1", "--seconds", "0.2", "--json", "c"});
  ASSERT_TRUE(given.command) << given.error;
  const auto& queue = std::get<cli::QueueCommand>(*given.command);
  std::vector<engine::QueueTest> expected = RunOrder({Read(kSeq, 1 << 20, 8, 1)});
  for (const engine::QueueTest& test : RunOrder({Read(kRnd, 4 << 10, 32, 1)}, 60)) {
    expected.push_back(test);
  }
  EXPECT_EQ(queue.tests, expected);
  EXPECT_EQ(queue.tests.back().mix, engine::QueueMix::Mixed);
  EXPECT_EQ(queue.tests.back().readPercent, 60);
  // A lone letter, c, is a drive here as it is in a row, not a folder named c.
  EXPECT_EQ(queue.place, (Place{"", 'c'}));
  EXPECT_EQ(queue.sizeMiB, 16);
  EXPECT_EQ(queue.loops, 1);
  EXPECT_EQ(queue.seconds, 0.2);
  EXPECT_TRUE(queue.json);

  // --mix: every line of the preset mixed too, as the window's 混合も測る.
  const cli::Parsed nvme = cli::ParseCommandLine({"queue", "--preset", "nvme", "--mix", "50", "."});
  ASSERT_TRUE(nvme.command) << nvme.error;
  const auto nvmeTests = engine::QueuePresetTests(engine::QueuePreset::Nvme);
  EXPECT_EQ(std::get<cli::QueueCommand>(*nvme.command).tests,
            RunOrder({nvmeTests.begin(), nvmeTests.end()}, 50));
}

// With no --row, run gets a single row on the current folder: 8 KB blocks, 128 of them, in
// sequence.
TEST(CommandLine, NoRowMeansTheCurrentFolderAtTheWindowsDefault) {
  const cli::Parsed parsed = cli::ParseCommandLine({"run"});
  ASSERT_TRUE(parsed.command);
  const auto& run = std::get<cli::RunCommand>(*parsed.command);
  EXPECT_EQ(run.rows, (std::vector<RowRequest>{{{"."}, 8, 128, false}}));
}

// Japanese only where the locale's name says Japanese in UTF-8: a terminal set to EUC-JP would
// show UTF-8 as noise, and every other locale gets English.
TEST(MessagesLanguage, JapaneseOnlyUnderAJapaneseUtf8Locale) {
  struct Case {
    const char* locale;
    Language language;
  };
  // The codeset is matched in either spelling, UTF-8 or utf8, and a modifier after @ is allowed. A
  // Japanese locale with no codeset or with EUC-JP, C.UTF-8, other languages, a name that only
  // begins with ja, and the empty name all give English.
  for (const Case& c : {Case{"ja_JP.UTF-8", Language::Japanese}, Case{"ja_JP.utf8", Language::Japanese},
                        Case{"ja_JP.UTF-8@cjknarrow", Language::Japanese},
                        Case{"ja_JP", Language::English}, Case{"ja_JP.eucJP", Language::English},
                        Case{"C", Language::English}, Case{"C.UTF-8", Language::English},
                        Case{"en_US.UTF-8", Language::English}, Case{"de_DE.utf8", Language::English},
                        Case{"jam", Language::English}, Case{"", Language::English}}) {
    EXPECT_EQ(cli::LanguageOfLocale(c.locale), c.language) << c.locale;
  }
}

// Every help text fits 80 columns, in either language.
TEST(HelpText, EveryLineFits80Columns) {
  for (const Language language : {Language::English, Language::Japanese}) {
    for (const char* topic : {"", "run", "queue", "history", "drives", "presets", "help"}) {
      const std::string text = cli::HelpText(topic, language);
      // An empty text would pass the width check trivially, so each topic must give something in
      // each language.
      ASSERT_FALSE(text.empty()) << topic;
      std::size_t start = 0;
      // The value of start moves past each newline, so every line is measured once from its own
      // first byte.
      for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // Two columns for a character outside ASCII, as a Japanese terminal sets the help's.
        std::size_t columns = 0;
        // Columns are counted from lead bytes only. An ASCII byte counts one, a lead byte of 0xE0
        // or above (the three- and four-byte sequences that hold the Japanese text) counts two, a
        // two-byte lead counts one, and continuation bytes 0x80-0xBF count nothing. For example,
        // 'あa' is 3 columns.
        for (std::size_t i = start; i < end; ++i) {
          const auto byte = static_cast<unsigned char>(text[i]);
          if (byte < 0x80) ++columns;
          else if (byte >= 0xE0) columns += 2;
          else if (byte >= 0xC0) ++columns;
        }
        EXPECT_LE(columns, 80u) << text.substr(start, end - start);
      }
    }
  }
}

}  // namespace

namespace {

// The table's values as the texts write them: "8, 16, ... 4096", "1-9".
template <typename List>
std::string Joined(const List& values, std::string_view between, std::string_view last) {
  // Puts `between` before every value but the last, and `last` before that one. For example, {8,
  // 16, 32} with ", " and " and " gives "8, 16 and 32"; an empty list gives an empty string.
  std::string text;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    if (i > 0) text += i + 1 == std::size(values) ? last : between;
    text += std::to_string(values[i]);
  }
  return text;
}

// Writes a bound as least, dash, most, each through history::ExactNumber whether the bound is an
// integer or a floating type. For example, bounds 1 and 9 give "1-9", or "1～9" with the Japanese
// dash.
template <typename T>
std::string Span(const engine::QueueBound<T>& bound, std::string_view dash = "-") {
  return history::ExactNumber(static_cast<double>(bound.least)) + std::string(dash) +
         history::ExactNumber(static_cast<double>(bound.most));
}

template <typename T>
std::string Default(const engine::QueueBound<T>& bound) {
  return history::ExactNumber(static_cast<double>(bound.byDefault));
}

// The number must be 0 to 9, the only indices of kWords. The counts spelled out in the texts, rows
// and default loops, go through here.
std::string NumberWord(int number) {
  static const char* const kWords[] = {"zero", "one", "two", "three", "four",
                                       "five", "six", "seven", "eight", "nine"};
  return kWords[number];
}

// The text as a reader sees it: a manual's escapes (\: break points, \~ and \(en) read as they
// print, and every run of white space one space, wherever the lines were broken.
std::string AsRead(std::string text) {
  // Escapes are replaced before white space is collapsed, so the space a \~ turns into merges with
  // its neighbours below. Each escape is searched for again from the start after every
  // replacement, so all of its occurrences go.
  const std::pair<std::string_view, std::string_view> escapes[] = {
      {"\\:", ""}, {"\\~", " "}, {"\\(en", "-"}, {"\\-", "-"}, {"\\fI", ""}, {"\\fR", ""},
      {"\\fB", ""}, {"\\c", ""}};
  for (const auto& [escape, shown] : escapes) {
    for (std::size_t at; (at = text.find(escape)) != std::string::npos;) {
      text.replace(at, escape.size(), shown);
    }
  }
  std::string read;
  // White space at the start is dropped, and each run of spaces, newlines and tabs becomes one
  // space, so a phrase broken across lines still matches. For example, "up to\n  four" reads "up
  // to four".
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (read.empty() || read.back() == ' ')) continue;
    read += space ? ' ' : c;
  }
  return read;
}

// Reads a file of the source tree whole, under the directory the KORVALO_SOURCE_DIR macro names. A
// file that cannot be opened gives an empty string, which the test below refuses before searching.
std::string Source(const std::string& path) {
  std::ifstream file(std::string(KORVALO_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One text to check and the phrases it must contain once read as AsRead has it; `where` only
// labels failures.
struct SaidCase {
  std::string where;  // a help topic ("help run ja") or a file of the source tree
  std::string text;   // the whole text
  std::vector<std::string> says;
};

// What a person reads of the rows' lists and the deep-queue bounds (the terminal's help, the
// manuals, the guide and the README) is what the tables hold, so a changed table fails here until
// every text says the same.
TEST(SettingTables, TheHelpTheManualsAndTheGuideSayWhatTheTablesHold) {
  // Every expected phrase is built from the tables rather than written as a literal, so changing a
  // table changes what each text must say.
  const auto sizes = run::BlockSizesKb();
  const auto counts = run::RepeatCounts();
  const std::string rows = std::to_string(run::kRowCount);
  // The manuals, guide and README give the lists only by their ends, the first and last entries,
  // while the help and the CLI manuals give them whole.
  const std::string firstSize = std::to_string(sizes.front());
  const std::string lastSize = std::to_string(sizes.back());
  const std::string firstCount = std::to_string(counts.front());
  const std::string lastCount = std::to_string(counts.back());
  const std::string rowDefault = std::to_string(run::kDefaultBlockKb) + " KB";
  using engine::kQueueDepth;
  using engine::kQueueFileMiB;
  using engine::kQueueLoopSeconds;
  using engine::kQueueLoops;
  using engine::kQueueReadPercent;
  using engine::kQueueThreads;
  // The texts join the lists differently. The help uses ", " throughout, the English manual " and
  // " before the last value, and the Japanese manual "、". Ranges in the Japanese manual use "～" as
  // their dash.
  const SaidCase cases[] = {
      {"help run",
       cli::HelpText("run", Language::English),
       {"up to " + NumberWord(run::kRowCount) + " rows",
        "BLOCK_KB one of " + Joined(sizes, ", ", ", "),
        "COUNT one of " + Joined(counts, ", ", ", "),
        rowDefault + " x " + std::to_string(run::kDefaultCount)}},
      {"help run ja",
       cli::HelpText("run", Language::Japanese),
       {"最大 " + rows + " 行", "BLOCK_KB は " + Joined(sizes, ", ", ", "),
        "COUNT は " + Joined(counts, ", ", ", "),
        rowDefault + " × " + std::to_string(run::kDefaultCount)}},
      {"help queue",
       cli::HelpText("queue", Language::English),
       {"share of reads (" + Span(kQueueReadPercent) + ")",
        "size in MiB (default " + Default(kQueueFileMiB) + ")",
        "loops per test, " + Span(kQueueLoops) + " (default " + Default(kQueueLoops) + ")",
        "each loop's time, " + Span(kQueueLoopSeconds) + " (default " +
            Default(kQueueLoopSeconds) + ")"}},
      {"help queue ja",
       cli::HelpText("queue", Language::Japanese),
       {"読みの割合 " + Span(kQueueReadPercent), "MiB、既定 " + Default(kQueueFileMiB),
        "回数 " + Span(kQueueLoops) + " (既定 " + Default(kQueueLoops) + ")",
        "1 回の時間 " + Span(kQueueLoopSeconds) + " 秒 (既定 " + Default(kQueueLoopSeconds) +
            ")"}},
      {"packaging/man/korvalo-cli.1",
       Source("packaging/man/korvalo-cli.1"),
       {"BLOCK_KB is one of " + Joined(sizes, ", ", " and "),
        "COUNT one of " + Joined(counts, ", ", " and "),
        "A depth of " + Span(kQueueDepth) + ", " + Span(kQueueThreads) + " threads",
        "share of reads (" + Span(kQueueReadPercent) + ")",
        "Loops per test, " + Span(kQueueLoops) + " (default " + Default(kQueueLoops) + ")",
        "Each loop's time, " + Span(kQueueLoopSeconds) + " seconds (default " +
            Default(kQueueLoopSeconds) + ")"}},
      {"packaging/man/korvalo-cli.ja.1",
       Source("packaging/man/korvalo-cli.ja.1"),
       {"最大" + rows + "行", "BLOCK_KB は" + Joined(sizes, "、", "、"),
        "COUNT は" + Joined(counts, "、", "、"), "（既定 " + Default(kQueueFileMiB) + "）",
        "深さは" + Span(kQueueDepth, "～") + "、スレッドは" + Span(kQueueThreads, "～"),
        "（" + Span(kQueueReadPercent, "～") + "）",
        "回数、" + Span(kQueueLoops, "～") + "（既定 " + Default(kQueueLoops) + "）",
        "時間、" + Span(kQueueLoopSeconds, "～") + " 秒（既定 " + Default(kQueueLoopSeconds) +
            "）"}},
      {"packaging/man/korvalo.1",
       Source("packaging/man/korvalo.1"),
       {"block size (" + firstSize + " to " + lastSize + " KB)",
        "repeat count (" + firstCount + " to " + lastCount + " blocks)"}},
      {"packaging/man/korvalo.ja.1",
       Source("packaging/man/korvalo.ja.1"),
       {"ブロックサイズ（" + firstSize + "～" + lastSize + " KB）",
        "繰り返し回数（" + firstCount + "～" + lastCount + " ブロック）"}},
      {"docs/user-guide.md",
       Source("docs/user-guide.md"),
       {"Each of the " + NumberWord(run::kRowCount) + " rows",
        "block size (" + firstSize + " KB to " + lastSize + " KB)",
        "repeat count (" + firstCount + " to " + lastCount + " blocks)",
        "the loops (" + Span(kQueueLoops) + ", " + NumberWord(kQueueLoops.byDefault) +
            " by default"}},
      {"README.md",
       Source("README.md"),
       {"Pick up to " + NumberWord(run::kRowCount) + " drives",
        "block size (" + firstSize + " KB to " + lastSize + " KB)",
        "repeat count (" + firstCount + " to " + lastCount + " blocks)"}},
  };
  // Each phrase is searched for in the text as read, so the wording may wrap anywhere. A text that
  // is empty stops its case before any search, since every search in it would fail anyway.
  for (const SaidCase& c : cases) {
    ASSERT_FALSE(c.text.empty()) << c.where;
    const std::string read = AsRead(c.text);
    for (const std::string& said : c.says) {
      EXPECT_NE(read.find(said), std::string::npos) << c.where << " does not say: " << said;
    }
  }
}

}  // namespace

namespace {

// The words the completion offers after `prefix` (its first "compgen -W" list there).
std::vector<std::string> CompletionWords(const std::string& script, std::string_view prefix) {
  // Finds the case label, then the first `compgen -W "` after it, and splits the words up to the
  // next double quote. When the label is absent, `at` is npos and the second find from npos also
  // gives npos, so one check covers both.
  const std::size_t at = script.find(prefix);
  const std::size_t open = script.find("compgen -W \"", at);
  if (at == std::string::npos || open == std::string::npos) return {};
  const std::size_t from = open + std::string_view("compgen -W \"").size();
  std::istringstream words(script.substr(from, script.find('"', from) - from));
  std::vector<std::string> list;
  for (std::string word; words >> word;) list.push_back(word);
  return list;
}

// The completion offers the presets' tests by name, and only presets and tests the parser takes:
// within the deep-queue bounds, as the presets' table has them.
TEST(SettingTables, TheCompletionOffersWhatTheParserTakes) {
  // Both directions are checked. Every offered test name must parse and every offered preset must
  // be taken by queue; then every preset test must be among the offered names.
  const std::string script = Source("packaging/bash-completion/korvalo-cli");
  const std::vector<std::string> tests = CompletionWords(script, "--test|-t)");
  const std::vector<std::string> presets = CompletionWords(script, "--preset|-p)");
  ASSERT_FALSE(tests.empty());
  ASSERT_FALSE(presets.empty());
  for (const std::string& test : tests) {
    EXPECT_TRUE(cli::ParseQueueTestName(test)) << test;
  }
  for (const std::string& preset : presets) {
    // A path is given because queue without PATH is refused, which would hide whether the preset
    // itself is taken.
    const cli::Parsed parsed = cli::ParseCommandLine({"queue", "--preset", preset, "/a"});
    EXPECT_TRUE(parsed.command) << preset << ": " << parsed.error;
  }
  for (const engine::QueuePreset preset :
       {engine::QueuePreset::Standard, engine::QueuePreset::Nvme, engine::QueuePreset::RealUse}) {
    for (const engine::QueueTest& test : engine::QueuePresetTests(preset)) {
      std::string name = engine::QueueTestName(test);
      // QueueTestName writes a space between the parts, as in "SEQ1M Q8T1", while the completion's
      // words are split on white space. The names are therefore compared in their hyphenated form.
      std::replace(name.begin(), name.end(), ' ', '-');
      EXPECT_NE(std::find(tests.begin(), tests.end(), name), tests.end())
          << name << " is not offered";
    }
  }
}

}  // namespace
