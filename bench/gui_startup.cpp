// korvalo_bench_startup: how long Korvalo takes from exec to its main window on screen, beside
// a minimal Qt Widgets program showing an empty window (korvalo_bench_empty_window), against the
// goal of at most 20 ms more than that window.
//
// Each launch starts the program with KORVALO_REPORT_SHOWN_FD naming one end of a socket pair;
// the program writes a byte there once its first window has been exposed and painted. The time
// from just before fork to that byte is the launch's start-up time; the program is then ended
// with SIGTERM and its peak resident size read from wait4. Both programs run on the same X
// display (Xvfb where none is given) with the same private session bus. The first launch of
// each program is a warm-up that fills the page cache and is not counted; then each round
// launches both, alternating which goes first (an even number of rounds, so each goes first
// equally often), and the round's difference Korvalo - reference is judged, with its quartiles
// over the rounds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/desktop_session.h"
#include "system/unique_fd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kShownTimeoutMs = 30'000;
// The goal: Korvalo's window on screen at most this much later than the empty window.
constexpr double kGoalExtraMs = 20;

struct Options {
  fs::path program;
  fs::path reference;
  int rounds = 20;
  std::string platform = "xcb";
  bool verbose = false;
};

struct Launch {
  bool shown = false;
  double seconds = 0;
  long peakRssKiB = 0;
  std::string failure;
};

struct Program {
  std::string name;
  fs::path path;
  std::vector<Launch> launches;  // counted launches only
};

// The folder of this executable, for the default program paths.
fs::path OwnFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

void PrintUsage() {
  std::fprintf(stderr,
               "usage: korvalo_bench_startup [PROGRAM] [--rounds N] [--reference PATH] "
               "[--platform NAME] [--verbose]\n"
               "  PROGRAM         the korvalo executable (default: ../app/korvalo beside this "
               "program)\n"
               "  --rounds N      counted launches of each program, at least 2 (default 20; an "
               "odd number is raised by one)\n"
               "  --reference P   the reference program (default: korvalo_bench_empty_window "
               "beside this program)\n"
               "  --platform P    the Qt platform to measure on (default xcb: the display given, "
               "or Xvfb)\n"
               "  --verbose       let the programs' own output through\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  const fs::path folder = OwnFolder();
  options.program = folder / ".." / "app" / "korvalo";
  options.reference = folder / "korvalo_bench_empty_window";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      if (!bench::ParsePositive(argv[++i], options.rounds) || options.rounds < 2)
        return std::nullopt;
      options.rounds += options.rounds % 2;
    } else if (arg == "--platform" && i + 1 < argc) {
      options.platform = argv[++i];
    } else if (arg == "--reference" && i + 1 < argc) {
      options.reference = argv[++i];
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (!arg.empty() && arg[0] != '-') {
      options.program = arg;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// This process's environment with the given variables set (replaced where present).
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& variable) {
      return text.starts_with(variable.first + "=");
    });
    if (!replaced) result.emplace_back(text);
  }
  for (const auto& [name, value] : set) result.push_back(name + "=" + value);
  return result;
}

Launch LaunchOnce(const fs::path& program, const std::string& platform, bool verbose) {
  Launch launch;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    launch.failure = std::string("socketpair: ") + std::strerror(errno);
    return launch;
  }
  const platform::UniqueFd ours(pair[0]);
  const platform::UniqueFd theirs(pair[1]);

  const std::vector<std::string> environment = EnvironmentWith(
      {{"QT_QPA_PLATFORM", platform}, {"KORVALO_REPORT_SHOWN_FD", std::to_string(theirs.get())}});
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string path = program.string();
  char* const childArgv[] = {const_cast<char*>(path.c_str()), nullptr};

  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    launch.failure = std::string("fork: ") + std::strerror(errno);
    return launch;
  }
  if (pid == 0) {
    // The child: only async-signal-safe calls from here to exec.
    const int flags = ::fcntl(theirs.get(), F_GETFD);
    ::fcntl(theirs.get(), F_SETFD, flags & ~FD_CLOEXEC);
    if (!verbose) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execve(path.c_str(), childArgv, envp.data());
    ::_exit(127);
  }

  pollfd waiting{ours.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&waiting, 1, kShownTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  char byte = 0;
  if (ready > 0 && ::read(ours.get(), &byte, 1) == 1) {
    launch.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    launch.shown = true;
  } else {
    launch.failure = ready == 0 ? "no window within 30 s" : "ended before showing a window";
  }

  ::kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  launch.peakRssKiB = usage.ru_maxrss;
  if (!launch.shown) {
    if (WIFEXITED(status)) {
      launch.failure += ", exit status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM) {
      launch.failure += ", signal " + std::to_string(WTERMSIG(status));
    }
  }
  return launch;
}

// Runs the warm-up and the counted rounds of both programs on one platform; false when a launch
// failed (the reason is printed).
bool MeasurePlatform(const std::string& platform, std::vector<Program>& programs,
                     const Options& options) {
  std::printf("\n== platform %s: 1 warm-up + %d counted launches each ==\n", platform.c_str(),
              options.rounds);
  for (Program& program : programs) {
    program.launches.clear();
    const Launch warmUp = LaunchOnce(program.path, platform, options.verbose);
    if (!warmUp.shown) {
      std::printf("%s (%s): warm-up failed: %s\n", program.name.c_str(), program.path.c_str(),
                  warmUp.failure.c_str());
      return false;
    }
  }
  for (int round = 0; round < options.rounds; ++round) {
    // Alternate which program goes first; over an even number of rounds each goes first in half.
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Program& program = programs[(k + static_cast<std::size_t>(round)) % programs.size()];
      const Launch launch = LaunchOnce(program.path, platform, options.verbose);
      if (!launch.shown) {
        std::printf("%s: launch %d failed: %s\n", program.name.c_str(), round + 1,
                    launch.failure.c_str());
        return false;
      }
      program.launches.push_back(launch);
    }
  }

  std::printf("%-14s %36s %14s\n", "program", "start-up ms", "peak RSS MiB");
  for (const Program& program : programs) {
    bench::Series ms;
    bench::Series rss;
    for (const Launch& launch : program.launches) {
      ms.values.push_back(launch.seconds * 1000);
      rss.values.push_back(static_cast<double>(launch.peakRssKiB) / 1024.0);
    }
    std::printf("%-14s %36s %14.1f\n", program.name.c_str(),
                bench::MedianAndQuartiles(ms, "%.1f").c_str(), rss.Median());
  }
  // Both programs of a round ran back to back: a drift of the machine between rounds moves both.
  bench::Series extra;
  for (std::size_t i = 0; i < programs[0].launches.size(); ++i) {
    extra.values.push_back((programs[0].launches[i].seconds - programs[1].launches[i].seconds) *
                           1000);
  }
  const bench::Goal goal = bench::Goal::AtMost(kGoalExtraMs);
  std::printf("korvalo - reference, per round: %s ms; goal %s ms: %s\n",
              bench::MedianAndQuartiles(extra, "%+.1f").c_str(), goal.Text("%+.0f").c_str(),
              goal.Verdict(extra).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    PrintUsage();
    return 2;
  }
  for (const fs::path& path : {options->program, options->reference}) {
    if (::access(path.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "not an executable program: %s\n", path.c_str());
      return 2;
    }
  }
  std::vector<Program> programs = {{"korvalo", options->program, {}},
                                   {"reference", options->reference, {}}};
  // Both programs meet the same desktop: this display (or Xvfb) and a private session bus.
  const std::optional<bench::DesktopSession> session =
      bench::DesktopSession::Start(options->platform == "xcb");
  if (!session) return 2;
  std::printf("start-up, exec to first window painted; peak RSS is the median of the launches\n");
  std::printf("korvalo:   %s\nreference: %s\nin:        %s\n", options->program.c_str(),
              options->reference.c_str(), session->Description().c_str());
  return MeasurePlatform(options->platform, programs, *options) ? 0 : 1;
}
