#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

namespace cli {
namespace {

template <std::size_t N>
std::string ChoiceList(const std::int32_t (&choices)[N]) {
  std::string text;
  for (const std::int32_t choice : choices) {
    if (!text.empty()) text += ", ";
    text += std::to_string(choice);
  }
  return text;
}

template <std::size_t N>
bool OneOf(std::int32_t value, const std::int32_t (&choices)[N]) {
  return std::find(std::begin(choices), std::end(choices), value) != std::end(choices);
}

std::optional<std::int32_t> Whole(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Parsed Fail(std::string error) { return {std::nullopt, std::move(error)}; }

// A plain decimal number ("0.2", "5"), the whole text.
std::optional<double> Decimal(std::string_view text) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The leading digits of `text` as a number, taken off it; nullopt where there are none or too many.
std::optional<std::int32_t> TakeWhole(std::string_view& text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value < 0) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; `at` moves past it.
std::optional<std::string_view> OptionValue(const std::vector<std::string_view>& args,
                                            std::size_t& at, std::string_view name) {
  const std::string_view arg = args[at];
  if (arg == name) {
    if (at + 1 >= args.size()) return std::nullopt;
    return args[++at];
  }
  return arg.substr(name.size() + 1);
}

bool IsOption(std::string_view arg, std::string_view name) {
  return arg == name ||
         (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

constexpr char kQueueTestForm[] =
    "the form is SEQ|RND, the block size (512, 4K, 1M...), -Q<depth>T<threads>: "
    "SEQ1M-Q8T1, RND4K-Q32T16; a depth of 1-256, 1-64 threads";

Parsed ParseQueue(const std::vector<std::string_view>& args, std::size_t at) {
  QueueCommand queue;
  std::optional<engine::QueuePreset> preset;
  bool folderGiven = false;
  for (; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    if (arg == "--json") {
      queue.json = true;
    } else if (arg == "--no-history") {
      queue.noHistory = true;
    } else if (IsOption(arg, "--preset")) {
      const std::optional<std::string_view> value = OptionValue(args, at, "--preset");
      if (value == "standard") {
        preset = engine::QueuePreset::Standard;
      } else if (value == "nvme") {
        preset = engine::QueuePreset::Nvme;
      } else if (value == "real") {
        preset = engine::QueuePreset::RealUse;
      } else {
        return Fail("--preset needs one of: standard, nvme, real");
      }
    } else if (IsOption(arg, "--test")) {
      const std::optional<std::string_view> value = OptionValue(args, at, "--test");
      const std::optional<engine::QueueTest> test =
          value ? ParseQueueTestName(*value) : std::nullopt;
      if (!test) return Fail("--test '" + std::string(value.value_or("")) + "': " + kQueueTestForm);
      queue.tests.push_back(*test);
    } else if (IsOption(arg, "--size")) {
      const std::optional<std::string_view> value = OptionValue(args, at, "--size");
      const std::optional<std::int32_t> size = value ? Whole(*value) : std::nullopt;
      if (!size || *size < 1 || *size > kMaxQueueSizeMiB) {
        return Fail("--size needs the test file's size in MiB, 1-" +
                    std::to_string(kMaxQueueSizeMiB));
      }
      queue.sizeMiB = *size;
    } else if (IsOption(arg, "--loops")) {
      const std::optional<std::string_view> value = OptionValue(args, at, "--loops");
      const std::optional<std::int32_t> loops = value ? Whole(*value) : std::nullopt;
      if (!loops || *loops < 1 || *loops > 9) return Fail("--loops needs a number of loops, 1-9");
      queue.loops = *loops;
    } else if (IsOption(arg, "--seconds")) {
      const std::optional<std::string_view> value = OptionValue(args, at, "--seconds");
      const std::optional<double> seconds = value ? Decimal(*value) : std::nullopt;
      // Not "!(in range)": a NaN is in no range.
      if (!seconds || !(*seconds >= kMinQueueSeconds && *seconds <= kMaxQueueSeconds)) {
        return Fail("--seconds needs each loop's time in seconds, 0.1-60");
      }
      queue.seconds = *seconds;
    } else if (arg.starts_with("-") && arg != "-") {
      return Fail("queue: unknown option '" + std::string(arg) + "'");
    } else if (!folderGiven) {
      queue.folder = std::string(arg);
      folderGiven = true;
    } else {
      return Fail("queue: one PATH only; '" + std::string(arg) + "' is a second");
    }
  }
  if (!folderGiven) return Fail("queue needs PATH, a folder on the drive to measure");
  if (preset && !queue.tests.empty()) return Fail("queue: --preset or --test, not both");
  if (queue.tests.empty()) {
    for (const engine::QueueTest& test :
         engine::QueuePresetTests(preset.value_or(engine::QueuePreset::Standard))) {
      queue.tests.push_back(test);
    }
  }
  return {queue, {}};
}

Parsed ParseRun(const std::vector<std::string_view>& args, std::size_t at) {
  RunCommand run;
  for (; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    std::string_view value;
    bool rowOption = false;
    if (arg == "--json") {
      run.json = true;
    } else if (arg == "--no-history") {
      run.noHistory = true;
    } else if (arg == "--yes" || arg == "-y") {
      run.yes = true;
    } else if (arg == "--row" || arg == "-r") {
      if (at + 1 >= args.size()) return Fail("--row needs PATH:BLOCK_KB:COUNT[:random]");
      value = args[++at];
      rowOption = true;
    } else if (arg.starts_with("--row=")) {
      value = arg.substr(6);
      rowOption = true;
    } else {
      return Fail("run: unknown option '" + std::string(arg) + "'");
    }
    if (!rowOption) continue;
    if (run.rows.size() == kMaxRows) return Fail("run: at most 4 rows (--row)");
    std::string error;
    const std::optional<RowRequest> row = ParseRow(value, &error);
    if (!row) return Fail(error);
    run.rows.push_back(*row);
  }
  if (run.rows.empty()) run.rows.push_back({"."});
  return {run, {}};
}

Parsed ParseHistory(const std::vector<std::string_view>& args, std::size_t at) {
  HistoryCommand history;
  if (at >= args.size()) {
    return Fail("history needs one of: list, show ID, compare ID [ID], export");
  }
  const std::string_view action = args[at++];
  std::size_t ids = 0;  // at most
  std::size_t idsNeeded = 0;
  if (action == "list") {
    history.action = HistoryCommand::Action::List;
  } else if (action == "show") {
    history.action = HistoryCommand::Action::Show;
    ids = idsNeeded = 1;
  } else if (action == "compare") {
    // One ID: compared with the previous run of the same drive and settings, or test.
    history.action = HistoryCommand::Action::Compare;
    ids = 2;
    idsNeeded = 1;
  } else if (action == "export") {
    history.action = HistoryCommand::Action::Export;
  } else {
    return Fail("history: unknown action '" + std::string(action) +
                "'; one of: list, show, compare, export");
  }
  bool formatGiven = false;
  for (; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    const bool exporting = history.action == HistoryCommand::Action::Export;
    std::optional<std::string_view> format;
    if (exporting && arg == "--format") {
      if (at + 1 >= args.size()) return Fail("--format needs one of: csv, jsonl, md");
      format = args[++at];
    } else if (exporting && arg.starts_with("--format=")) {
      format = arg.substr(9);
    } else if (exporting && arg == "--include-identity") {
      history.includeIdentity = true;
    } else if (!exporting && arg == "--json") {
      history.json = true;
    } else if (!arg.starts_with("-") && history.ids.size() < ids) {
      history.ids.emplace_back(arg);
    } else {
      return Fail("history " + std::string(action) + ": unexpected '" + std::string(arg) + "'");
    }
    if (!format) continue;
    if (*format == "csv") {
      history.format = ExportFormat::Csv;
    } else if (*format == "jsonl") {
      history.format = ExportFormat::JsonLines;
    } else if (*format == "md") {
      history.format = ExportFormat::Markdown;
    } else {
      return Fail("--format: '" + std::string(*format) + "' is none of: csv, jsonl, md");
    }
    formatGiven = true;
  }
  if (history.ids.size() < idsNeeded) {
    return Fail("history " + std::string(action) + " needs " +
                (ids == 1 ? std::string("a record ID") : std::string("one or two record IDs")));
  }
  if (history.action == HistoryCommand::Action::Export && !formatGiven) {
    return Fail("history export needs --format csv, jsonl or md");
  }
  return {history, {}};
}

}  // namespace

std::optional<RowRequest> ParseRow(std::string_view text, std::string* error) {
  const auto fail = [&](std::string why) -> std::optional<RowRequest> {
    *error = "--row '" + std::string(text) + "': " + why;
    return std::nullopt;
  };
  RowRequest row;
  std::string_view rest = text;
  const auto takeLast = [&rest]() -> std::optional<std::string_view> {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view field = rest.substr(colon + 1);
    rest = rest.substr(0, colon);
    return field;
  };
  std::optional<std::string_view> last = takeLast();
  if (last && *last == "random") {
    row.random = true;
    last = takeLast();
  }
  const std::optional<std::string_view> block = takeLast();
  if (!last || !block || rest.empty()) return fail("the form is PATH:BLOCK_KB:COUNT[:random]");
  const std::optional<std::int32_t> blockKb = Whole(*block);
  if (!blockKb || !OneOf(*blockKb, kBlockKbChoices)) {
    return fail("BLOCK_KB must be one of " + ChoiceList(kBlockKbChoices));
  }
  const std::optional<std::int32_t> count = Whole(*last);
  if (!count || !OneOf(*count, kCountChoices)) {
    return fail("COUNT must be one of " + ChoiceList(kCountChoices));
  }
  row.folder = std::string(rest);
  row.blockKb = *blockKb;
  row.count = *count;
  return row;
}

std::optional<engine::QueueTest> ParseQueueTestName(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string_view rest = upper;
  engine::QueueTest test;
  if (TakePrefix(rest, "SEQ")) {
    test.order = engine::QueueOrder::Sequential;
  } else if (TakePrefix(rest, "RND")) {
    test.order = engine::QueueOrder::Random;
  } else {
    return std::nullopt;
  }
  const std::optional<std::int32_t> size = TakeWhole(rest);
  std::int64_t scale = 1;
  if (TakePrefix(rest, "K")) {
    scale = std::int64_t{1} << 10;
  } else if (TakePrefix(rest, "M")) {
    scale = std::int64_t{1} << 20;
  }
  if (!size || !TakePrefix(rest, "-Q")) return std::nullopt;
  const std::optional<std::int32_t> depth = TakeWhole(rest);
  if (!depth || !TakePrefix(rest, "T")) return std::nullopt;
  const std::optional<std::int32_t> threads = TakeWhole(rest);
  if (!threads || !rest.empty()) return std::nullopt;
  const std::int64_t bytes = *size * scale;
  if (bytes > (std::int64_t{64} << 20)) return std::nullopt;
  test.mix = engine::QueueMix::Read;
  test.blockSize = static_cast<std::int32_t>(bytes);
  test.depth = *depth;
  test.threads = *threads;
  if (!engine::IsValidQueueTest(test)) return std::nullopt;
  // One name per test: "SEQ1024K" is SEQ1M, and is said so.
  std::string name = engine::QueueTestName(test);
  std::replace(name.begin(), name.end(), ' ', '-');
  if (name != upper) return std::nullopt;
  return test;
}

Parsed ParseCommandLine(const std::vector<std::string_view>& args) {
  if (args.empty()) return Fail("a command is needed: run, queue, history, drives, help");
  const std::string_view first = args[0];
  if (first == "--version" || first == "-V") {
    if (args.size() > 1) return Fail("--version takes nothing more");
    return {VersionCommand{}, {}};
  }
  if (first == "--help" || first == "-h") return {HelpCommand{}, {}};
  if (first == "help") {
    if (args.size() > 2) return Fail("help takes one command at most");
    const std::string topic = args.size() == 2 ? std::string(args[1]) : std::string();
    if (HelpText(topic).empty()) return Fail("help: no command '" + topic + "'");
    return {HelpCommand{topic}, {}};
  }
  // `COMMAND --help` is `help COMMAND`.
  if (std::find(args.begin() + 1, args.end(), "--help") != args.end() && !HelpText(first).empty()) {
    return {HelpCommand{std::string(first)}, {}};
  }
  if (first == "run") return ParseRun(args, 1);
  if (first == "queue") return ParseQueue(args, 1);
  if (first == "history") return ParseHistory(args, 1);
  if (first == "drives") {
    DrivesCommand drives;
    for (std::size_t at = 1; at < args.size(); ++at) {
      if (args[at] != "--json")
        return Fail("drives: unknown option '" + std::string(args[at]) + "'");
      drives.json = true;
    }
    return {drives, {}};
  }
  return Fail("unknown command '" + std::string(first) +
              "'; one of: run, queue, history, drives, help");
}

std::string HelpText(std::string_view topic) {
  if (topic.empty()) {
    return "usage: korvalo-cli COMMAND [OPTIONS]\n"
           "\n"
           "Measures drives as the Korvalo window does, from a terminal.\n"
           "\n"
           "commands:\n"
           "  run       measure up to four folders' drives at once\n"
           "  queue     deep-queue tests: IOPS and latency percentiles\n"
           "  history   list, show, compare or export the runs kept\n"
           "  drives    the drives a run can measure\n"
           "  help      help on a command\n"
           "\n"
           "  --version  the program's version\n"
           "  --help     this text\n"
           "\n"
           "Exit status: 0 every row reported, 1 a row failed, 2 usage,\n"
           "3 a drive did not answer, 130 after SIGINT, 143 after SIGTERM.\n"
           "See korvalo-cli(1).\n";
  }
  if (topic == "run") {
    return "usage: korvalo-cli run [--json] [--no-history] [--yes] [--row "
           "PATH:BLOCK_KB:COUNT[:random]]...\n"
           "\n"
           "Runs up to four rows at once, each writing and reading a work file\n"
           "(bench00N.tmp) in folder PATH, removed afterwards. Without --row: one row\n"
           "in the current folder at 8 KB x 128.\n"
           "\n"
           "  --row, -r     a row; BLOCK_KB one of " +
           ChoiceList(kBlockKbChoices) +
           ",\n"
           "                COUNT one of " +
           ChoiceList(kCountChoices) +
           ";\n"
           "                ':random' adds the random phases\n"
           "  --json        one JSON line per row (the history's record) on stdout\n"
           "  --no-history  keep nothing in the history\n"
           "  --yes, -y     start even where the work files would not fit\n";
  }
  if (topic == "queue") {
    return "usage: korvalo-cli queue [--json] [--no-history] [--preset standard|nvme|real]\n"
           "                         [--test SEQ1M-Q8T1]... [--size MiB] [--loops N]\n"
           "                         [--seconds S] PATH\n"
           "\n"
           "Runs deep-queue tests on the drive of folder PATH: a test file\n"
           "(korvalo-queue.tmp) is made there, filled once, read and written with many\n"
           "requests in flight, and removed afterwards. Each test runs as a read and then\n"
           "as a write. MB/s counts 1 MB as 1,000,000 bytes.\n"
           "\n"
           "  --preset      the tests of a preset (default standard); real: queue depth 1\n"
           "  --test        a test instead: SEQ|RND, block size, -Q<depth>T<threads>,\n"
           "                such as SEQ1M-Q8T1 or RND4K-Q32T16; may be repeated\n"
           "  --size        the test file's size in MiB (default 1024)\n"
           "  --loops       loops per test, 1-9 (default 5); their median is reported\n"
           "  --seconds     each loop's time, 0.1-60 (default 5)\n"
           "  --json        one JSON line per test and direction (the history's record)\n"
           "  --no-history  keep nothing in the history\n";
  }
  if (topic == "history") {
    return "usage: korvalo-cli history list [--json]\n"
           "       korvalo-cli history show ID [--json]\n"
           "       korvalo-cli history compare ID [ID]\n"
           "       korvalo-cli history export --format csv|jsonl|md [--include-identity]\n"
           "\n"
           "The runs and deep-queue tests kept in $XDG_DATA_HOME/korvalo/history.jsonl,\n"
           "newest first. An ID may be shortened to a prefix that names one record.\n"
           "show: a row's report, or a test's figures, latency percentiles, loops and the\n"
           "fio command line that repeats it. compare: two rows or two tests, the earlier\n"
           "first; with one ID, the previous run of the same drive and settings (or test).\n"
           "Tests are judged against their loops' spread. A row and a test cannot be\n"
           "compared. An export is what the history window saves; the host name and serial\n"
           "numbers only with --include-identity.\n";
  }
  if (topic == "drives") {
    return "usage: korvalo-cli drives [--json]\n"
           "\n"
           "The drives the window's lists offer: letter, mount point, file system, size,\n"
           "free space and identity.\n";
  }
  if (topic == "help") return "usage: korvalo-cli help [COMMAND]\n";
  return {};
}

}  // namespace cli
