#include "cli/program_main.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/version.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/drives_command.h"
#include "cli/errno_text.h"
#include "cli/exit_status.h"
#include "cli/help_text.h"
#include "cli/history_command.h"
#include "cli/messages_language.h"
#include "cli/output.h"
#include "cli/presets_command.h"
#include "cli/queue_command.h"
#include "cli/sustained_command.h"
#include "cli/run_command.h"
#include "cli/text_table.h"
#include "history/history_record.h"
#include "system/stop_signals.h"
#include "wording/display_path.h"

namespace cli {

int ProgramMain(int argc, char** argv) {
  // A reader of the results that goes away is an EPIPE on the next write, which the commands
  // answer as a stop, not the end of the process with its work files left.
  std::signal(SIGPIPE, SIG_IGN);
  TakeLocaleWidths();
  const wording::Language language = MessagesLanguage();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const Parsed parsed = ParseCommandLine(args, language);
  if (!parsed.command) {
    std::fprintf(stderr, "korvalo-cli: %s\n%s\n", parsed.error.c_str(),
                 wording::Pick(language, "korvalo-cli --help が使い方を示します。",
                               "Try 'korvalo-cli --help'.")
                     .c_str());
    return kUsage;
  }
  // The results' place: standard output, or the file asked for, made before anything is measured.
  std::unique_ptr<Output> file;
  Output standardOutput;
  if (!parsed.common.output.empty()) {
    int error = 0;
    file = Output::ToFile(parsed.common.output, &error);
    if (!file) {
      std::fprintf(stderr, "korvalo-cli: %s: %s\n",
                   wording::DisplayPath(parsed.common.output).c_str(),
                   ErrnoText(error, language).c_str());
      return kUsage;
    }
  }
  Output& out = file ? *file : standardOutput;
  Console console(out, language, parsed.common);
  const int status = std::visit(
      [&](const auto& command) -> int {
        using Kind = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Kind, RunCommand> || std::is_same_v<Kind, QueueCommand> ||
                      std::is_same_v<Kind, SustainedCommand>) {
          // Before any thread exists: the signals that end a program are taken by a thread of
          // their own, and the run stops on them. Other commands end on them at once.
          sys::StopSignals signals;
          const history::Provenance provenance = history::ThisProvenance();
          if constexpr (std::is_same_v<Kind, RunCommand>) {
            return RunMeasurement(command, provenance, signals, console);
          } else if constexpr (std::is_same_v<Kind, SustainedCommand>) {
            return RunSustainedMeasurement(command, provenance, signals, console);
          } else {
            return RunQueueMeasurement(command, provenance, signals, console);
          }
        } else if constexpr (std::is_same_v<Kind, HistoryCommand>) {
          return RunHistoryCommand(command, console);
        } else if constexpr (std::is_same_v<Kind, DrivesCommand>) {
          return RunDrivesCommand(command, console);
        } else if constexpr (std::is_same_v<Kind, PresetsCommand>) {
          return RunPresetsCommand(command, console);
        } else if constexpr (std::is_same_v<Kind, VersionCommand>) {
          console.Print("korvalo-cli " + std::string(korvalo::kFileVersion) + "\n");
          return kAllReported;
        } else {
          console.Print(HelpText(command.topic, language));
          return kAllReported;
        }
      },
      *parsed.command);
  // Results that could not be written (a full disk; a reader gone after the last result) are a
  // failure too; a file asked for is kept, even empty, where the command did its work.
  out.Finish(status == kAllReported);
  if (out.Error() != 0 && out.Error() != EPIPE) {
    console.Say(wording::Pick(language, "結果を書き出せませんでした: ", "the results could not be written: ") +
                ErrnoText(out.Error(), language));
    return status == kAllReported ? kRowFailed : status;
  }
  if (out.Error() == EPIPE && status == kAllReported) return kOutputGone;
  return status;
}

}  // namespace cli
