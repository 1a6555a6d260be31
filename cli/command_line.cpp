/*
 * Turns the program's arguments into a Parsed value: a command, the common options and, on
 * failure, an error message in the chosen language. ParseCommandLine reads the options before the
 * command word with an ItemReader. It then passes the arguments after that word to one parser per
 * command. Each parser builds its own ItemReader over that command's options plus the common ones,
 * fills a command struct item by item, and checks cross-option rules once the loop ends. Any
 * failure yields a Parsed with no command. ParseRow and ParseQueueTestName turn "--row" and
 * "--test" values into requests, checked against the run and engine tables.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <iterator>

#include "cli/help_text.h"
#include "history/json.h"

namespace cli {
namespace {

using wording::Language;

// Joins the choices with ", " for error messages, e.g. {4, 64} gives "4, 64"; an empty array gives
// an empty string.
template <std::size_t N>
std::string ChoiceList(const std::array<std::int32_t, N>& choices) {
  std::string text;
  for (const std::int32_t choice : choices) {
    if (!text.empty()) text += ", ";
    text += std::to_string(choice);
  }
  return text;
}

template <std::size_t N>
bool OneOf(std::int32_t value, const std::array<std::int32_t, N>& choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// The whole text must be one base-10 int32. from_chars takes a leading '-', so "-3" gives -3,
// while "+3", " 3", "3x", "" and values beyond int32 give nullopt.
std::optional<std::int32_t> Whole(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A plain decimal number ("0.2", "5"), the whole text.
std::optional<double> Decimal(std::string_view text) {
  // std::chars_format::fixed makes from_chars reject exponents such as "1e3". Callers write their
  // range tests so that a NaN result fails them.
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
  // A leading '-' parses but is refused here. On any failure `text` is left as it was. Example:
  // "4K-Q32T1" gives 4 and leaves "K-Q32T1".
  if (error != std::errc() || end == text.data() || value < 0) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// Removes the prefix only when it matches, so a failed try leaves `text` for the next TakePrefix.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Each byte goes through unsigned char before std::tolower, since a negative char value is
// undefined behaviour there. Used to make history IDs case-insensitive.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A setting's bounds as the messages and the help say them: "1-256", "0.1-60".
template <typename T>
std::string Span(const engine::QueueBound<T>& bound) {
  return history::ExactNumber(static_cast<double>(bound.least)) + "-" +
         history::ExactNumber(static_cast<double>(bound.most));
}

// No escaping: a quote inside `text` is shown as it is.
std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The texts of one language.
struct Texts {
  Language language;
  // Both texts are built on every call; wording::Pick returns the one for `language`.
  std::string operator()(std::string_view japanese, std::string_view english) const {
    return wording::Pick(language, japanese, english);
  }
};

// An option a command takes.
struct Option {
  std::string_view name;  // "--row"
  char letter = '\0';     // 'r' for "-r"; none
  // When true, the option consumes a value: the text after '=', the rest of a short cluster
  // ("-ofile"), or else the next argument.
  bool takesValue = false;
};

// The options every command takes, and the program before its command.
constexpr Option kQuiet{"--quiet", 'q'};
// Items name their option by pointer, and the parsers compare against these constants' addresses.
// An option is therefore recognised by which constant it is, not by its text.
constexpr Option kWide{"--wide", 'w'};
constexpr Option kOutput{"--output", 'o', true};
constexpr Option kHelp{"--help", 'h'};
constexpr Option kJson{"--json", 'j'};
// No letter, so only the long form "--no-history" is read.
constexpr Option kNoHistory{"--no-history"};

// One item of a command line: an option (by its long name) with its value, or an operand.
struct Item {
  const Option* option = nullptr;  // none for an operand
  std::string_view value;          // the option's value, or the operand
  // For a long option this is the name without any "=value", for a short one "-x", for an operand
  // the operand itself.
  std::string written;             // as written, for messages
};

// Reads a command's arguments into items, as its options say.
class ItemReader {
 public:
  // `args` is held by reference and Items' values are views into its texts, so the vector and its
  // strings must outlive the reader and the Items.
  ItemReader(const std::vector<std::string_view>& args, std::size_t at,
             std::vector<const Option*> options, Texts t)
      : args_(args), at_(at), options_(std::move(options)), t_(t) {}

  // The next item; none at the end or on a mistake (Error() says which).
  std::optional<Item> Next() {
    // Letters left over from a cluster such as "-jq" are served before the next argument is read.
    if (!cluster_.empty()) return FromCluster();
    if (at_ >= args_.size()) return std::nullopt;
    const std::string_view arg = args_[at_++];
    // Only the first "--" ends the options. Every later argument, including another "--" or "-x",
    // becomes an operand.
    if (!ended_ && arg == "--") {
      ended_ = true;
      return Next();
    }
    // A lone "-" is an operand, not an empty cluster.
    if (ended_ || !arg.starts_with('-') || arg == "-") return Item{nullptr, arg, std::string(arg)};
    if (arg.starts_with("--")) {
      // The split is at the first '=', so "--output=a=b" has the value "a=b", and "--output="
      // gives an empty value.
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(0, equals);
      const Option* option = ByName(name);
      if (option == nullptr) return Fail(Unknown(name));
      if (equals != std::string_view::npos) {
        if (!option->takesValue) {
          return Fail(t_("オプション " + std::string(name) + " は値をとりません",
                         "option " + std::string(name) + " takes no value"));
        }
        return Item{option, arg.substr(equals + 1), std::string(name)};
      }
      // Without '=', a value-taking long option takes the next argument.
      return WithValue(option, std::string(name));
    }
    // The argument starts with '-' and is neither "-" nor "--"-prefixed, so the cluster holds at
    // least one letter, which FromCluster needs.
    cluster_ = arg.substr(1);
    return FromCluster();
  }

  const std::string& Error() const { return error_; }
  // Where the next argument is, once no short options are left to read.
  std::size_t At() const { return at_; }

 private:
  // Precondition: cluster_ is non-empty, since front() is read unguarded.
  std::optional<Item> FromCluster() {
    const char letter = cluster_.front();
    cluster_.remove_prefix(1);
    const std::string written = "-" + std::string(1, letter);
    const Option* option = nullptr;
    // The loop does not stop at a match; if two options shared a letter, the one listed later
    // would win.
    for (const Option* candidate : options_) {
      if (candidate->letter == letter) option = candidate;
    }
    if (option == nullptr) return Fail(Unknown(written));
    // A value-taking letter swallows the rest of its cluster: "-ofile.txt" gives "file.txt". At
    // the cluster's end, as in "-jo out", the value is the next argument.
    if (option->takesValue && !cluster_.empty()) {
      const std::string_view value = cluster_;
      cluster_ = {};
      return Item{option, value, written};
    }
    return WithValue(option, written);
  }

  // The next argument is taken whatever it looks like, so "--output --json" sets the output to
  // "--json".
  std::optional<Item> WithValue(const Option* option, std::string written) {
    if (!option->takesValue) return Item{option, {}, std::move(written)};
    if (at_ >= args_.size()) {
      return Fail(t_(written + " には値が必要です", written + " needs a value"));
    }
    return Item{option, args_[at_++], std::move(written)};
  }

  // Exact match only: no abbreviations and no case folding.
  const Option* ByName(std::string_view name) const {
    for (const Option* option : options_) {
      if (option->name == name) return option;
    }
    return nullptr;
  }

  std::string Unknown(std::string_view written) const {
    return t_("不明なオプション " + Quoted(written), "unknown option " + Quoted(written));
  }

  // Moving at_ to the end and clearing the cluster makes every later Next() return nullopt. A
  // caller's loop therefore ends on both end and error, and must check Error() afterwards to tell
  // them apart.
  std::optional<Item> Fail(std::string error) {
    error_ = std::move(error);
    at_ = args_.size();
    cluster_ = {};
    return std::nullopt;
  }

  const std::vector<std::string_view>& args_;
  std::size_t at_;
  std::vector<const Option*> options_;
  Texts t_;
  // Set by the first "--"; from then on, every argument is an operand.
  bool ended_ = false;
  std::string_view cluster_;  // short options still to read of "-jq"
  std::string error_;
};

// A Parsed with no command and default common options; only the message is filled.
Parsed Fail(std::string error) { return {std::nullopt, {}, std::move(error)}; }

// Takes a common option into `common`; false for any other item.
bool TakeCommon(const Item& item, CommonOptions& common) {
  if (item.option == &kQuiet) {
    common.quiet = true;
  } else if (item.option == &kWide) {
    common.wide = true;
  } else if (item.option == &kOutput) {
    common.output = std::string(item.value);
  } else {
    return false;
  }
  return true;
}

// Appends quiet, wide, output and help to a command's own options, so each command accepts them
// after its name as well.
std::vector<const Option*> WithCommon(std::vector<const Option*> options) {
  options.insert(options.end(), {&kQuiet, &kWide, &kOutput, &kHelp});
  return options;
}

// Where to measure: "c" (or "c:", as `drives` lists it) is a drive's letter; anything else a
// folder.
Place PlaceOf(std::string_view text) {
  if (text.size() == 2 && text[1] == ':') text.remove_suffix(1);
  if (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0])) != 0) {
    return {{}, static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])))};
  }
  return {std::string(text), '\0'};
}

constexpr Option kRow{"--row", 'r', true};
constexpr Option kYes{"--yes", 'y'};

// Each --row is parsed and appended in the order given. Other options may sit anywhere among them.
Parsed ParseRun(const std::vector<std::string_view>& args, std::size_t at, Texts t) {
  Parsed parsed;
  RunCommand run;
  ItemReader reader(args, at, WithCommon({&kRow, &kYes, &kJson, &kNoHistory}), t);
  while (const std::optional<Item> item = reader.Next()) {
    if (TakeCommon(*item, parsed.common)) continue;
    if (item->option == &kJson) {
      run.json = true;
    } else if (item->option == &kNoHistory) {
      run.noHistory = true;
    } else if (item->option == &kYes) {
      run.yes = true;
    } else if (item->option == &kRow) {
      // `run` is the command here; the rows' table is ::run's.
      if (run.rows.size() == ::run::kRowCount) {
        const std::string most = std::to_string(::run::kRowCount);
        return Fail(t("run: 行は " + most + " つまでです (--row)", "run: at most " + most + " rows (--row)"));
      }
      std::string error;
      const std::optional<RowRequest> row = ParseRow(item->value, &error, t.language);
      // ParseRow has already written the full "--row '...': ..." message into `error`.
      if (!row) return Fail(error);
      run.rows.push_back(*row);
    } else {
      return Fail(t("run: 余分な引数 " + Quoted(item->written) + " (行は --row で指定します)",
                    "run: unexpected " + Quoted(item->written) + " (rows are given with --row)"));
    }
  }
  // A reader failure comes out as, e.g., "run: unknown option '-x'".
  if (!reader.Error().empty()) return Fail("run: " + reader.Error());
  // With no --row, the run measures one row on the current folder ".", leaving the RowRequest's
  // other fields at their defaults.
  if (run.rows.empty()) run.rows.push_back({{".", '\0'}});
  parsed.command = run;
  return parsed;
}

constexpr Option kPreset{"--preset", 'p', true};
constexpr Option kTest{"--test", 't', true};
constexpr Option kMix{"--mix", '\0', true};
constexpr Option kSize{"--size", '\0', true};
constexpr Option kLoops{"--loops", '\0', true};
constexpr Option kSeconds{"--seconds", '\0', true};

std::string QueueTestForm(Texts t) {
  return t("テストの形は SEQ か RND、ブロックサイズ (512, 4K, 1M…)、-Q<深さ>T<スレッド数>、"
           "混合なら -MIX<読みの割合>: SEQ1M-Q8T1, \"RND4K Q32T16\", RND4K-Q32T1-MIX70。"
           "深さ " + Span(engine::kQueueDepth) + "、スレッド " + Span(engine::kQueueThreads),
           "the form is SEQ or RND, the block size (512, 4K, 1M...), -Q<depth>T<threads>, and "
           "-MIX<reads %> for a mixed one too: SEQ1M-Q8T1, \"RND4K Q32T16\", RND4K-Q32T1-MIX70; "
           "a depth of " + Span(engine::kQueueDepth) + ", " + Span(engine::kQueueThreads) +
               " threads");
}

// Exact lowercase names only, so "Standard" is refused.
std::optional<engine::QueuePreset> PresetNamed(std::string_view name) {
  if (name == "standard") return engine::QueuePreset::Standard;
  if (name == "nvme") return engine::QueuePreset::Nvme;
  if (name == "real") return engine::QueuePreset::RealUse;
  return std::nullopt;
}

// All options are gathered first and combined after the loop, so their order on the command line
// does not matter. --test lines pile up, a later valid --preset replaces an earlier one, and --mix
// is applied to every line at the end.
Parsed ParseQueue(const std::vector<std::string_view>& args, std::size_t at, Texts t) {
  Parsed parsed;
  QueueCommand queue;
  std::optional<engine::QueuePreset> preset;
  std::vector<QueueLine> lines;
  std::optional<int> mix;
  bool placeGiven = false;
  ItemReader reader(args, at,
                    WithCommon({&kJson, &kNoHistory, &kPreset, &kTest, &kMix, &kSize, &kLoops,
                                &kSeconds}),
                    t);
  while (const std::optional<Item> item = reader.Next()) {
    if (TakeCommon(*item, parsed.common)) continue;
    const std::string_view value = item->value;
    if (item->option == &kJson) {
      queue.json = true;
    } else if (item->option == &kNoHistory) {
      queue.noHistory = true;
    } else if (item->option == &kPreset) {
      // A later invalid --preset still fails, even after a valid one.
      preset = PresetNamed(value);
      if (!preset) {
        return Fail(t("--preset " + Quoted(value) +
                          ": standard, nvme, real のどれかです (korvalo-cli presets が中身を示します)",
                      "--preset " + Quoted(value) +
                          ": one of standard, nvme, real (korvalo-cli presets lists them)"));
      }
    } else if (item->option == &kTest) {
      const std::optional<QueueLine> line = ParseQueueTestName(value);
      // The failure message spells out the accepted form and the depth and thread bounds.
      if (!line) return Fail("--test " + Quoted(value) + ": " + QueueTestForm(t));
      lines.push_back(*line);
    } else if (item->option == &kMix) {
      const std::optional<std::int32_t> percent = Whole(value);
      if (!percent || !engine::kQueueReadPercent.Holds(*percent)) {
        const std::string span = Span(engine::kQueueReadPercent);
        return Fail(t("--mix には混合テストの読みの割合 (" + span + " %) が必要です",
                      "--mix needs the mixed tests' share of reads, " + span + " (%)"));
      }
      mix = *percent;
    } else if (item->option == &kSize) {
      const std::optional<std::int32_t> size = Whole(value);
      if (!size || !engine::kQueueFileMiB.Holds(*size)) {
        const std::string span = Span(engine::kQueueFileMiB);
        return Fail(t("--size にはテストファイルの大きさ (MiB、" + span + ") が必要です",
                      "--size needs the test file's size in MiB, " + span));
      }
      queue.sizeMiB = *size;
    } else if (item->option == &kLoops) {
      const std::optional<std::int32_t> loops = Whole(value);
      if (!loops || !engine::kQueueLoops.Holds(*loops)) {
        const std::string span = Span(engine::kQueueLoops);
        return Fail(t("--loops には回数 (" + span + ") が必要です",
                      "--loops needs a number of loops, " + span));
      }
      queue.loops = *loops;
    } else if (item->option == &kSeconds) {
      const std::optional<double> seconds = Decimal(value);
      // Not "!(in range)": a NaN is in no range.
      if (!seconds || !engine::kQueueLoopSeconds.Holds(*seconds)) {
        const std::string span = Span(engine::kQueueLoopSeconds);
        return Fail(t("--seconds には 1 回の時間 (秒、" + span + ") が必要です",
                      "--seconds needs each loop's time in seconds, " + span));
      }
      queue.seconds = *seconds;
    } else if (item->option == nullptr && !placeGiven) {
      queue.place = PlaceOf(value);
      placeGiven = true;
    } else {
      return Fail(t("queue: PATH は 1 つだけです。" + Quoted(item->written) + " は 2 つ目です",
                    "queue: one PATH only; " + Quoted(item->written) + " is a second"));
    }
  }
  if (!reader.Error().empty()) return Fail("queue: " + reader.Error());
  if (!placeGiven) {
    return Fail(t("queue には PATH (測るドライブのフォルダーかドライブ文字) が必要です",
                  "queue needs PATH, a folder on the drive to measure (or the drive's letter)"));
  }
  // A --preset given with any --test fails; a --preset alone picks the preset's tests below.
  if (preset && !lines.empty()) {
    return Fail(t("queue: --preset と --test は一緒に使えません", "queue: --preset or --test, not both"));
  }
  // With no --test, the preset's tests become the lines, Standard when no --preset was given. Each
  // line starts with no mixed percent.
  if (lines.empty()) {
    for (const engine::QueueTest& test :
         engine::QueuePresetTests(preset.value_or(engine::QueuePreset::Standard))) {
      lines.push_back({test, std::nullopt});
    }
  }
  for (QueueLine& line : lines) {
    // --mix overrides each line's percent, including preset lines and any "-MIX" written in a
    // --test name.
    if (mix) line.mixedReadPercent = *mix;
    // Each line expands into its tests through TestsOfLine, in line order.
    for (const engine::QueueTest& test : TestsOfLine(line)) queue.tests.push_back(test);
  }
  parsed.command = queue;
  return parsed;
}

constexpr Option kPercent{"--percent", '\0', true};
constexpr Option kBlock{"--block", '\0', true};
constexpr Option kDepth{"--depth", '\0', true};
constexpr Option kRest{"--rest", '\0', true};
constexpr Option kNoRecovery{"--no-recovery", '\0', false};

Parsed ParseSustained(const std::vector<std::string_view>& args, std::size_t at, Texts t) {
  Parsed parsed;
  SustainedCommand sustained;
  bool placeGiven = false;
  ItemReader reader(args, at,
                    WithCommon({&kJson, &kNoHistory, &kYes, &kSize, &kPercent, &kSeconds, &kBlock,
                                &kDepth, &kRest, &kNoRecovery}),
                    t);
  while (const std::optional<Item> item = reader.Next()) {
    if (TakeCommon(*item, parsed.common)) continue;
    const std::string_view value = item->value;
    // Parsed for every item, whatever its kind; only the decimal options below use it, and nullopt
    // for the others is harmless.
    const std::optional<double> number = Decimal(value);
    if (item->option == &kJson) {
      sustained.json = true;
    } else if (item->option == &kNoHistory) {
      sustained.noHistory = true;
    } else if (item->option == &kYes) {
      sustained.yes = true;
    } else if (item->option == &kSize) {
      // Not "!(in range)": a NaN is in no range.
      if (!number || !(*number > 0 && *number <= 1 << 20)) {
        return Fail(t("--size には書く量 (GiB、0 より大きい数) が必要です",
                      "--size needs the amount to write in GiB, above 0"));
      }
      sustained.sizeGiB = *number;
    } else if (item->option == &kPercent) {
      if (!number || !(*number > 0 && *number <= 100)) {
        return Fail(t("--percent には空きの割合 (0 より大きく 100 以下) が必要です",
                      "--percent needs a share of the free space, above 0 and at most 100"));
      }
      sustained.percent = *number;
    } else if (item->option == &kSeconds) {
      // Up to 604800 seconds, i.e. 7 * 24 * 3600.
      if (!number || !(*number > 0 && *number <= 7 * 24 * 3600)) {
        return Fail(t("--seconds には書く時間 (秒、0 より大きい数) が必要です",
                      "--seconds needs the time to write in seconds, above 0"));
      }
      sustained.seconds = *number;
    } else if (item->option == &kBlock) {
      const std::optional<std::int32_t> kib = Whole(value);
      // Examples: 4 and 8 pass; 6 (not a multiple of 4), 0 and 65540 fail.
      if (!kib || *kib < 4 || *kib > 65536 || *kib % 4 != 0) {
        return Fail(t("--block には要求の大きさ (KiB、4 の倍数で 4-65536) が必要です",
                      "--block needs each request's size in KiB, a multiple of 4 from 4 to 65536"));
      }
      sustained.blockKiB = *kib;
    } else if (item->option == &kDepth) {
      const std::optional<std::int32_t> depth = Whole(value);
      if (!depth || !engine::kQueueDepth.Holds(*depth)) {
        return Fail(t("--depth には同時に出す要求の数 (" + Span(engine::kQueueDepth) + ") が必要です",
                      "--depth needs the requests kept in flight, " + Span(engine::kQueueDepth)));
      }
      sustained.depth = *depth;
    } else if (item->option == &kRest) {
      // Unlike the options above, 0 is allowed here: [0, 86400] seconds.
      if (!number || !(*number >= 0 && *number <= 24 * 3600)) {
        return Fail(t("--rest には休む時間 (秒、0 から 86400) が必要です",
                      "--rest needs the time to rest in seconds, 0 to 86400"));
      }
      sustained.restSeconds = *number;
    } else if (item->option == &kNoRecovery) {
      sustained.noRecovery = true;
    } else if (item->option == nullptr && !placeGiven) {
      sustained.place = PlaceOf(value);
      placeGiven = true;
    } else {
      return Fail(t("sustained: PATH は 1 つだけです。" + Quoted(item->written) + " は 2 つ目です",
                    "sustained: one PATH only; " + Quoted(item->written) + " is a second"));
    }
  }
  if (!reader.Error().empty()) return Fail("sustained: " + reader.Error());
  // Checked after the loop, so the two conflict whichever comes first.
  if (sustained.restSeconds && sustained.noRecovery) {
    return Fail(t("sustained: --rest と --no-recovery は一緒に使えません",
                  "sustained: --rest and --no-recovery do not go together"));
  }
  if (!placeGiven) {
    return Fail(t("sustained には PATH (書くドライブのフォルダーかドライブ文字) が必要です",
                  "sustained needs PATH, a folder on the drive to write (or the drive's letter)"));
  }
  parsed.command = sustained;
  return parsed;
}

constexpr Option kFormat{"--format", 'f', true};
constexpr Option kKind{"--kind", '\0', true};
constexpr Option kIncludeIdentity{"--include-identity"};
constexpr Option kAll{"--all", 'a'};
constexpr Option kNewest{"--newest", 'n', true};
constexpr Option kHost{"--host", '\0', true};

// The action word must be the first argument after "history". "history --json list" reads "--json"
// as the action and fails as an unknown action.
Parsed ParseHistory(const std::vector<std::string_view>& args, std::size_t at, Texts t) {
  Parsed parsed;
  HistoryCommand history;
  const std::string actions = "list, show ID, compare ID [ID], export, import FILE...";
  if (at >= args.size()) {
    return Fail(t("history には次のどれかが必要です: ", "history needs one of: ") + actions);
  }
  const std::string_view action = args[at++];
  std::vector<const Option*> options;
  // idsAtMost caps how many operands are taken as record IDs, and idsNeeded is the least accepted;
  // both stay 0 for actions that take no ID.
  std::size_t idsAtMost = 0;
  std::size_t idsNeeded = 0;
  using Action = HistoryCommand::Action;
  if (action == "list") {
    history.action = Action::List;
    // Each action accepts only the options listed for it, plus the common ones; any other option
    // is unknown to the reader.
    options = {&kJson, &kAll, &kNewest, &kHost};
  } else if (action == "show") {
    history.action = Action::Show;
    options = {&kJson};
    idsAtMost = idsNeeded = 1;
  } else if (action == "compare") {
    // One ID: compared with the previous run of the same drive and settings, or test.
    history.action = Action::Compare;
    options = {&kHost};
    idsAtMost = 2;
    idsNeeded = 1;
  } else if (action == "export") {
    history.action = Action::Export;
    options = {&kFormat, &kKind, &kIncludeIdentity};
  } else if (action == "import") {
    history.action = Action::Import;
    options = {&kHost};
  } else {
    return Fail(t("history: 不明な操作 " + Quoted(action) + "。次のどれかです: ",
                  "history: unknown action " + Quoted(action) + "; one of: ") +
                actions);
  }
  const std::string command = "history " + std::string(action);
  bool formatGiven = false;
  ItemReader reader(args, at, WithCommon(options), t);
  while (const std::optional<Item> item = reader.Next()) {
    if (TakeCommon(*item, parsed.common)) continue;
    const std::string_view value = item->value;
    if (item->option == &kJson) {
      history.json = true;
    } else if (item->option == &kAll) {
      history.all = true;
    } else if (item->option == &kNewest) {
      const std::optional<std::int32_t> newest = Whole(value);
      // 0 and negative counts fail, as do texts that are not whole numbers.
      if (!newest || *newest < 1) {
        return Fail(t("--newest には示す記録の数 (1 以上) が必要です",
                      "--newest needs how many records to show, 1 or more"));
      }
      history.newest = *newest;
    } else if (item->option == &kHost) {
      // Catches "--host=" and an empty next argument.
      if (value.empty()) return Fail(t("--host にはホスト名が必要です", "--host needs a host name"));
      history.host = std::string(value);
    } else if (item->option == &kIncludeIdentity) {
      history.includeIdentity = true;
    } else if (item->option == &kFormat) {
      if (value == "csv") {
        history.format = ExportFormat::Csv;
      } else if (value == "jsonl") {
        history.format = ExportFormat::JsonLines;
      } else if (value == "md") {
        history.format = ExportFormat::Markdown;
      } else {
        return Fail(t("--format: " + Quoted(value) + " は csv, jsonl, md のどれでもありません",
                      "--format: " + Quoted(value) + " is none of: csv, jsonl, md"));
      }
      formatGiven = true;
    } else if (item->option == &kKind) {
      if (value == "rows") {
        history.kinds = RecordKinds::Rows;
      } else if (value == "tests") {
        history.kinds = RecordKinds::Tests;
      } else {
        return Fail(t("--kind: " + Quoted(value) + " は rows か tests です",
                      "--kind: " + Quoted(value) + " is neither rows nor tests"));
      }
    } else if (item->option == nullptr && history.action == Action::Import) {
      history.files.emplace_back(value);
    } else if (item->option == nullptr && history.ids.size() < idsAtMost) {
      // IDs are lowered, so "AB12" and "ab12" name the same record.
      history.ids.push_back(Lower(value));
    } else {
      return Fail(t(command + ": 余分な引数 " + Quoted(item->written),
                    command + ": unexpected " + Quoted(item->written)));
    }
  }
  if (!reader.Error().empty()) return Fail(command + ": " + reader.Error());
  if (history.ids.size() < idsNeeded) {
    // The message depends on whether the action takes one ID or up to two.
    return Fail(idsAtMost == 1 ? t(command + " には記録の ID が必要です", command + " needs a record ID")
                               : t(command + " には記録の ID が 1 つか 2 つ必要です",
                                   command + " needs one or two record IDs"));
  }
  if (history.action == Action::Export && !formatGiven) {
    return Fail(t("history export には --format csv, jsonl, md のどれかが必要です",
                  "history export needs --format csv, jsonl or md"));
  }
  if (history.action == Action::Import && history.files.empty()) {
    return Fail(t("history import には読むファイルが必要です (JSON Lines)",
                  "history import needs the files to read (JSON Lines)"));
  }
  // --host with compare is allowed only when a single ID is given.
  if (history.action == Action::Compare && !history.host.empty() && history.ids.size() == 2) {
    return Fail(t("history compare: --host は ID が 1 つのときだけです",
                  "history compare: --host goes with one ID only"));
  }
  parsed.command = history;
  return parsed;
}

// A command that takes the common options and those given, and no operand.
template <typename CommandType>
Parsed ParseFlags(const std::vector<std::string_view>& args, std::size_t at,
                  std::string_view name, std::vector<std::pair<const Option*, bool CommandType::*>> flags,
                  Texts t) {
  Parsed parsed;
  CommandType command;
  std::vector<const Option*> options;
  for (const auto& [option, field] : flags) options.push_back(option);
  ItemReader reader(args, at, WithCommon(options), t);
  while (const std::optional<Item> item = reader.Next()) {
    if (TakeCommon(*item, parsed.common)) continue;
    const auto flag = std::find_if(flags.begin(), flags.end(),
                                   [&](const auto& entry) { return entry.first == item->option; });
    // Operands fail here, and so does any option with no entry in `flags`, such as the help option
    // from WithCommon.
    if (item->option == nullptr || flag == flags.end()) {
      return Fail(t(std::string(name) + ": 余分な引数 " + Quoted(item->written),
                    std::string(name) + ": unexpected " + Quoted(item->written)));
    }
    // Each given flag sets its member to true; repeating a flag changes nothing.
    command.*(flag->second) = true;
  }
  if (!reader.Error().empty()) return Fail(std::string(name) + ": " + reader.Error());
  parsed.command = command;
  return parsed;
}

constexpr Option kVersion{"--version", 'V'};
// Serves both IsCommand and the list in messages, in this order. ParseCommandLine sends each name
// other than run, queue, sustained, history, drives and help to the presets parser, so a new name
// here needs its own branch there.
constexpr std::string_view kCommands[] = {"run",     "queue",     "history", "drives",
                                          "presets", "sustained", "help"};

std::string CommandList() {
  std::string text;
  for (const std::string_view command : kCommands) {
    if (!text.empty()) text += ", ";
    text += command;
  }
  return text;
}

// Exact, case-sensitive match: "Run" is not a command.
bool IsCommand(std::string_view word) {
  return std::find(std::begin(kCommands), std::end(kCommands), word) != std::end(kCommands);
}

}  // namespace

// `error` must point to a string; it is written only when nullopt is returned. Fields are taken
// from the right, so a path may hold colons: "C:\\x:4:1:random" gives the path "C:\\x", the block
// "4", the count "1" and random. "c:4:1" gives the drive letter 'c'. Whether 4 and 1 are accepted
// depends on the run tables.
std::optional<RowRequest> ParseRow(std::string_view text, std::string* error, Language language) {
  const Texts t{language};
  const auto fail = [&](std::string why) -> std::optional<RowRequest> {
    *error = "--row " + Quoted(text) + ": " + why;
    return std::nullopt;
  };
  const std::string form = t("形は ", "the form is ") + "PATH:BLOCK_KB:COUNT[:random]";
  // The fields are counted from the end; the path is what is left, colons and all.
  std::string_view rest = text;
  const auto takeLast = [&rest]() -> std::optional<std::string_view> {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view field = rest.substr(colon + 1);
    rest = rest.substr(0, colon);
    return field;
  };
  const auto digits = [](std::string_view field) {
    return !field.empty() &&
           std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The fields before the last, from the end, as far as there are any: to tell which is wrong.
  const auto fieldBefore = [&text](std::size_t fromEnd) -> std::string_view {
    std::string_view left = text;
    for (std::size_t i = 0; i <= fromEnd; ++i) {
      const std::size_t colon = left.rfind(':');
      if (colon == std::string_view::npos) return {};
      if (i == fromEnd) return left.substr(colon + 1);
      left = left.substr(0, colon);
    }
    return {};
  };
  RowRequest row;
  std::optional<std::string_view> last = takeLast();
  if (last && *last == "random") {
    row.random = true;
    last = takeLast();
  } else if (last && !digits(*last)) {
    // PATH:BLOCK_KB:COUNT:x names its fourth field, PATH:BLOCK_KB:COUNT:random:x its fifth.
    if (digits(fieldBefore(1)) && digits(fieldBefore(2))) {
      return fail(t("COUNT の後に置けるのは :random だけです (" + Quoted(*last) + " ではありません)",
                    "only :random may follow COUNT, not " + Quoted(*last)));
    }
    // "x:4:1:random:foo" fails here, saying that nothing may follow ":random".
    if (fieldBefore(1) == "random" && digits(fieldBefore(2)) && digits(fieldBefore(3))) {
      return fail(t(":random の後には何も置けません (" + Quoted(*last) + ")",
                    "nothing may follow :random (" + Quoted(*last) + ")"));
    }
  }
  const std::optional<std::string_view> block = takeLast();
  // "4:1" (empty path) and "x" (no colon) both fail with the plain form message. So does
  // "x:random" once random has been taken off.
  if (!last || !block || rest.empty()) return fail(form);
  // The digits test refuses "-4" and "+4" before Whole, which also refuses digits beyond int32.
  const std::optional<std::int32_t> blockKb = digits(*block) ? Whole(*block) : std::nullopt;
  if (!blockKb || !OneOf(*blockKb, run::BlockSizesKb())) {
    return fail(t("BLOCK_KB " + Quoted(*block) + " は選べません。次のどれかです: ",
                  "BLOCK_KB " + Quoted(*block) + " is not allowed; one of ") +
                ChoiceList(run::BlockSizesKb()));
  }
  const std::optional<std::int32_t> count = digits(*last) ? Whole(*last) : std::nullopt;
  if (!count || !OneOf(*count, run::RepeatCounts())) {
    return fail(t("COUNT " + Quoted(*last) + " は選べません。次のどれかです: ",
                  "COUNT " + Quoted(*last) + " is not allowed; one of ") +
                ChoiceList(run::RepeatCounts()));
  }
  row.place = PlaceOf(rest);
  row.blockKb = *blockKb;
  row.count = *count;
  return row;
}

// Case is ignored and spaces count as hyphens, so "rnd4k q32t16" reads as "RND4K-Q32T16". Worked
// through, "RND4K-Q32T1-MIX70" gives Random order, 4 * 1024 = 4096 bytes, depth 32, 1 thread and
// 70 % reads.
std::optional<QueueLine> ParseQueueTestName(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The table's own name has a space where the command line's has a hyphen.
    if (c == ' ') c = '-';
  }
  std::string_view rest = upper;
  QueueLine line;
  engine::QueueTest& test = line.read;
  if (TakePrefix(rest, "SEQ")) {
    test.order = engine::OffsetOrder::Sequential;
  } else if (TakePrefix(rest, "RND")) {
    test.order = engine::OffsetOrder::Random;
  } else {
    return std::nullopt;
  }
  const std::optional<std::int32_t> size = TakeWhole(rest);
  // No suffix means bytes, as in "SEQ512-Q1T1"; K multiplies by 1024 and M by 1048576.
  std::int64_t scale = 1;
  if (TakePrefix(rest, "K")) {
    scale = std::int64_t{1} << 10;
  } else if (TakePrefix(rest, "M")) {
    scale = std::int64_t{1} << 20;
  }
  // The missing size is only checked here, after the suffix; by then the suffix try has no effect
  // on the result.
  if (!size || !TakePrefix(rest, "-Q")) return std::nullopt;
  const std::optional<std::int32_t> depth = TakeWhole(rest);
  if (!depth || !TakePrefix(rest, "T")) return std::nullopt;
  const std::optional<std::int32_t> threads = TakeWhole(rest);
  if (!threads) return std::nullopt;
  // The name as the table writes it, before any "-MIX".
  const std::string_view name = std::string_view(upper).substr(0, upper.size() - rest.size());
  if (TakePrefix(rest, "-MIX")) {
    // A bare "-MIX" takes kDefaultReadPercent; "-MIX" followed by anything but digits fails.
    const std::optional<std::int32_t> percent = rest.empty() ? std::optional<std::int32_t>(kDefaultReadPercent) : TakeWhole(rest);
    // 0 to 100 passes here; TakeWhole has already refused negatives.
    if (!percent || *percent > 100) return std::nullopt;
    line.mixedReadPercent = *percent;
  }
  if (!rest.empty()) return std::nullopt;
  // The product is taken in 64 bits, so even the largest int32 size times 1048576 cannot overflow
  // before the bound check, which comes before the narrowing to int32.
  const std::int64_t bytes = *size * scale;
  if (bytes > engine::kQueueBlockSize.most) return std::nullopt;
  test.mix = engine::QueueMix::Read;
  test.blockSize = static_cast<std::int32_t>(bytes);
  test.depth = *depth;
  test.threads = *threads;
  // Depth, threads and block size are checked against the engine's own rules.
  if (!engine::IsValidQueueTest(test)) return std::nullopt;
  // One name per test: "SEQ1024K" is SEQ1M, and is said so.
  std::string shown = engine::QueueTestName(test);
  std::replace(shown.begin(), shown.end(), ' ', '-');
  // Only the engine's canonical spelling is accepted, so each test has exactly one accepted name.
  if (shown != name) return std::nullopt;
  return line;
}

// One test per mix from engine::QueueLineMixes, each a copy of the line's read test with its mix
// changed. readPercent is taken from the line only for the Mixed test.
std::vector<engine::QueueTest> TestsOfLine(const QueueLine& line) {
  std::vector<engine::QueueTest> tests;
  for (const engine::QueueMix mix : engine::QueueLineMixes(line.mixedReadPercent.has_value())) {
    engine::QueueTest test = line.read;
    test.mix = mix;
    if (mix == engine::QueueMix::Mixed) test.readPercent = *line.mixedReadPercent;
    tests.push_back(test);
  }
  return tests;
}

Parsed ParseCommandLine(const std::vector<std::string_view>& args, Language language) {
  const Texts t{language};
  // Before the command: the common options, --version and --help.
  CommonOptions common;
  // Before the command word, only the common options, --help and --version are known.
  ItemReader reader(args, 0, {&kQuiet, &kWide, &kOutput, &kHelp, &kVersion}, t);
  std::optional<std::string_view> command;
  bool version = false;
  bool help = false;
  while (const std::optional<Item> item = reader.Next()) {
    // The first operand is the command word. Breaking here leaves the reader's position just past
    // it, and an operand after "--" counts as the command too.
    if (item->option == nullptr) {
      command = item->value;
      break;
    }
    if (TakeCommon(*item, common)) continue;
    version |= item->option == &kVersion;
    help |= item->option == &kHelp;
  }
  // The error is reported without a command prefix, since no command has been read yet.
  if (!reader.Error().empty()) return Fail(reader.Error());
  const std::size_t at = reader.At();
  if (version) {
    // --version is checked before --help, so "--version --help" still gives the version.
    if (command) return Fail(t("--version の後には何も置けません", "--version takes nothing more"));
    return {VersionCommand{}, common, {}};
  }
  if (help && !command) return {HelpCommand{}, common, {}};
  if (!command) return Fail(t("コマンドが必要です: ", "a command is needed: ") + CommandList());
  if (*command == "help") {
    // The arguments after "help"; unlike the scan below, this check also looks past any "--".
    std::vector<std::string_view> rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    // "help --help" is the help on help.
    if (std::find_if(rest.begin(), rest.end(), [](std::string_view arg) {
          return arg == "--help" || arg == "-h";
        }) != rest.end()) {
      return {HelpCommand{"help"}, common, {}};
    }
    if (rest.size() > 1) {
      return Fail(t("help がとるコマンドは 1 つまでです", "help takes one command at most"));
    }
    const std::string topic = rest.empty() ? std::string() : std::string(rest[0]);
    if (!topic.empty() && !IsCommand(topic)) {
      return Fail(t("help: " + Quoted(topic) + " というコマンドはありません",
                    "help: no command " + Quoted(topic)));
    }
    return {HelpCommand{topic}, common, {}};
  }
  // "--help run" gives the help on run, while "--help nosuch" gives the general help rather than
  // an error.
  if (help) return {HelpCommand{IsCommand(*command) ? std::string(*command) : ""}, common, {}};
  if (!IsCommand(*command)) {
    return Fail(t("不明なコマンド " + Quoted(*command) + "。次のどれかです: ",
                  "unknown command " + Quoted(*command) + "; one of: ") +
                CommandList());
  }
  // `COMMAND --help` (or -h, before any "--") is `help COMMAND`.
  for (std::size_t i = at; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      return {HelpCommand{std::string(*command)}, common, {}};
    }
  }
  Parsed parsed;
  if (*command == "run") {
    parsed = ParseRun(args, at, t);
  } else if (*command == "queue") {
    parsed = ParseQueue(args, at, t);
  } else if (*command == "sustained") {
    parsed = ParseSustained(args, at, t);
  } else if (*command == "history") {
    parsed = ParseHistory(args, at, t);
  } else if (*command == "drives") {
    parsed = ParseFlags<DrivesCommand>(args, at, "drives", {{&kJson, &DrivesCommand::json}}, t);
  } else {
    // IsCommand has passed and every other command has a branch above, so only "presets" reaches
    // here.
    parsed = ParseFlags<PresetsCommand>(args, at, "presets", {}, t);
  }
  // A failure is returned as it is, without the options given before the command.
  if (!parsed.command) return parsed;
  // The common options given before the command, then those after it.
  parsed.common.quiet |= common.quiet;
  parsed.common.wide |= common.wide;
  if (parsed.common.output.empty()) parsed.common.output = common.output;
  return parsed;
}

}  // namespace cli
