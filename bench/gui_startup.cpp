// korvalo_bench_startup: how long Korvalo takes from exec to its main window on screen, beside
// a minimal Qt Widgets program showing an empty window (korvalo_bench_empty_window).
//
// Each launch starts the program with KORVALO_REPORT_SHOWN_FD naming one end of a socket pair;
// the program writes a byte there once its first window has been exposed and painted. The time
// from just before fork to that byte is the launch's start-up time; the program is then ended
// with SIGTERM and its peak resident size read from wait4. The first launch of each program is
// a warm-up that fills the page cache and is not counted; the counted launches alternate between
// the two programs, so a drift of the machine does not favour either.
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

#include "system/unique_fd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kShownTimeoutMs = 30'000;
constexpr double kTargetSeconds = 0.5;

struct Options {
  fs::path program;
  fs::path reference;
  int launches = 15;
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
               "usage: korvalo_bench_startup [PROGRAM] [--launches N] [--reference PATH] "
               "[--verbose]\n"
               "  PROGRAM         the korvalo executable (default: ../app/korvalo beside this "
               "program)\n"
               "  --launches N    counted launches of each program, at least 1 (default 15)\n"
               "  --reference P   the reference program (default: korvalo_bench_empty_window "
               "beside this program)\n"
               "  --verbose       let the programs' own output through\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  const fs::path folder = OwnFolder();
  options.program = folder / ".." / "app" / "korvalo";
  options.reference = folder / "korvalo_bench_empty_window";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--launches" && i + 1 < argc) {
      options.launches = std::atoi(argv[++i]);
      if (options.launches < 1) return std::nullopt;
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the warm-up and the counted launches of both programs on one platform; false when a
// launch failed (the reason is printed).
bool MeasurePlatform(const std::string& platform, std::vector<Program>& programs,
                     const Options& options) {
  std::printf("\n== platform %s: 1 warm-up + %d counted launches each ==\n", platform.c_str(),
              options.launches);
  for (Program& program : programs) {
    program.launches.clear();
    const Launch warmUp = LaunchOnce(program.path, platform, options.verbose);
    if (!warmUp.shown) {
      std::printf("%s (%s): warm-up failed: %s\n", program.name.c_str(), program.path.c_str(),
                  warmUp.failure.c_str());
      return false;
    }
  }
  for (int round = 0; round < options.launches; ++round) {
    // Alternate which program goes first.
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

  std::printf("%-14s %9s %9s %9s %14s\n", "program", "median ms", "min ms", "max ms",
              "peak RSS MiB");
  std::vector<double> medians;
  for (const Program& program : programs) {
    std::vector<double> seconds;
    std::vector<double> rss;
    for (const Launch& launch : program.launches) {
      seconds.push_back(launch.seconds);
      rss.push_back(static_cast<double>(launch.peakRssKiB) / 1024.0);
    }
    const double median = Median(seconds);
    medians.push_back(median);
    std::printf("%-14s %9.1f %9.1f %9.1f %14.1f\n", program.name.c_str(), median * 1000,
                *std::min_element(seconds.begin(), seconds.end()) * 1000,
                *std::max_element(seconds.begin(), seconds.end()) * 1000, Median(rss));
  }
  std::printf("korvalo - reference: %+.1f ms; korvalo median against the %.0f ms target: %s\n",
              (medians[0] - medians[1]) * 1000, kTargetSeconds * 1000,
              medians[0] < kTargetSeconds ? "ok" : "high");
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
                                   {"empty window", options->reference, {}}};
  std::printf("start-up, exec to first window painted; peak RSS is the median of the launches\n");
  std::printf("korvalo:   %s\nreference: %s\n", options->program.c_str(),
              options->reference.c_str());

  std::vector<std::string> platforms = {"offscreen"};
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') platforms.push_back("xcb");
  for (const std::string& platform : platforms) {
    if (!MeasurePlatform(platform, programs, *options)) return 1;
  }
  return 0;
}
