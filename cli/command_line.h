// The command line of korvalo-cli, read into what each command is asked to do. Options take
// their value as "--name VALUE" or "--name=VALUE", short ones as "-r VALUE" or "-rVALUE", and
// short ones that take none may be combined ("-jq"); "--" ends the options. Every mistake is a
// usage error with one sentence, in the messages' language, that names what is wrong and what is
// allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/queue_presets.h"
#include "engine/queue_test.h"
#include "run/row_choices.h"
#include "wording/language.h"

namespace cli {

// Where a row or the deep-queue tests measure: a folder, or a drive by its letter as `drives`
// lists it ("c", its root folder).
struct Place {
  std::string folder;
  char drive = '\0';  // a letter a-z instead of the folder
  bool operator==(const Place&) const = default;
};

// One row of a run: "PATH:BLOCK_KB:COUNT[:random]", PATH a folder or a drive's letter.
struct RowRequest {
  Place place;
  std::int32_t blockKb = run::kDefaultBlockKb;  // one of run::BlockSizesKb()
  std::int32_t count = run::kDefaultCount;      // one of run::RepeatCounts()
  bool random = false;
  bool operator==(const RowRequest&) const = default;
};

struct RunCommand {
  bool json = false;
  bool noHistory = false;
  bool yes = false;              // start even where the work files would not fit
  // One to run::kRowCount; the current folder at the lists' first items when none given.
  std::vector<RowRequest> rows;
};

enum class ExportFormat { Csv, JsonLines, Markdown };
// Which records an export holds: a CSV file is one table, of one kind.
enum class RecordKinds { All, Rows, Tests };

struct HistoryCommand {
  enum class Action { List, Show, Compare, Export, Import } action = Action::List;
  std::vector<std::string> ids;  // Show: one; Compare: one or two; lower case
  ExportFormat format = ExportFormat::Csv;
  RecordKinds kinds = RecordKinds::All;  // Export: CSV's default is the rows
  bool includeIdentity = false;  // host name and serial numbers in an export
  bool json = false;             // list and show: the records' own lines
  // List: the newest records shown, unless all of them.
  bool all = false;
  std::int64_t newest = 20;
  // List: only this host's records; Compare with one ID: the same test or settings on this host;
  // Import: the host of records that name none.
  std::string host;
  std::vector<std::string> files;  // Import: the files read, in order
};

struct DrivesCommand {
  bool json = false;
};

// Deep-queue tests in one place's drive.
struct QueueCommand {
  bool json = false;
  bool noHistory = false;
  Place place;  // where the test file goes
  // Every test, in the order they run: each line of tests as a read, then a write, then mixed
  // where asked (--mix, or a test named "...-MIX70").
  std::vector<engine::QueueTest> tests;
  std::int32_t sizeMiB = engine::kQueueFileMiB.byDefault;
  int loops = engine::kQueueLoops.byDefault;
  double seconds = engine::kQueueLoopSeconds.byDefault;  // each loop's time
  bool operator==(const QueueCommand&) const = default;
};

// A sustained write in one place's drive: until a size, a share of the free space or a time,
// whichever comes first (none given: until steady below the starting rate after a fall, or 80 % of
// the free space); 5 % of the file system and 2 GiB always stay free.
struct SustainedCommand {
  bool json = false;
  bool yes = false;  // write without asking, however much
  bool noHistory = false;
  Place place;
  std::optional<double> sizeGiB;
  std::optional<double> percent;  // of the free space, above 0, at most 100
  std::optional<double> seconds;
  std::int32_t blockKiB = 1024;
  int depth = 8;
  // After a write that fell: a rest of this long (none: the default, 60 s), then a second write
  // till its first fall; noRecovery skips both.
  std::optional<double> restSeconds;
  bool noRecovery = false;
  bool operator==(const SustainedCommand&) const = default;
};

struct PresetsCommand {};
struct VersionCommand {};
struct HelpCommand {
  std::string topic;  // empty: the whole program
};

using Command = std::variant<RunCommand, QueueCommand, HistoryCommand, DrivesCommand,
                             PresetsCommand, VersionCommand, HelpCommand, SustainedCommand>;

// What every command takes.
struct CommonOptions {
  bool quiet = false;  // no progress line and no notes: results and errors only
  bool wide = false;   // tables as wide as they take, whatever the terminal's width
  std::string output;  // the results go into this file; empty: standard output
};

struct Parsed {
  std::optional<Command> command;
  CommonOptions common;
  std::string error;  // when there is no command: what was wrong, one sentence
};

// The reads' share of a mixed test when its name or --mix gives none.
inline constexpr int kDefaultReadPercent = engine::kQueueReadPercent.byDefault;

// The arguments after the program's name.
Parsed ParseCommandLine(const std::vector<std::string_view>& args,
                        wording::Language language = wording::Language::English);

// "PATH:BLOCK_KB:COUNT[:random]"; the path may hold colons itself (the last fields are counted
// from the end); a path of one letter names a drive.
std::optional<RowRequest> ParseRow(std::string_view text, std::string* error,
                                   wording::Language language = wording::Language::English);

// A line of deep-queue tests by its name: "SEQ1M-Q8T1", "RND4K Q32T16" (the table's own name),
// and "RND4K-Q32T1-MIX70" for one that also runs mixed, 70 % reads. The order, the block size, the
// depth and the threads; nullopt for anything else, or a test that cannot run.
struct QueueLine {
  engine::QueueTest read;              // the line's test as a read
  std::optional<int> mixedReadPercent;  // also mixed, with this share of reads
  bool operator==(const QueueLine&) const = default;
};
std::optional<QueueLine> ParseQueueTestName(std::string_view text);

// The tests of a line in the order they run: its read, its write, then its mixed test if asked.
std::vector<engine::QueueTest> TestsOfLine(const QueueLine& line);

}  // namespace cli
