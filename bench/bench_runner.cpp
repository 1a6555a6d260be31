/*
 * Runs the two measured tools and the checks around them. WorkerRunner starts the disk worker in
 * this process and pumps its message loop until WndProc records a message. It then turns the
 * worker's rates and the process's CPU difference into RunFigures. fio runs as a child through
 * RunChild, which captures its standard output and takes its CPU from wait4; ReadFioReport then
 * reads that output. CheckDirectory vets the directory both tools write into, and
 * DescribeFileSystem names its file system.
 */
#include "bench/bench_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/bench_messages.h"
#include "drives/drive_table.h"
#include "system/file_io.h"
#include "system/unique_fd.h"

// The process environment, handed on unchanged to every child posix_spawnp starts, so the child's
// PATH and other variables match this process.
extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

// Bytes per MB as the reports define it: a fio bw_bytes of 104857600 becomes 100 MB/s.
constexpr double kMiB = 1048576.0;

// Generous: a slow USB stick at 8 KiB transfers may take minutes per phase.
constexpr std::chrono::hours kWorkerTimeout{2};

// Example: 2 s and 250000 us give 2.25 seconds.
double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

CpuTimes Difference(const CpuTimes& after, const CpuTimes& before) {
  return {after.user - before.user, after.system - before.system};
}

// What RunChild learns of one child; when the spawn fails, only spawnError is set and the rest
// stay zero or empty.
struct ChildRun {
  int spawnError = 0;  // errno of the start; 0 when the program ran
  int status = 0;      // wait status
  std::string output;  // standard output
  CpuTimes cpu;        // the child and every descendant it reaped
};

// Runs a program found on PATH with its standard output captured; standard error is shared.
ChildRun RunChild(std::vector<std::string> args) {
  ChildRun run;
  int fds[2];
  // O_CLOEXEC keeps both ends out of the child's exec; if the pipe cannot be made, only spawnError
  // is set.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.spawnError = errno;
    return run;
  }
  // Owned, so each return path closes both ends.
  sys::UniqueFd readEnd(fds[0]);
  sys::UniqueFd writeEnd(fds[1]);

  std::vector<char*> argv;
  // posix_spawnp takes mutable char*; args is held by value, so its strings can lend their buffers
  // and outlive the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy; both pipe ends themselves close at exec.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  pid_t pid = 0;
  // Searches PATH for argv[0]; ENOENT here means the program is not installed, which FioVersion
  // reports on its own.
  run.spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must close now; otherwise the pipe keeps a writer and the
  // read loop below never sees end of file.
  writeEnd.reset();
  if (run.spawnError != 0) return run;

  char chunk[65536];
  // Reads until the child closes its standard output, retrying reads cut short by a signal; any
  // other error ends the capture with what arrived so far.
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
    if (n > 0) {
      run.output.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  readEnd.reset();

  rusage usage{};
  // Reaps the child and takes its resource usage from wait4, which also counts the descendants it
  // reaped; only interrupted waits are retried.
  while (::wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.cpu = {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
  return run;
}

// Only exit status 0 counts; a signal or a nonzero exit is a failure.
bool ExitedCleanly(const ChildRun& run) {
  return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

// Example: a child ended by SIGKILL reads "signal 9".
std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace

// User and system CPU of this whole process so far, all threads included; a run is measured as the
// difference of two samples.
CpuTimes ProcessCpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}

// ---- The worker -------------------------------------------------------------------------------

std::optional<std::string> WorkerRunner::Run(const char* fileName, const JobSize& size,
                                             RunFigures& figures, const ReportHandler& onReport) {
  // Cleared first because PumpUntil stops on any recorded message; a message left from the last
  // run would end the wait at once.
  message_.reset();
  onReport_ = onReport;
  // Sampled before the worker exists, so its thread start and buffer count in the run's CPU.
  const CpuTimes before = ProcessCpu();
  auto worker = std::make_unique<engine::TRunDisk>(true, fileName, size.blockSize, size.count,
                                                   registration_.handle(), 1, 'c', false);
  // WndProc reaches the worker through this pointer while the loop runs.
  worker_ = worker.get();
  worker->Resume();
  // Pumps messages until WndProc has stored one, or until two hours pass.
  const bool reported = loop_.PumpUntil([&] { return message_.has_value(); }, kWorkerTimeout);
  const CpuTimes after = ProcessCpu();
  if (!reported) {
    // It is still running and must not be destroyed under its own feet; the process ends soon.
    (void)worker.release();
    return "the worker did not report within " + std::to_string(kWorkerTimeout.count()) +
           " hours";
  }
  // Its file is closed before it reports; wait for the last instructions of its thread so that
  // nothing of this run overlaps the next one.
  while (!worker->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Cleared so that a later message to WndProc no longer reaches the worker, which is destroyed on
  // return.
  worker_ = nullptr;
  // Any other message ending the wait means the worker stopped without its end report.
  if (*message_ != engine::WM_BENCHEND) return "the worker could not get its I/O buffer";
  // A zero or negative rate counts as a failed phase: a write rate of 0 fails the run even when
  // the read worked.
  if (result_.WriteRate <= 0 || result_.ReadRate <= 0) {
    return "the worker's transfers failed (write " + std::to_string(result_.WriteRate) +
           " MB/s, read " + std::to_string(result_.ReadRate) + " MB/s)";
  }
  figures.writeMBps = result_.WriteRate;
  figures.readMBps = result_.ReadRate;
  // Process CPU: every thread of this process counts, not the worker's alone.
  figures.cpu = Difference(after, before);
  return std::nullopt;
}

// Called for each pumped message. When a worker is current and its end message arrives, it copies
// the result and runs the report handler first, then records the message. The handler has
// therefore finished before Run's wait ends.
sys::LRESULT WorkerRunner::WndProc(sys::UINT message, sys::WPARAM,
                                        sys::LPARAM) {
  if (worker_ != nullptr && message == engine::WM_BENCHEND) {
    result_ = worker_->Result();
    if (onReport_) onReport_(*worker_);
  }
  // Any message, the end message or another, is recorded and ends Run's wait.
  message_ = message;
  return 0;
}

// ---- fio ------------------------------------------------------------------------------------

std::optional<std::string> FioVersion() {
  const ChildRun run = RunChild({"fio", "--version"});
  // A missing program gets its own install hint; other start failures print the errno text, and
  // unclean exits print the wait status.
  if (run.spawnError == ENOENT) {
    std::fprintf(stderr,
                 "fio was not found on PATH. Install it (Debian: apt-get install fio) and run "
                 "again.\n");
    return std::nullopt;
  }
  if (run.spawnError != 0 || !ExitedCleanly(run)) {
    std::fprintf(
        stderr, "fio --version did not run: %s\n",
        run.spawnError != 0 ? std::strerror(run.spawnError) : DescribeStatus(run.status).c_str());
    return std::nullopt;
  }
  std::string version = run.output;
  // Trailing line ends are cut so that the version prints inside a line.
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) {
    version.pop_back();
  }
  return version;
}

// Runs fio with the caller's arguments and leaves the parsing to the caller; output and
// wholeProcess are written only when fio started and exited with 0.
std::optional<std::string> RunFioCommand(std::vector<std::string> args, std::string& output,
                                         CpuTimes& wholeProcess) {
  ChildRun run = RunChild(std::move(args));
  if (run.spawnError != 0) {
    return "fio could not be started: " + std::string(std::strerror(run.spawnError));
  }
  if (!ExitedCleanly(run)) return "fio ended with " + DescribeStatus(run.status);
  output = std::move(run.output);
  wholeProcess = run.cpu;
  return std::nullopt;
}

// One fio run of both jobs. The report's bandwidths become MB/s, and the jobs' user and system
// seconds, summed over write and read, become the judged CPU. The child's wait4 usage is kept
// apart in wholeProcess.
std::optional<std::string> RunFio(const fs::path& file, const JobSize& size, RunFigures& figures) {
  const ChildRun run = RunChild(FioArguments(file, size));
  if (run.spawnError != 0) {
    return "fio could not be started: " + std::string(std::strerror(run.spawnError));
  }
  if (!ExitedCleanly(run)) return "fio ended with " + DescribeStatus(run.status);
  std::string error;
  const std::optional<FioReport> report = ReadFioReport(run.output, size, error);
  // An output that ReadFioReport cannot use returns the error text it set.
  if (!report) return error;
  figures.writeMBps = report->write.bwBytes / kMiB;
  figures.readMBps = report->read.bwBytes / kMiB;
  figures.cpu = {report->write.userSeconds + report->read.userSeconds,
                 report->write.systemSeconds + report->read.systemSeconds};
  figures.wholeProcess = run.cpu;
  return std::nullopt;
}

// ---- The directory --------------------------------------------------------------------------

bool CheckDirectory(const fs::path& directory, std::int64_t largestFile,
                    const std::vector<std::string>& hostNames) {
  constexpr const char* kProbeName = "bench-probe.tmp";
  // The caller's names plus the probe's; any of them already present stops the check before
  // anything is written.
  std::vector<std::string> names = hostNames;
  names.emplace_back(kProbeName);
  for (const std::string& name : names) {
    std::error_code error;
    // symlink_status also finds a dangling link; an error leaves the name treated as absent.
    if (fs::exists(fs::symlink_status(directory / name, error))) {
      std::fprintf(stderr,
                   "%s already exists. It may be left from an interrupted run; remove it and "
                   "run again.\n",
                   (directory / name).c_str());
      return false;
    }
  }
  struct statvfs space {};
  // When statvfs fails, the free-space check is skipped and the probe alone decides.
  if (::statvfs(directory.c_str(), &space) == 0) {
    // Blocks available to unprivileged users times the fragment size.
    const auto available =
        static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize);
    // Room for the largest file and some to spare, so that no run meets a full disk.
    if (available < static_cast<double>(largestFile) * 1.1) {
      // Example: a 4096 MiB work file needs more than 4505.6 MiB available, a tenth to spare.
      std::fprintf(stderr, "%s has %.0f MiB free; the largest work file needs %.0f MiB.\n",
                   directory.c_str(), available / kMiB, static_cast<double>(largestFile) / kMiB);
      return false;
    }
  }
  // A probe file of the worker's kind, created and removed again.
  const fs::path probePath = directory / kProbeName;
  // CREATE_NEW fails rather than reuse an existing file; FILE_FLAG_NO_BUFFERING asks for the same
  // unbuffered access the worker's file uses.
  sys::HANDLE probe = sys::CreateFileA(
      probePath.c_str(), sys::GENERIC_READ | sys::GENERIC_WRITE, 0, nullptr,
      sys::CREATE_NEW, sys::FILE_FLAG_NO_BUFFERING, nullptr);
  if (probe == sys::INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot create a file in %s (error %u).\n", directory.c_str(),
                 sys::GetLastError());
    return false;
  }
  // A probe that had to fall back from direct access fails the check; the handle is closed before
  // the file is removed.
  const bool direct = !sys::UsesCacheDropFallback(probe);
  sys::CloseHandle(probe);
  std::error_code ignored;
  fs::remove(probePath, ignored);
  if (!direct) {
    std::fprintf(stderr,
                 "the file system of %s refuses O_DIRECT; choose a directory on one that "
                 "supports it (ext4, xfs, btrfs, ...).\n",
                 directory.c_str());
    return false;
  }
  return true;
}

std::string DescribeFileSystem(const fs::path& directory) {
  // The path is matched to a drive letter in the host's drive table; a path with no letter, or a
  // letter with no entry, gives the fallback text.
  const drives::DriveTable host = drives::HostDriveTable();
  const std::optional<char> letter = host.DriveOfPath(directory.string());
  const drives::Drive* drive = letter ? host.Find(*letter) : nullptr;
  if (drive == nullptr) return "a file system not in the drive table";
  return drive->fsType + " on " + drive->source + ", mounted at " + drive->mountPoint;
}

}  // namespace bench
