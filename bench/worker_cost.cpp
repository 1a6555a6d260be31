// korvalo_bench_worker_cost: what progress reporting and the stop check cost the worker, or what
// any other build of it costs against this one.
//
// The same worker source is built twice: into this program, as the window runs it, and into
// korvalo_bench_worker_cost_off, compiled with KORVALO_WORKER_PROGRESS=0, which leaves out every
// progress store and stop check of the worker's loops. (--against names another program to
// compare with instead: this bench from another build, such as one without the hardening
// flags.) This program is also the driver: for each directory and round it starts both programs
// in "--run" mode, one after the other, alternating which goes first over an even number of
// rounds, and each runs one worker (8 KiB blocks, all four phases) on drive c: pointing at the
// directory, with unbuffered transfers (a run that fell back from O_DIRECT fails). A run reports
// the wall time from starting the worker to its report and the process's CPU time over the same
// span; its work file is then removed and the file system synced, outside the measurement. The
// driver judges the per-round ratios (this / other) by their quartiles against the goal of 1.01.
//
// With --sampled it measures instead what the run's speed sampler costs the worker: both runs are
// this program's worker with progress, one of them looked at by a SpeedSampler ten times a second
// from a thread of its own, as a run does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/scratch.h"
#include "engine/RunDisk.h"
#include "engine/bench_messages.h"
#include "drives/drive_table.h"
#if KORVALO_BENCH_SAMPLER
#include "run/speed_sampler.h"
#endif
#include "system/simple_message_loop.h"
#include "system/window_messages.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::int32_t kBlockSize = 8192;
constexpr const char* kWorkFile = "c:\\bench001.tmp";
constexpr const char* kWorkHostName = "bench001.tmp";
// The goal: the worker as the window runs it at most 1 % slower than without progress and stop.
constexpr double kGoalRatio = 1.01;

// ---- One run, in a child process ------------------------------------------------------------

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Plays the window's part: the worker's last message arrives on this thread.
class Receiver final : public sys::MessageHandler {
 public:
  sys::LRESULT WndProc(sys::UINT message, sys::WPARAM, sys::LPARAM) override {
    message_ = message;
    return 0;
  }
  sys::HWND Handle() const { return registration_.handle(); }
  bool Wait() {
    return loop_.PumpUntil([this] { return message_.has_value(); }, std::chrono::hours(2));
  }
  std::optional<sys::UINT> Message() const { return message_; }

 private:
  sys::SimpleMessageLoop loop_;
  sys::WindowRegistration registration_{*this, loop_};
  std::optional<sys::UINT> message_;
};

int RunOnce(const fs::path& directory, std::int32_t count, bool sampled) {
  bench::PointDriveCAt(directory);

  Receiver receiver;
  auto worker = std::make_unique<engine::TRunDisk>(true, kWorkFile, kBlockSize, count,
                                                   receiver.Handle(), 1, 'c', true);
#if KORVALO_BENCH_SAMPLER
  std::optional<run::SpeedSampler> sampler;
  if (sampled) sampler.emplace();
#else
  // Built without the run floor (the worker without progress): never asked to sample.
  if (sampled) return kExitUsage;
#endif
  const double cpuBefore = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
#if KORVALO_BENCH_SAMPLER
  if (sampler) sampler->Start(1, worker->Progress(), kBlockSize);
#endif
  worker->Resume();
  const bool reported = receiver.Wait();
#if KORVALO_BENCH_SAMPLER
  if (sampler && reported) static_cast<void>(sampler->RowEnded(1));
#endif
  const auto end = std::chrono::steady_clock::now();
  const double cpuAfter = ProcessCpuSeconds();
  if (!reported) {
    static_cast<void>(worker.release());
    std::fprintf(stderr, "the worker did not report\n");
    return kExitRunFailed;
  }
  while (!worker->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Freeing the file's blocks is over before the next run starts.
  bench::RemoveWorkFile(directory / kWorkHostName, bench::DirectoryHandle(directory));
  if (receiver.Message() != engine::WM_BENCHEND) {
    std::fprintf(stderr, "the worker ended without a report\n");
    return kExitRunFailed;
  }
  // What is measured is unbuffered transfers: a run that had to write through the page cache
  // instead measures something else.
  if (!worker->Details().opened || worker->Details().cacheDropFallback) {
    std::fprintf(stderr, "the worker did not use O_DIRECT on %s\n", directory.c_str());
    return kExitRunFailed;
  }
  std::printf("%.9f %.9f\n", std::chrono::duration<double>(end - start).count(),
              cpuAfter - cpuBefore);
  return 0;
}

// ---- The driver -------------------------------------------------------------------------------

struct Figures {
  double wallSeconds = 0;
  double cpuSeconds = 0;
};

std::optional<Figures> Spawn(const std::string& program, const fs::path& directory,
                             std::int32_t count, const char* mode = "--run") {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string countText = std::to_string(count);
  std::string dir = directory.string();
  std::string programCopy = program;
  std::string run = mode;
  char* argv[] = {programCopy.data(), run.data(), dir.data(), const_cast<char*>(countText.c_str()),
                  nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
    return std::nullopt;
  }
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Figures figures;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf", &figures.wallSeconds, &figures.cpuSeconds) != 2) {
    std::fprintf(stderr, "%s failed on %s\n", program.c_str(), dir.c_str());
    return std::nullopt;
  }
  return figures;
}

void Usage() {
  std::fprintf(stderr,
               "usage: korvalo_bench_worker_cost [--sampled] [--rounds N] [--count N] "
               "[--against PROGRAM] [DIRECTORY...]\n"
               "  DIRECTORY  where the work file goes (default /dev/shm and /var/tmp); it must "
               "take O_DIRECT\n"
               "  --sampled  the worker looked at by the speed sampler against the worker alone\n"
               "  --rounds   rounds per directory, at least 4 (default 12; an odd number is "
               "raised by one)\n"
               "  --count    blocks of 8 KiB per phase (default 16384: 128 MiB, 65536 transfers)\n"
               "  --against  the program to compare with (default: korvalo_bench_worker_cost_off "
               "beside this one)\n");
}

// Whether the directory takes O_DIRECT: a probe file opened that way, then removed.
bool TakesDirectIo(const fs::path& directory) {
  const fs::path probe = directory / "bench-probe.tmp";
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_DIRECT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

int Drive(int argc, char** argv) {
  int rounds = 12;
  int count = 16384;
  std::string against;
  std::vector<fs::path> directories;
  bool sampled = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sampled") {
      sampled = true;
    } else if ((arg == "--rounds" || arg == "--count") && i + 1 < argc) {
      if (!bench::ParsePositive(argv[++i], arg == "--rounds" ? rounds : count)) {
        Usage();
        return kExitUsage;
      }
    } else if (arg == "--against" && i + 1 < argc) {
      against = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      directories.emplace_back(arg);
    } else {
      Usage();
      return kExitUsage;
    }
  }
  // Each program goes first in half the rounds.
  rounds += rounds % 2;
  if (rounds < 4) {
    Usage();
    return kExitUsage;
  }
  if (directories.empty()) directories = {"/dev/shm", "/var/tmp"};

  const std::string with = fs::read_symlink("/proc/self/exe").string();
  const std::string without = sampled ? with : against.empty() ? with + "_off" : against;
  const char* withMode = sampled ? "--run-sampled" : "--run";
  if (::access(without.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s is missing%s\n", without.c_str(),
                 against.empty() ? ": build the target korvalo_bench_worker_cost_off" : "");
    return kExitUsage;
  }

  if (sampled) {
    std::printf("Worker looked at by the speed sampler (this) against the worker alone (other)\n");
  } else if (against.empty()) {
    std::printf("Worker with progress and stop (this) against the same worker without them "
                "(other)\n");
  } else {
    std::printf("Worker of this build (this) against %s (other)\n", without.c_str());
  }
  std::printf("  8 KiB blocks x %d per phase, all four phases (%lld transfers a run), O_DIRECT\n",
              count, 4LL * count);
  std::printf("  %d rounds per directory after one warm-up pair, alternating which goes first\n",
              rounds);
  const bench::Goal goal = bench::Goal::AtMost(kGoalRatio);
  std::printf("  ratio = this / other, per round; goal: wall time ratio %s, judged on its "
              "quartiles\n\n",
              goal.Text("%.2f").c_str());

  bool allMet = true;
  for (const fs::path& directory : directories) {
    const std::optional<fs::path> dir = bench::ExistingDirectory(directory);
    if (!dir) return kExitUsage;
    // A folder of our own, so nothing of anyone else's is touched.
    const bench::ScratchFolder folder(*dir, "korvalo-worker-cost");
    const fs::path& scratch = folder.path();
    if (scratch.empty()) {
      std::fprintf(stderr, "cannot make a scratch folder in %s: %s\n", dir->c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
    if (!TakesDirectIo(scratch)) {
      std::fprintf(stderr, "%s refuses O_DIRECT: the worker would write through the page cache "
                   "there, which is not what this measures\n", dir->c_str());
      return kExitUsage;
    }
    bench::Series wall;
    bench::Series cpu;
    bench::Series withWall;
    bench::Series withoutWall;
    bool failed = false;
    for (int round = 0; round <= rounds && !failed; ++round) {
      std::optional<Figures> a;
      std::optional<Figures> b;
      if (round % 2 == 0) {
        a = Spawn(with, scratch, count, withMode);
        b = a ? Spawn(without, scratch, count) : std::nullopt;
      } else {
        b = Spawn(without, scratch, count);
        a = b ? Spawn(with, scratch, count, withMode) : std::nullopt;
      }
      if (!a || !b) {
        failed = true;
        break;
      }
      if (round == 0) continue;  // warm-up
      wall.values.push_back(a->wallSeconds / b->wallSeconds);
      cpu.values.push_back(a->cpuSeconds / b->cpuSeconds);
      withWall.values.push_back(a->wallSeconds);
      withoutWall.values.push_back(b->wallSeconds);
      std::printf("  %s round %2d: this %.3f s (cpu %.3f s), other %.3f s (cpu %.3f s), "
                  "ratio %.4f\n",
                  dir->c_str(), round, a->wallSeconds, a->cpuSeconds, b->wallSeconds,
                  b->cpuSeconds, a->wallSeconds / b->wallSeconds);
      std::fflush(stdout);
    }
    if (failed) return kExitRunFailed;
    const std::string verdict = goal.Verdict(wall);
    allMet = allMet && verdict == "ok";
    std::printf("%s: median run %.3f s this, %.3f s other\n", dir->c_str(), withWall.Median(),
                withoutWall.Median());
    std::printf("  wall time ratio  %s  spread %.1f %%  goal %s: %s\n",
                bench::MedianAndQuartiles(wall, "%.4f").c_str(), wall.SpreadPercent(),
                goal.Text("%.2f").c_str(), verdict.c_str());
    std::printf("  CPU time ratio   %s  spread %.1f %%\n\n",
                bench::MedianAndQuartiles(cpu, "%.4f").c_str(), cpu.SpreadPercent());
  }
  std::printf("\"within noise\": the goal lies between the quartiles of the rounds, which cannot\n"
              "tell whether it is met; more rounds on a quieter machine may.\n");
  return allMet ? 0 : kExitRunFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && (std::strcmp(argv[1], "--run") == 0 || std::strcmp(argv[1], "--run-sampled") == 0)) {
    return RunOnce(argv[2], static_cast<std::int32_t>(std::atoi(argv[3])),
                   std::strcmp(argv[1], "--run-sampled") == 0);
  }
  return Drive(argc, argv);
}
