// korvalo_bench_fio: the benchmark worker measured against fio on one directory.
//
// Both tools run the same job, alternately, for several rounds: one thread, one synchronous
// positioned transfer per block with O_DIRECT, a new file of count x block bytes written
// sequentially and then read back sequentially, on the same file system. The worker is the real
// engine::TRunDisk on drive c:, whose root is the chosen directory; a receiver on this thread
// plays the main window's part. fio runs two jobs, seqwrite and then (stonewall) seqread, with
// create_on_open so that, like the worker, it writes into a new, growing file instead of one it
// laid out beforehand.
//
// Throughput: the worker's own record (WriteRate, ReadRate) against fio's bw_bytes / 2^20.
// CPU: this process's CPU time (CLOCK_PROCESS_CPUTIME_ID) from creating the worker to its report,
// against the user + system time of the fio process and every job process it reaped (wait4).
// Both are divided by the bytes moved (written + read). fio's own per-job figure, usr_cpu +
// sys_cpu of the job runtime, is printed beside it: it leaves out fio's start-up and report.
//
// Work files are removed and the file system synced after every run, outside every measurement,
// so no run pays for freeing the previous one's blocks.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/RunDisk.h"
#include "engine/bench_messages.h"
#include "engine/bench_result.h"
#include "platform/drive_table.h"
#include "platform/file_io.h"
#include "platform/simple_message_loop.h"
#include "platform/window_messages.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;

constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;
constexpr double kRatioLow = 0.97;
constexpr double kRatioHigh = 1.03;

// The worker's file on drive c: (the chosen directory), and fio's beside it.
constexpr const char* kWorkerFile = "c:\\bench001.tmp";
constexpr const char* kWorkerHostName = "bench001.tmp";
constexpr const char* kFioHostName = "bench-fio.tmp";

// Generous: a slow USB stick at 8 KiB transfers may take minutes per phase.
constexpr std::chrono::hours kWorkerTimeout{2};

// ---------------------------------------------------------------------------------------------
// Options

struct JobSize {
  std::int32_t blockSize;
  std::int32_t count;

  std::int64_t FileBytes() const { return std::int64_t{blockSize} * count; }
  std::string Label() const {
    const std::string block = blockSize % (1024 * 1024) == 0
                                  ? std::to_string(blockSize / (1024 * 1024)) + " MiB"
                                  : std::to_string(blockSize / 1024) + " KiB";
    return block + " x " + std::to_string(count);
  }
};

struct Options {
  fs::path directory;
  int rounds = 3;
  bool quick = false;

  // Large transfers, where the device's bandwidth rules, and the smallest block the program
  // offers, where the cost per call does. --quick keeps the blocks and cuts the files to an
  // eighth, for a check that both tools run.
  std::vector<JobSize> Sizes() const {
    const std::int32_t divisor = quick ? 8 : 1;
    return {{1024 * 1024, 1024 / divisor}, {8 * 1024, 16384 / divisor}};
  }
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: korvalo_bench_fio DIRECTORY [--rounds N] [--quick]\n"
               "  Runs the benchmark worker and fio alternately on DIRECTORY and prints both\n"
               "  tools' MB/s and CPU per GiB side by side.\n"
               "  --rounds N  rounds per size, N >= 1 (default 3); the tables show medians\n"
               "  --quick     files an eighth of the normal size (1 MiB x 128, 8 KiB x 2048)\n");
}

// Parses the command line; prints why and returns nullopt when it is not usable.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  bool haveDirectory = false;
  auto parseRounds = [&](std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) return false;
    options.rounds = value;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      std::exit(0);
    } else if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--rounds" || arg.starts_with("--rounds=")) {
      std::string_view value;
      if (arg == "--rounds") {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "--rounds needs a number\n");
          return std::nullopt;
        }
        value = argv[++i];
      } else {
        value = arg.substr(std::string_view("--rounds=").size());
      }
      if (!parseRounds(value)) {
        std::fprintf(stderr, "--rounds: '%.*s' is not a whole number of at least 1\n",
                     static_cast<int>(value.size()), value.data());
        return std::nullopt;
      }
    } else if (arg.starts_with("-") && arg != "-") {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return std::nullopt;
    } else if (haveDirectory) {
      std::fprintf(stderr, "only one directory, please (got a second: %s)\n", argv[i]);
      return std::nullopt;
    } else {
      options.directory = arg;
      haveDirectory = true;
    }
  }
  if (!haveDirectory) {
    std::fprintf(stderr, "no directory given\n");
    return std::nullopt;
  }
  return options;
}

// ---------------------------------------------------------------------------------------------
// A small JSON reader, enough for fio's report

struct Json {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* Member(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
  std::optional<double> NumberAt(std::string_view key) const {
    const Json* value = Member(key);
    if (value == nullptr || value->kind != Kind::Number) return std::nullopt;
    return value->number;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Reads one value from the start of the text; what follows it is left alone.
  std::optional<Json> ReadValue() {
    Json value;
    if (!Value(value, 0)) return std::nullopt;
    return value;
  }

 private:
  // Deeper nesting than any report of fio's is taken as damage, not read on until the stack ends.
  static constexpr int kMaxDepth = 64;

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool Value(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case '{':
        return Object(out, depth);
      case '[':
        return Array(out, depth);
      case '"':
        out.kind = Json::Kind::String;
        return String(out.text);
      case 't':
        out.kind = Json::Kind::Boolean;
        out.boolean = true;
        return Word("true");
      case 'f':
        out.kind = Json::Kind::Boolean;
        return Word("false");
      case 'n':
        out.kind = Json::Kind::Null;
        return Word("null");
      default:
        out.kind = Json::Kind::Number;
        return Number(out.number);
    }
  }

  bool Object(Json& out, int depth) {
    out.kind = Json::Kind::Object;
    ++pos_;  // '{'
    if (Take('}')) return true;
    do {
      SkipSpace();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"' || !String(key) || !Take(':')) return false;
      Json value;
      if (!Value(value, depth + 1)) return false;
      out.members.emplace_back(std::move(key), std::move(value));
    } while (Take(','));
    return Take('}');
  }

  bool Array(Json& out, int depth) {
    out.kind = Json::Kind::Array;
    ++pos_;  // '['
    if (Take(']')) return true;
    do {
      Json value;
      if (!Value(value, depth + 1)) return false;
      out.items.push_back(std::move(value));
    } while (Take(','));
    return Take(']');
  }

  bool Hex4(std::uint32_t& out) {
    if (pos_ + 4 > text_.size()) return false;
    const auto [end, error] =
        std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, out, 16);
    if (error != std::errc() || end != text_.data() + pos_ + 4) return false;
    pos_ += 4;
    return true;
  }

  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool String(std::string& out) {
    ++pos_;  // '"'
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escaped = text_[pos_++];
      switch (escaped) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!Hex4(code)) return false;
          std::uint32_t low = 0;
          if (code >= 0xD800 && code < 0xDC00 && Word("\\u") && Hex4(low) && low >= 0xDC00 &&
              low < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Number(double& out) {
    const std::size_t start = pos_;
    constexpr std::string_view kNumberChars = "+-.eE0123456789";
    while (pos_ < text_.size() && kNumberChars.find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    if (pos_ == start) return false;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, out);
    return error == std::errc() && end == text_.data() + pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Running the worker

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct RunFigures {
  double writeMBps = 0;
  double readMBps = 0;
  double cpuSeconds = 0;     // whole run, see the comment at the top
  double jobCpuSeconds = 0;  // fio only: its own per-job figure
};

// Plays the main window's part for one worker: the report arrives on this thread and the record
// is read while the worker waits in its send, as the window reads it.
class WorkerReceiver final : public platform::MessageHandler {
 public:
  // Runs one worker to its report. An error text when it aborted or did not report in time.
  std::optional<std::string> Run(const JobSize& size, RunFigures& figures) {
    message_.reset();
    const double cpuBefore = ProcessCpuSeconds();
    auto worker = std::make_unique<engine::TRunDisk>(true, kWorkerFile, size.blockSize, size.count,
                                                     registration_.handle(), 1, 'c', false);
    worker_ = worker.get();
    worker->Resume();
    const bool reported = loop_.PumpUntil([&] { return message_.has_value(); }, kWorkerTimeout);
    const double cpuAfter = ProcessCpuSeconds();
    if (!reported) {
      // It is still running and must not be destroyed under its own feet; the process ends soon.
      (void)worker.release();
      return "the worker did not report within " + std::to_string(kWorkerTimeout.count()) +
             " hours";
    }
    // Its file is closed before it reports; wait for the last instructions of its thread so
    // that nothing of this run overlaps the next one.
    while (!worker->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker_ = nullptr;
    if (*message_ != engine::WM_BENCHEND) return "the worker could not get its I/O buffer";
    if (result_.WriteRate <= 0 || result_.ReadRate <= 0) {
      return "the worker's transfers failed (write " + std::to_string(result_.WriteRate) +
             " MB/s, read " + std::to_string(result_.ReadRate) + " MB/s)";
    }
    figures.writeMBps = result_.WriteRate;
    figures.readMBps = result_.ReadRate;
    figures.cpuSeconds = cpuAfter - cpuBefore;
    return std::nullopt;
  }

  platform::LRESULT WndProc(platform::UINT message, platform::WPARAM, platform::LPARAM) override {
    if (worker_ != nullptr && message == engine::WM_BENCHEND) result_ = worker_->Result();
    message_ = message;
    return 0;
  }

 private:
  platform::SimpleMessageLoop loop_;
  platform::WindowRegistration registration_{*this, loop_};
  const engine::TRunDisk* worker_ = nullptr;
  std::optional<platform::UINT> message_;
  engine::TBenchResult result_{};
};

// ---------------------------------------------------------------------------------------------
// Running fio

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct ChildRun {
  int spawnError = 0;     // errno of the start; 0 when the program ran
  int status = 0;         // wait status
  std::string output;     // standard output
  double cpuSeconds = 0;  // user + system time of the child and every descendant it reaped
};

// Runs a program found on PATH with its standard output captured; standard error is shared.
ChildRun RunChild(std::vector<std::string> args) {
  ChildRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.spawnError = errno;
    return run;
  }
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy; both pipe ends themselves close at exec.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  pid_t pid = 0;
  run.spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (run.spawnError != 0) return run;

  char chunk[65536];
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
  while (::wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {
  }
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

bool ExitedCleanly(const ChildRun& run) {
  return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// fio separates several file names with ':'; a colon in the path must be escaped.
std::string FioFileName(const fs::path& path) {
  std::string out;
  for (const char c : path.string()) {
    if (c == ':') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> FioArguments(const fs::path& file, const JobSize& size) {
  return {"fio", "--output-format=json", "--ioengine=psync", "--direct=1", "--numjobs=1",
          "--bs=" + std::to_string(size.blockSize), "--size=" + std::to_string(size.FileBytes()),
          "--filename=" + FioFileName(file),
          // A new file that grows with every write, as the worker's does: no layout, no
          // preallocation.
          "--create_on_open=1", "--fallocate=none",
          // Data made once, before timing, as the worker's is: by default fio alters its buffer
          // before every write, which costs time inside its measurement.
          "--scramble_buffers=0", "--name=seqwrite", "--rw=write",
          "--name=seqread", "--rw=read", "--stonewall"};
}

// The report is the first line that opens an object; fio may write a job summary before it.
std::optional<Json> ReadFioReport(std::string_view output) {
  std::size_t start = 0;
  while (start < output.size() && output[start] != '{') {
    const std::size_t next = output.find('\n', start);
    if (next == std::string_view::npos) return std::nullopt;
    start = next + 1;
  }
  return JsonReader(output.substr(start)).ReadValue();
}

struct FioJob {
  double bwBytes = 0;
  double ioBytes = 0;
  double cpuSeconds = 0;
};

std::optional<FioJob> FindFioJob(const Json& report, std::string_view name,
                                 std::string_view direction, std::string& error) {
  const Json* jobs = report.Member("jobs");
  if (jobs == nullptr || jobs->kind != Json::Kind::Array) {
    error = "fio's report has no job list";
    return std::nullopt;
  }
  for (const Json& job : jobs->items) {
    const Json* jobName = job.Member("jobname");
    if (jobName == nullptr || jobName->text != name) continue;
    if (job.NumberAt("error").value_or(0) != 0) {
      error = "fio's job " + std::string(name) + " failed with error " +
              std::to_string(static_cast<int>(*job.NumberAt("error")));
      return std::nullopt;
    }
    const Json* section = job.Member(direction);
    const auto bw = section ? section->NumberAt("bw_bytes") : std::nullopt;
    const auto io = section ? section->NumberAt("io_bytes") : std::nullopt;
    const auto usr = job.NumberAt("usr_cpu");
    const auto sys = job.NumberAt("sys_cpu");
    const auto runtimeMs = job.NumberAt("job_runtime");
    if (!bw || !io || !usr || !sys || !runtimeMs) {
      error = "fio's job " + std::string(name) + " lacks bw_bytes, io_bytes or its CPU figures";
      return std::nullopt;
    }
    // usr_cpu and sys_cpu are percentages of the job's runtime.
    return FioJob{*bw, *io, (*usr + *sys) / 100.0 * (*runtimeMs / 1000.0)};
  }
  error = "fio's report has no job " + std::string(name);
  return std::nullopt;
}

// Runs fio's two jobs once. An error text when fio failed or its report is not usable.
std::optional<std::string> RunFio(const fs::path& file, const JobSize& size, RunFigures& figures) {
  const ChildRun run = RunChild(FioArguments(file, size));
  if (run.spawnError != 0)
    return "fio could not be started: " + std::string(std::strerror(run.spawnError));
  if (!ExitedCleanly(run)) return "fio ended with " + DescribeStatus(run.status);
  const std::optional<Json> report = ReadFioReport(run.output);
  if (!report) return "fio's JSON report could not be read";
  std::string error;
  const auto write = FindFioJob(*report, "seqwrite", "write", error);
  if (!write) return error;
  const auto read = FindFioJob(*report, "seqread", "read", error);
  if (!read) return error;
  if (write->ioBytes != static_cast<double>(size.FileBytes()) ||
      read->ioBytes != static_cast<double>(size.FileBytes())) {
    return "fio wrote " + std::to_string(static_cast<std::int64_t>(write->ioBytes)) + " and read " +
           std::to_string(static_cast<std::int64_t>(read->ioBytes)) + " bytes instead of " +
           std::to_string(size.FileBytes()) + " each";
  }
  figures.writeMBps = write->bwBytes / kMiB;
  figures.readMBps = read->bwBytes / kMiB;
  figures.cpuSeconds = run.cpuSeconds;
  figures.jobCpuSeconds = write->cpuSeconds + read->cpuSeconds;
  return std::nullopt;
}

// "fio-3.33", or nullopt with the reason printed when fio cannot be run at all.
std::optional<std::string> FioVersion() {
  const ChildRun run = RunChild({"fio", "--version"});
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
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) {
    version.pop_back();
  }
  return version;
}

// ---------------------------------------------------------------------------------------------
// The directory

// Removes a work file and syncs the file system, so that freeing its blocks (and any discard
// the mount issues for them) is over before the next run starts.
void RemoveWorkFile(const fs::path& file, int directoryFd) {
  std::error_code ignored;
  fs::remove(file, ignored);
  (void)::syncfs(directoryFd);
}

std::string DescribeFileSystem(const fs::path& directory) {
  const platform::DriveTable host = platform::HostDriveTable();
  const std::optional<char> letter = host.DriveOfPath(directory.string());
  const platform::Drive* drive = letter ? host.Find(*letter) : nullptr;
  if (drive == nullptr) return "a file system not in the drive table";
  return drive->fsType + " on " + drive->source + ", mounted at " + drive->mountPoint;
}

// Checks what the comparison needs of the directory. Prints why and returns false when it does
// not have it. Runs with drive c: already pointing at the directory.
bool CheckDirectory(const fs::path& directory, std::int64_t largestFile) {
  for (const char* name : {kWorkerHostName, kFioHostName}) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(directory / name, error))) {
      std::fprintf(stderr,
                   "%s already exists. It may be left from an interrupted run; remove it and "
                   "run again.\n",
                   (directory / name).c_str());
      return false;
    }
  }
  struct statvfs space {};
  if (::statvfs(directory.c_str(), &space) == 0) {
    const auto available =
        static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize);
    // Room for the largest file and some to spare, so that neither tool meets a full disk.
    if (available < static_cast<double>(largestFile) * 1.1) {
      std::fprintf(stderr, "%s has %.0f MiB free; the largest work file needs %.0f MiB.\n",
                   directory.c_str(), available / kMiB, static_cast<double>(largestFile) / kMiB);
      return false;
    }
  }
  // fio's direct=1 fails where O_DIRECT is refused, and the worker would fall back to
  // write-through: nothing comparable would be measured.
  platform::HANDLE probe = platform::CreateFileA(
      kWorkerFile, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
      platform::CREATE_NEW, platform::FILE_FLAG_NO_BUFFERING, nullptr);
  if (probe == platform::INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot create a file in %s (error %u).\n", directory.c_str(),
                 platform::GetLastError());
    return false;
  }
  const bool direct = !platform::UsesCacheDropFallback(probe);
  platform::CloseHandle(probe);
  std::error_code ignored;
  fs::remove(directory / kWorkerHostName, ignored);
  if (!direct) {
    std::fprintf(stderr,
                 "the file system of %s refuses O_DIRECT; choose a directory on one that "
                 "supports it (ext4, xfs, btrfs, ...).\n",
                 directory.c_str());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Figures

struct Series {
  std::vector<double> values;

  double Median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  // (max - min) / median, in percent: how far apart the rounds were.
  double SpreadPercent() const {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double median = Median();
    return median > 0 ? (*high - *low) / median * 100 : 0;
  }
};

struct SizeSeries {
  JobSize size;
  Series korvaloWrite, korvaloRead, korvaloCpuPerGiB;
  Series fioWrite, fioRead, fioCpuPerGiB, fioJobCpuPerGiB;
};

const char* RatioVerdict(double ratio) {
  if (ratio < kRatioLow) return "low";
  if (ratio > kRatioHigh) return "high";
  return "ok";
}

void PrintThroughput(const std::vector<SizeSeries>& all, int rounds) {
  std::printf(
      "\nThroughput, MB/s (1 MB = 1,048,576 bytes), median of %d round%s; spread = (max - min) / "
      "median\n",
      rounds, rounds == 1 ? "" : "s");
  std::printf("%-15s %-10s %12s %7s %12s %7s %7s  %s\n", "block x count", "phase", "Korvalo",
              "spread", "fio", "spread", "ratio", "target 0.97-1.03");
  for (const SizeSeries& s : all) {
    const struct {
      const char* phase;
      const Series& korvalo;
      const Series& fio;
    } rows[] = {{"seq write", s.korvaloWrite, s.fioWrite}, {"seq read", s.korvaloRead, s.fioRead}};
    bool first = true;
    for (const auto& row : rows) {
      const double ratio = row.korvalo.Median() / row.fio.Median();
      std::printf("%-15s %-10s %12.1f %6.1f%% %12.1f %6.1f%% %7.3f  %s\n",
                  first ? s.size.Label().c_str() : "", row.phase, row.korvalo.Median(),
                  row.korvalo.SpreadPercent(), row.fio.Median(), row.fio.SpreadPercent(), ratio,
                  RatioVerdict(ratio));
      first = false;
    }
  }
}

void PrintCpu(const std::vector<SizeSeries>& all, int rounds) {
  std::printf("\nCPU seconds per GiB moved (written + read), median of %d round%s\n", rounds,
              rounds == 1 ? "" : "s");
  std::printf("%-15s %12s %7s %12s %7s %7s  %-16s %14s\n", "block x count", "Korvalo", "spread",
              "fio", "spread", "ratio", "target <= fio", "fio job-only");
  for (const SizeSeries& s : all) {
    const double korvalo = s.korvaloCpuPerGiB.Median();
    const double fio = s.fioCpuPerGiB.Median();
    std::printf("%-15s %12.4f %6.1f%% %12.4f %6.1f%% %7.3f  %-16s %14.4f\n", s.size.Label().c_str(),
                korvalo, s.korvaloCpuPerGiB.SpreadPercent(), fio, s.fioCpuPerGiB.SpreadPercent(),
                korvalo / fio, korvalo <= fio ? "ok" : "high", s.fioJobCpuPerGiB.Median());
  }
}

void PrintLegend() {
  std::printf(
      "\nKorvalo: the worker's own record (WriteRate, ReadRate), timed with millisecond ticks.\n"
      "  Its write time includes seeding and opening the new file; its read time includes\n"
      "  closing and reopening it and the delete request the open file refuses, as in the\n"
      "  program. fio: bw_bytes / 1,048,576 of its jobs, which time the transfers only.\n"
      "CPU: Korvalo = this process from creating the worker to its report (thread start, buffer,\n"
      "  both phases); fio = the fio process and its job process (wait4), start-up, set-up and\n"
      "  report included. fio job-only = (usr_cpu + sys_cpu) x job_runtime of the two jobs.\n"
      "Other load on the machine moves these figures; compare runs made under the same load.\n");
}

void PrintRun(int round, int rounds, const JobSize& size, const char* tool,
              const RunFigures& figures, std::int64_t bytesMoved) {
  std::printf("round %d/%d  %-14s %-8s write %9.1f MB/s  read %9.1f MB/s  CPU %7.4f s/GiB\n", round,
              rounds, size.Label().c_str(), tool, figures.writeMBps, figures.readMBps,
              figures.cpuSeconds / (static_cast<double>(bytesMoved) / kGiB));
  std::fflush(stdout);
}

int Main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  std::error_code error;
  const fs::path directory = fs::canonical(options->directory, error);
  if (error || !fs::is_directory(directory, error)) {
    std::fprintf(stderr, "%s is not a directory.\n", options->directory.c_str());
    return kExitUsage;
  }
  const std::optional<std::string> fioVersion = FioVersion();
  if (!fioVersion) return kExitUsage;

  // Drive c: is the chosen directory, so the worker's work file lands beside fio's.
  platform::Drive drive;
  drive.letter = 'c';
  drive.type = platform::DriveType::Fixed;
  drive.mountPoint = directory.string();
  drive.root = directory.string();
  platform::SetDriveTableForTesting(
      std::make_shared<const platform::DriveTable>(platform::DriveTable::FromDrives({drive})));

  const std::vector<JobSize> sizes = options->Sizes();
  std::int64_t largest = 0;
  for (const JobSize& size : sizes) largest = std::max(largest, size.FileBytes());
  if (!CheckDirectory(directory, largest)) return kExitUsage;
  const UniqueFd directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

  std::printf("Korvalo worker against %s in %s\n", fioVersion->c_str(), directory.c_str());
  std::printf("  file system: %s\n", DescribeFileSystem(directory).c_str());
  std::printf("  Korvalo: engine::TRunDisk on %s, sequential write then read, no random phases\n",
              kWorkerFile);
  std::printf(
      "  fio: ioengine=psync direct=1 numjobs=1 create_on_open=1 fallocate=none\n"
      "       scramble_buffers=0, job seqwrite (rw=write), then job seqread (rw=read,\n"
      "       stonewall), one file\n");
  std::printf("  %d round%s, the two tools alternating which goes first\n\n", options->rounds,
              options->rounds == 1 ? "" : "s");

  std::vector<SizeSeries> all;
  for (const JobSize& size : sizes) all.push_back(SizeSeries{size, {}, {}, {}, {}, {}, {}, {}});

  WorkerReceiver receiver;
  const fs::path workerFile = directory / kWorkerHostName;
  const fs::path fioFile = directory / kFioHostName;
  for (int round = 1; round <= options->rounds; ++round) {
    for (SizeSeries& s : all) {
      const double gib = static_cast<double>(2 * s.size.FileBytes()) / kGiB;
      auto runKorvalo = [&]() -> bool {
        RunFigures figures;
        const std::optional<std::string> failure = receiver.Run(s.size, figures);
        RemoveWorkFile(workerFile, directoryFd.get());
        if (failure) {
          std::fprintf(stderr, "Korvalo, %s: %s\n", s.size.Label().c_str(), failure->c_str());
          return false;
        }
        PrintRun(round, options->rounds, s.size, "Korvalo", figures, 2 * s.size.FileBytes());
        s.korvaloWrite.values.push_back(figures.writeMBps);
        s.korvaloRead.values.push_back(figures.readMBps);
        s.korvaloCpuPerGiB.values.push_back(figures.cpuSeconds / gib);
        return true;
      };
      auto runFio = [&]() -> bool {
        RunFigures figures;
        const std::optional<std::string> failure = RunFio(fioFile, s.size, figures);
        RemoveWorkFile(fioFile, directoryFd.get());
        if (failure) {
          std::fprintf(stderr, "fio, %s: %s\n", s.size.Label().c_str(), failure->c_str());
          return false;
        }
        PrintRun(round, options->rounds, s.size, "fio", figures, 2 * s.size.FileBytes());
        s.fioWrite.values.push_back(figures.writeMBps);
        s.fioRead.values.push_back(figures.readMBps);
        s.fioCpuPerGiB.values.push_back(figures.cpuSeconds / gib);
        s.fioJobCpuPerGiB.values.push_back(figures.jobCpuSeconds / gib);
        return true;
      };
      // Alternating who goes first keeps a drift of the device (warming up, background
      // writeback of other programs) from always favouring the same tool.
      const bool ok = round % 2 == 1 ? runKorvalo() && runFio() : runFio() && runKorvalo();
      if (!ok) return kExitRunFailed;
    }
  }

  PrintThroughput(all, options->rounds);
  PrintCpu(all, options->rounds);
  PrintLegend();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
