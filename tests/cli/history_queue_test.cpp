// `korvalo-cli history show` and `compare` on deep-queue tests, the built program run as a child
// on a history file of chosen records written by the history's own line writer, under a Japanese
// locale (the window's words) and an English one.
#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "support/temp_dir.h"
#include "wording/queue_record_texts.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDayMs = 86'400'000;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// A history of its own in a temporary data folder, and the program run on it.
class History {
 public:
  History() { fs::create_directories(data_ / "korvalo"); }

  void Write(const std::vector<history::QueueRecord>& tests,
             const std::vector<history::HistoryRecord>& rows = {}) const {
    std::ofstream file(data_ / "korvalo" / "history.jsonl", std::ios::binary);
    for (const history::HistoryRecord& row : rows) file << history::RecordLine(row) << '\n';
    for (const history::QueueRecord& test : tests) file << history::QueueRecordLine(test) << '\n';
  }

  Ran Cli(const std::vector<std::string>& args, const std::string& locale = "ja_JP.UTF-8") const {
    const std::string out = (data_ / "out").string();
    const std::string err = (data_ / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> strings = {KORVALO_CLI};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string e = *entry;
      if (!e.starts_with("XDG_DATA_HOME=") && !e.starts_with("LC_ALL=")) environment.push_back(e);
    }
    environment.push_back("XDG_DATA_HOME=" + data_.str());
    environment.push_back("LC_ALL=" + locale);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    Ran ran;
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, KORVALO_CLI, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return ran;
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      ran.status = WEXITSTATUS(status);
    }
    ran.out = ReadAll(out);
    ran.err = ReadAll(err);
    return ran;
  }

 private:
  testing_support::TempDir data_;
};

// Whether the Japanese locale the tests read the window's words in is there.
bool JapaneseLocale() {
  const locale_t japanese = ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  if (japanese == nullptr) return false;
  ::freelocale(japanese);
  return true;
}

#define REQUIRE_JAPANESE_LOCALE()                                                   \
  if (!JapaneseLocale()) GTEST_SKIP() << "the ja_JP.UTF-8 locale is not generated here " \
                                         "(scripts/deps.sh makes it)"

bool Has(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern, std::regex::multiline));
}

// The comparison's first line: the two IDs, the earlier first.
constexpr char kIdLine[] = "^ID +aaaaaaaaaaaa +bbbbbbbbbbbb$";

// A run of the sample test `days` after the sample's date, its loops at these MB/s.
history::QueueRecord TestRun(char id, int days, const std::vector<double>& mbPerSecond,
                             bool write = false) {
  history::QueueRecord record = testing_support::QueueRecordWithLoops(mbPerSecond, write);
  record.id = std::string(32, id);
  record.startedUnixMs += days * kDayMs;
  record.endedUnixMs += days * kDayMs;
  return record;
}

// --- compare: the judgement of two runs, as the history window says it ----------------------

struct JudgementCase {
  const char* what;
  std::vector<double> before;
  std::vector<double> after;
  bool write;
  const char* median;  // the medians' row of the table
  const char* line;    // the verdict line under the table
};

class CompareTests : public testing::TestWithParam<JudgementCase> {};

TEST_P(CompareTests, SaysTheChangeAndWhetherItIsBeyondTheLoopsSpread) {
  REQUIRE_JAPANESE_LOCALE();
  const JudgementCase& c = GetParam();
  const History history;
  history.Write({TestRun('a', 1, c.before, c.write), TestRun('b', 2, c.after, c.write)});
  // Given either way round, and by prefixes: the earlier run comes first.
  for (const std::vector<std::string>& ids :
       {std::vector<std::string>{"aaaa", "bbbb"}, std::vector<std::string>{"bbbb", "aaaa"}}) {
    const Ran ran = history.Cli({"history", "compare", ids[0], ids[1]});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(Has(ran.out, c.median)) << c.median << "\n---\n" << ran.out;
    EXPECT_NE(ran.out.find(std::string(c.line) + "\n"), std::string::npos) << ran.out;
    EXPECT_TRUE(Has(ran.out, kIdLine)) << ran.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Judgements, CompareTests,
    testing::Values(
        JudgementCase{"every loop faster", {100, 101, 102}, {150, 151, 152}, false,
                      "^読込 \\(MB/s\\) +101\\.0 +151\\.0 +\\+49\\.5 %$",
                      "読込: 速くなりました（ばらつきを超える差）"},
        JudgementCase{"every loop slower, writes", {150, 151, 152}, {100, 101, 102}, true,
                      "^書込 \\(MB/s\\) +151\\.0 +101\\.0 +-33\\.1 %$",
                      "書込: 遅くなりました（ばらつきを超える差）"},
        JudgementCase{"ranges overlap", {100, 110, 120, 130, 140}, {105, 115, 125, 135, 145}, false,
                      "^読込 範囲 +100\\.0–140\\.0 +105\\.0–145\\.0$",
                      "読込: 差はばらつきの範囲内"},
        JudgementCase{"middle halves apart, an outlier between",
                      {100, 101, 102, 103, 150},
                      {90, 120, 121, 122, 123},
                      false,
                      "^読込 \\(MB/s\\) +102\\.0 +121\\.0 +\\+18\\.6 %$",
                      "読込: 速くなったようです（四分位範囲を超える差）"},
        JudgementCase{"a single loop", {100}, {200, 201, 202}, false,
                      "^読込 \\(MB/s\\) +100\\.0 +201\\.0 +\\+101\\.0 %$",
                      "読込: ばらつき不明（1 回だけの計測）"}),
    [](const testing::TestParamInfo<JudgementCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(CompareOneTest, TakesThePreviousRunOfTheSameTestOnTheSameDrive) {
  REQUIRE_JAPANESE_LOCALE();
  // Between the two runs: the same test on another disk, and another test on the same one.
  history::QueueRecord otherDrive = TestRun('c', 2, {500, 501, 502});
  otherDrive.drive.devMinor = 7;
  otherDrive.identity.serial = "ANOTHER-DISK";
  history::QueueRecord otherTest = TestRun('d', 3, {500, 501, 502});
  otherTest.result.test.order = engine::OffsetOrder::Sequential;
  const History history;
  history.Write({TestRun('a', 1, {100, 101, 102}), otherDrive, otherTest, TestRun('b', 4, {150, 151, 152}),
                 TestRun('e', 5, {150, 151, 152})});

  const Ran ran = history.Cli({"history", "compare", "bbbb"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");  // every record read
  EXPECT_TRUE(Has(ran.out, kIdLine)) << ran.out;
  EXPECT_NE(ran.out.find("速くなりました（ばらつきを超える差）"), std::string::npos) << ran.out;
  // In English the same.
  const Ran english = history.Cli({"history", "compare", "bbbb"}, "C.UTF-8");
  ASSERT_EQ(english.status, 0) << english.err;
  EXPECT_TRUE(Has(english.out, kIdLine)) << english.out;
  EXPECT_NE(english.out.find("read: faster (beyond the spread)\n"), std::string::npos)
      << english.out;

  // The earliest run has none before it.
  const Ran first = history.Cli({"history", "compare", "aaaa"});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.out, "");
  EXPECT_NE(first.err.find("前回の記録はありません"), std::string::npos) << first.err;
}

TEST(CompareTwoKinds, ARowAndATestAreAUsageError) {
  REQUIRE_JAPANESE_LOCALE();
  history::HistoryRecord row = testing_support::FullHistoryRecord();
  row.id = std::string(32, 'f');
  const History history;
  history.Write({TestRun('a', 1, {100, 101, 102})}, {row});
  for (const std::vector<std::string>& ids :
       {std::vector<std::string>{"ffff", "aaaa"}, std::vector<std::string>{"aaaa", "ffff"}}) {
    const Ran ran = history.Cli({"history", "compare", ids[0], ids[1]});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "korvalo-cli: " + wording::DifferentKindsText() + "\n");
    const Ran english = history.Cli({"history", "compare", ids[0], ids[1]}, "C.UTF-8");
    EXPECT_EQ(english.status, 2);
    EXPECT_EQ(english.err,
              "korvalo-cli: " + wording::DifferentKindsText(wording::Language::English) + "\n");
  }
}

// --- show ------------------------------------------------------------------------------------

TEST(ShowTest, GivesItsFiguresAndTheFioLineOrItsRecordLine) {
  REQUIRE_JAPANESE_LOCALE();
  const history::QueueRecord record = testing_support::FullQueueRecord();
  const History history;
  history.Write({record});

  const Ran text = history.Cli({"history", "show", "fedcba98"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  for (const char* expected : {
           "RND4K Q32T1　読込\n",
           // The median of the loops (400 MB in a second) and their spread.
           "3 回の中央値: 409.60 MB/s　100000 IOPS",
           "3 回の広がり (MB/s): 最小 307.20",
           "最大 450.56",
           // What the latency times, and its percentiles, each the median over the loops, in µs.
           "遅延は要求を出してから完了までの時間です (fio の lat。clat ではありません)\n",
           "読込の遅延 (µs、各回の中央値): 平均",
           "99.99% 61.0",
           // Short of the depth asked: said.
           "到達した深さ: 31 / 32 (平均 29.8)　指定の深さに届きませんでした\n",
           "エンジン: libaio　シード: 18000000000000000123\n",
           // Why not io_uring, and what lifts it.
           "kernel.io_uring_disabled=0",
           // The fio line on a file of its own, with what it does.
           "fio --filename='/mnt/fast disk/work/korvalo-fio.tmp' --ioengine=libaio",
           "--name=RND4K-Q32T1 --stonewall",
           "--randseed は fio の乱数の種で、Korvalo と同じオフセットにはなりません。",
           "--randseed=18000000000000000123",
           "ext4\n",
           "ID: fedcba9876543210fedcba9876543210\n",
       }) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n---\n" << text.out;
  }

  const Ran json = history.Cli({"history", "show", "fedcba98", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The record as the history keeps it, with the figures shown and the fio line for a script.
  history::LineOptions summary;
  summary.withSummary = true;
  EXPECT_EQ(json.out, history::QueueRecordLine(record, summary) + "\n");
}

TEST(ShowTest, AnIdPrefixMustNameOneRecordOfEitherKind) {
  history::HistoryRecord row = testing_support::FullHistoryRecord();
  row.id = "aaaa" + std::string(28, 'f');
  const History history;
  history.Write({TestRun('a', 1, {100})}, {row});
  struct Case {
    const char* id;
    int status;
    const char* said;
  };
  for (const Case& c : {Case{"aaaa", 1, "'aaaa' names more than one record"},
                        Case{"aaaaf", 0, ""}, Case{"aaaaa", 0, ""},
                        Case{"0123", 1, "no record '0123' in the history"}}) {
    SCOPED_TRACE(c.id);
    const Ran ran = history.Cli({"history", "show", c.id, "--json"}, "C.UTF-8");
    EXPECT_EQ(ran.status, c.status);
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
    if (c.status == 0) {
      EXPECT_NE(ran.out.find(c.id), std::string::npos);
    }
  }
}

}  // namespace
