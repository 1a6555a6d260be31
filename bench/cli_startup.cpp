// korvalo_bench_cli_startup: how long korvalo-cli takes from exec to the first write of a one-row
// run (8 KB x 128), against the worker alone (korvalo_bench_worker_alone: the same worker on the
// same folder, started as soon as its program runs), against the goal of at most 10 ms more.
//
// The bench watches the scratch folder with inotify: the time from just before fork to the first
// IN_MODIFY of the work file is the launch's time to the first write. Each program is then left
// to finish its run. korvalo-cli runs as a user runs it: its history in a data folder of the
// bench's own, its drive table, folder checks, free-space check and drive identities included.
// The first launch of each is a warm-up, not counted; then each round launches both, one after
// the other, alternating which goes first, and the round's difference and ratio are judged by
// their medians and quartiles.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "system/unique_fd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWriteTimeoutMs = 30'000;
constexpr double kGoalExtraMs = 10;

struct Options {
  fs::path program;
  fs::path reference;
  fs::path folder = fs::temp_directory_path();
  int rounds = 30;
};

fs::path OwnFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  options.program = OwnFolder() / ".." / "cli" / "korvalo-cli";
  options.reference = OwnFolder() / "korvalo_bench_worker_alone";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      if (!bench::ParsePositive(argv[++i], options.rounds) || options.rounds < 2)
        return std::nullopt;
      options.rounds += options.rounds % 2;
    } else if (arg == "--folder" && i + 1 < argc) {
      options.folder = argv[++i];
    } else if (arg == "--reference" && i + 1 < argc) {
      options.reference = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      options.program = arg;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Milliseconds from just before fork to the work file's first write; none (and the reason on
// stderr) when there was none.
std::optional<double> TimeToFirstWrite(const std::vector<std::string>& args,
                                       const fs::path& scratch, const std::string& dataHome) {
  const sys::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (watch.get() < 0 || ::inotify_add_watch(watch.get(), scratch.c_str(), IN_MODIFY) < 0) {
    std::fprintf(stderr, "inotify: %s\n", std::strerror(errno));
    return std::nullopt;
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("XDG_DATA_HOME=")) environment.emplace_back(*entry);
  }
  environment.push_back("XDG_DATA_HOME=" + dataHome);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  std::optional<double> ms;
  pollfd waiting{watch.get(), POLLIN, 0};
  while (!ms) {
    const int ready = ::poll(&waiting, 1, kWriteTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = ::read(watch.get(), buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string_view(event->name) == "bench001.tmp" && !ms) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ms) std::fprintf(stderr, "%s: no write within 30 s\n", args[0].c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: ended with status %d\n", args[0].c_str(), status);
    return std::nullopt;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: korvalo_bench_cli_startup [PROGRAM] [--rounds N] [--folder DIR] "
                 "[--reference PATH]\n"
                 "  PROGRAM        korvalo-cli (default: ../cli/korvalo-cli beside this program)\n"
                 "  --rounds N     counted rounds, at least 2 (default 30; odd raised by one)\n"
                 "  --folder DIR   where the scratch folder goes (default: the temporary folder)\n"
                 "  --reference P  the worker alone (default: korvalo_bench_worker_alone beside "
                 "this program)\n");
    return 2;
  }
  std::error_code error;
  const fs::path scratch = options->folder / ("korvalo-cli-startup-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "work");
  const fs::path work = scratch / "work";
  const std::string data = (scratch / "data").string();
  const std::vector<std::string> cli = {options->program.string(), "run", "--row",
                                        work.string() + ":8:128"};
  const std::vector<std::string> worker = {options->reference.string(), work.string()};

  bench::Series cliMs, workerMs, extraMs, ratios;
  bool failed = false;
  for (int round = -1; round < options->rounds && !failed; ++round) {
    const bool cliFirst = round % 2 == 0;
    std::optional<double> a, b;
    if (cliFirst) {
      a = TimeToFirstWrite(cli, work, data);
      b = TimeToFirstWrite(worker, work, data);
    } else {
      b = TimeToFirstWrite(worker, work, data);
      a = TimeToFirstWrite(cli, work, data);
    }
    if (!a || !b) {
      failed = true;
      break;
    }
    if (round < 0) continue;  // the warm-up
    cliMs.values.push_back(*a);
    workerMs.values.push_back(*b);
    extraMs.values.push_back(*a - *b);
    ratios.values.push_back(*a / *b);
  }
  fs::remove_all(scratch, error);
  if (failed) return 1;
  const bench::Goal goal = bench::Goal::AtMost(kGoalExtraMs);
  std::printf("exec to first write, %d rounds, %s:\n", options->rounds, work.parent_path().c_str());
  std::printf("  korvalo-cli          %s ms\n", bench::MedianAndQuartiles(cliMs, "%.2f").c_str());
  std::printf("  worker alone         %s ms\n",
              bench::MedianAndQuartiles(workerMs, "%.2f").c_str());
  std::printf("  ratio per round      %s\n", bench::MedianAndQuartiles(ratios, "%.3f").c_str());
  std::printf("  extra per round      %s ms, goal %s ms: %s\n",
              bench::MedianAndQuartiles(extraMs, "%+.2f").c_str(), goal.Text("%+.0f").c_str(),
              goal.Verdict(extraMs).c_str());
  return 0;
}
