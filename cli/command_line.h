// The command line of korvalo-cli, read into what each command is asked to do. Every mistake is a
// usage error with one sentence that names what is allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
  std::vector<std::string> ids;  // Show: one; Compare: two
  ExportFormat format = ExportFormat::Csv;
  bool includeIdentity = false;  // host name and serial numbers in an export
  bool json = false;             // list and show: the records' own lines
};

struct DrivesCommand {
  bool json = false;
};

struct VersionCommand {};
struct HelpCommand {
  std::string topic;  // empty: the whole program
};

using Command =
    std::variant<RunCommand, HistoryCommand, DrivesCommand, VersionCommand, HelpCommand>;

struct Parsed {
  std::optional<Command> command;
  std::string error;  // when there is no command: what was wrong, one sentence
};

// The block sizes (KB) and counts a row may take: the window's lists.
inline constexpr std::int32_t kBlockKbChoices[] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
inline constexpr std::int32_t kCountChoices[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384};
inline constexpr int kMaxRows = 4;

// The arguments after the program's name.
Parsed ParseCommandLine(const std::vector<std::string_view>& args);

// "PATH:BLOCK_KB:COUNT[:random]"; the path may hold colons itself (the last fields are counted
// from the end).
std::optional<RowRequest> ParseRow(std::string_view text, std::string* error);

// What `--help` and `help COMMAND` print; empty for a topic that is no command.
std::string HelpText(std::string_view topic);

}  // namespace cli
