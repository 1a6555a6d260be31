#include "cli/program_main.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/version.h"
#include "cli/command_line.h"
#include "cli/drives_command.h"
#include "cli/exit_status.h"
#include "cli/history_command.h"
#include "cli/queue_command.h"
#include "cli/run_command.h"
#include "system/host_facts.h"
#include "system/stop_signals.h"

namespace cli {

int ProgramMain(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const cli::Parsed parsed = cli::ParseCommandLine(args);
  if (!parsed.command) {
    std::fprintf(stderr, "korvalo-cli: %s\nTry 'korvalo-cli --help'.\n", parsed.error.c_str());
    return cli::kUsage;
  }
  const int status = std::visit(
      [&](const auto& command) -> int {
        using Kind = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Kind, cli::RunCommand>) {
          // Before any thread exists: the signals that end a program are taken by a thread of
          // their own, and the run stops on them. Other commands end on them at once.
          platform::StopSignals signals;
          const history::Provenance provenance{std::string(korvalo::kFileVersion),
                                               platform::HostName(), platform::KernelRelease()};
          return cli::RunMeasurement(command, provenance, signals, ::isatty(STDERR_FILENO) == 1);
        } else if constexpr (std::is_same_v<Kind, cli::QueueCommand>) {
          platform::StopSignals signals;
          const history::Provenance provenance{std::string(korvalo::kFileVersion),
                                               platform::HostName(), platform::KernelRelease()};
          return cli::RunQueueMeasurement(command, provenance, signals,
                                          ::isatty(STDERR_FILENO) == 1);
        } else if constexpr (std::is_same_v<Kind, cli::HistoryCommand>) {
          return cli::RunHistoryCommand(command);
        } else if constexpr (std::is_same_v<Kind, cli::DrivesCommand>) {
          return cli::RunDrivesCommand(command);
        } else if constexpr (std::is_same_v<Kind, cli::VersionCommand>) {
          std::printf("korvalo-cli %s\n", std::string(korvalo::kFileVersion).c_str());
          return cli::kAllReported;
        } else {
          std::fputs(cli::HelpText(command.topic).c_str(), stdout);
          return cli::kAllReported;
        }
      },
      *parsed.command);
  // A stdout that could not take the results (a full disk, a closed pipe) is a failure too.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("korvalo-cli: the output could not be written\n", stderr);
    return status == cli::kAllReported ? cli::kRowFailed : status;
  }
  return status;
}

}  // namespace cli
