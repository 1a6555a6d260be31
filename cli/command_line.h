// The command line of korvalo-cli, read into what each command is asked to do. Every mistake is a
// usage error with one sentence that names what is allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/queue_presets.h"
#include "engine/queue_test.h"

namespace cli {

// One row of a run: "PATH:BLOCK_KB:COUNT[:random]".
struct RowRequest {
  std::string folder;
  std::int32_t blockKb = 8;
  std::int32_t count = 128;
  bool random = false;
  bool operator==(const RowRequest&) const = default;
};

struct RunCommand {
  bool json = false;
  bool noHistory = false;
  bool yes = false;              // start even where the work files would not fit
  std::vector<RowRequest> rows;  // one to four; the current folder at 8 KB x 128 when none given
};

enum class ExportFormat { Csv, JsonLines, Markdown };

struct HistoryCommand {
  enum class Action { List, Show, Compare, Export } action = Action::List;
  std::vector<std::string> ids;  // Show: one; Compare: one (with its previous run) or two
  ExportFormat format = ExportFormat::Csv;
  bool includeIdentity = false;  // host name and serial numbers in an export
  bool json = false;             // list and show: the records' own lines
};

struct DrivesCommand {
  bool json = false;
};

// Deep-queue tests in one folder's drive: each test runs as a read and then as a write.
struct QueueCommand {
  bool json = false;
  bool noHistory = false;
  std::string folder;                    // where the test file goes
  std::vector<engine::QueueTest> tests;  // reads, in order; the preset's when none given
  std::int32_t sizeMiB = 1024;
  int loops = 5;
  double seconds = 5;  // each loop's time
  bool operator==(const QueueCommand&) const = default;
};

struct VersionCommand {};
struct HelpCommand {
  std::string topic;  // empty: the whole program
};

using Command = std::variant<RunCommand, QueueCommand, HistoryCommand, DrivesCommand,
                             VersionCommand, HelpCommand>;

struct Parsed {
  std::optional<Command> command;
  std::string error;  // when there is no command: what was wrong, one sentence
};

// The block sizes (KB) and counts a row may take: the window's lists.
inline constexpr std::int32_t kBlockKbChoices[] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
inline constexpr std::int32_t kCountChoices[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384};
inline constexpr int kMaxRows = 4;
// The deep-queue test file's size (MiB) and each loop's time (seconds) a command may ask for.
inline constexpr std::int32_t kMaxQueueSizeMiB = 1 << 20;
inline constexpr double kMinQueueSeconds = 0.1;
inline constexpr double kMaxQueueSeconds = 60;

// The arguments after the program's name.
Parsed ParseCommandLine(const std::vector<std::string_view>& args);

// "PATH:BLOCK_KB:COUNT[:random]"; the path may hold colons itself (the last fields are counted
// from the end).
std::optional<RowRequest> ParseRow(std::string_view text, std::string* error);

// "SEQ1M-Q8T1", "RND4K-Q32T16": a test as engine::QueueTestName names it, with '-' for its
// space; a read. nullopt for anything else, or a test that cannot run.
std::optional<engine::QueueTest> ParseQueueTestName(std::string_view text);

// What `--help` and `help COMMAND` print; empty for a topic that is no command.
std::string HelpText(std::string_view topic);

}  // namespace cli
