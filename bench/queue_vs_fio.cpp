// korvalo_bench_queue_fio: the deep-queue engine measured against fio on the same jobs.
//
// For every test of the standard and the NVMe presets, as a read and as a write, each round runs
// the engine (engine::RunQueueTests, one loop) and fio with the timed job of the fio line Korvalo
// prints for that loop (engine::FioJobsFor: io_uring, direct=1, the same block size, depth,
// threads, file size and time, fixed buffers and a registered file), back to back, alternating
// which goes first. Both work on a file made the same way just before
// their run: created new, filled with incompressible bytes through O_DIRECT 1 MiB at a time
// (not timed), removed after the run and the file system synced, so neither pays for the
// other's blocks and both overwrite or read the same kind of freshly written extents. Both
// transfer unbuffered (O_DIRECT, fio's direct=1): the page cache holds none of the data.
//
// Both submit alike: each request on its own as soon as a slot is free (fio's
// iodepth_batch_submit=1), completions reaped as soon as one is there (iodepth_batch_complete_min=1),
// on a ring whose completions wait for the thread to reap them (fio 3.33 makes its ring so).
//
// A virtual disk's pace swings between runs by far more than the tools differ, so every figure
// is judged as a ratio of a Korvalo run to the fio run next to it, over many such pairs: the
// median of the ratios and their quartiles. The device's own counters (requests, and the time
// they spent in flight) show what each tool gave the device to work on.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_runner.h"
#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/scratch.h"
#include "engine/fio_command.h"
#include "engine/queue_presets.h"
#include "engine/queue_runner.h"
#include "engine/write_pattern.h"
#include "history/json.h"
#include "system/direct_file.h"
#include "system/io_buffer.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

namespace fs = std::filesystem;
using engine::QueueMix;
using engine::OffsetOrder;
using engine::QueueTest;

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

struct Options {
  fs::path directory = "/var/tmp";
  int rounds = 4;
  int seconds = 2;
  int sizeMiB = 1024;  // the desktop's default: sequential runs long enough to time
  // After the fill, before the timed run: the file system synced, then this pause, for both
  // tools alike, so that neither starts while the device still settles the fill's writes.
  int settleMs = 500;
  std::string only;  // a test name ("RND4K-Q32T1") to run alone; empty: all
  // The block device's counters, /sys/dev/block/MAJ:MIN/stat of the scratch folder's file system.
  std::string deviceStat;
};

void PrintUsage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: korvalo_bench_queue_fio [DIRECTORY] [--rounds N] [--seconds S] [--size MiB]\n"
      "                               [--test NAME]\n"
      "  Runs the deep-queue engine and fio (io_uring, direct=1) alternately on each test of\n"
      "  the standard and NVMe presets, reads and writes, in a scratch folder of DIRECTORY\n"
      "  (default /var/tmp), and prints the ratios Korvalo / fio.\n"
      "  --rounds N   rounds (default 4); an odd N is raised by one\n"
      "  --seconds S  each run's time (default 2); a sequential run also ends at the file's end\n"
      "  --size MiB   the test file (default 1024)\n"
      "  --settle MS  after filling the file, sync and wait this long before the timed run\n"
      "               (default 500; 1 is the least)\n"
      "  --test NAME  the tests whose names begin so, e.g. SEQ1M-Q8T1\n");
}

bool ReadNumber(int argc, char** argv, int& i, std::string_view name, int& out) {
  const std::string_view arg = argv[i];
  std::string_view value;
  if (arg == name) {
    if (i + 1 >= argc) return false;
    value = argv[++i];
  } else {
    value = arg.substr(name.size() + 1);
  }
  return bench::ParsePositive(value, out);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto is = [&](std::string_view name) {
      return arg == name || (arg.starts_with(name) && arg.size() > name.size() &&
                             arg[name.size()] == '=');
    };
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      std::exit(0);
    } else if (is("--rounds") || is("--seconds") || is("--size") || is("--settle")) {
      const std::string_view name = arg.substr(0, arg.find('='));
      int& target = name == "--rounds"    ? options.rounds
                    : name == "--seconds" ? options.seconds
                    : name == "--settle"  ? options.settleMs
                                          : options.sizeMiB;
      if (!ReadNumber(argc, argv, i, name, target)) {
        std::fprintf(stderr, "%.*s needs a whole number of at least 1\n",
                     static_cast<int>(name.size()), name.data());
        return std::nullopt;
      }
    } else if (arg == "--test" && i + 1 < argc) {
      options.only = argv[++i];
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return std::nullopt;
    } else {
      options.directory = arg;
    }
  }
  options.rounds += options.rounds % 2;
  return options;
}

// The tests of both presets, each once, in preset order.
std::vector<QueueTest> BenchTests() {
  std::vector<QueueTest> tests;
  for (const engine::QueuePreset preset : {engine::QueuePreset::Standard, engine::QueuePreset::Nvme}) {
    for (const QueueTest& test : engine::QueuePresetTests(preset)) {
      if (std::find(tests.begin(), tests.end(), test) == tests.end()) tests.push_back(test);
    }
  }
  return tests;
}

// "SEQ1M-Q8T1": the test's name as one word, for fio's job.
std::string JobName(const QueueTest& test) {
  std::string name = engine::QueueTestName(test);
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// "SEQ1M-Q8T1 read".
std::string TestLabel(const QueueTest& test) {
  return JobName(test) + (test.mix == QueueMix::Write ? " write" : " read");
}

// One run of either tool.
struct RunFigures {
  double iops = 0;
  double bytesPerSecond = 0;
  double cpuPerRequest = 0;  // seconds of user + system time per request
  double cpuPerRequestWhole = 0;  // fio: its whole process (start-up and report included)
  // Nanoseconds. Korvalo: from submission to completion. fio: lat (submission to completion)
  // and clat (from the kernel's taking the request to completion).
  double latP50 = 0, latP99 = 0;
  double clatP50 = 0, clatP99 = 0;
  double meanDepth = 0;  // Korvalo only: its own count, from submission to reaping
  double requests = 0;   // transferred in the run
  double seconds = 0;    // the run's measured time
  // Requests the block device completed in the direction, per request of the tool: above 1 when
  // the kernel split the tool's transfers (other programs' requests count too).
  double deviceRequestsPerRequest = 0;
  // The block device's requests of the direction in flight, on average over the run (its time
  // spent on them over the run's time): what the device was given to work on, by whichever tool.
  double deviceDepth = 0;

  // Processor time per second of the run: a share of one core (above 1 with several threads).
  double CpuShare() const { return cpuPerRequest * iops; }
};

// The block device's completed reads and writes so far; zeros when they cannot be read.
struct DeviceCounts {
  double reads = 0;
  double writes = 0;
  double readMs = 0;  // the time requests spent in flight, summed over the requests
  double writeMs = 0;
};

// Between the fill and the timed run, for both tools: the file system synced, then a pause.
void Settle(const Options& options, const bench::DirectoryHandle& directory) {
  directory.SyncFileSystem();
  std::this_thread::sleep_for(std::chrono::milliseconds(options.settleMs));
}

DeviceCounts ReadDeviceCounts(const Options& options) {
  DeviceCounts counts;
  std::ifstream in(options.deviceStat);
  double readMerged = 0, readSectors = 0, writeMerged = 0, writeSectors = 0;
  in >> counts.reads >> readMerged >> readSectors >> counts.readMs >> counts.writes >>
      writeMerged >> writeSectors >> counts.writeMs;
  return counts;
}

double DeviceDepth(const DeviceCounts& before, const DeviceCounts& after, bool write,
                   double seconds) {
  const double ms = write ? after.writeMs - before.writeMs : after.readMs - before.readMs;
  return seconds > 0 ? ms / (seconds * 1000) : 0;
}

double PerRequest(const DeviceCounts& before, const DeviceCounts& after, bool write,
                  double requests) {
  const double device = write ? after.writes - before.writes : after.reads - before.reads;
  return requests > 0 ? device / requests : 0;
}

struct Pair {
  RunFigures korvalo;
  RunFigures fio;
};

// ---- Korvalo ------------------------------------------------------------------------------

std::optional<std::string> RunKorvalo(const Options& options, const fs::path& folder,
                                      const bench::DirectoryHandle& directory,
                                      const QueueTest& test, std::uint64_t seed,
                                      RunFigures& figures) {
  engine::QueueSettings settings;
  settings.folder = folder.string();
  settings.fileBytes = options.sizeMiB * kMiB;
  settings.loops = 1;
  settings.loopNanoseconds = std::int64_t{options.seconds} * 1'000'000'000;
  settings.seed = seed;
  const std::atomic<bool> stop{false};
  // The processor time from the moment the loop starts (the queues made, the file filled) to
  // the runner's return: the loop, then joining the threads and removing the file.
  bench::CpuTimes atStart;
  DeviceCounts devicesAtStart;
  const engine::QueueProgressCallback progress = [&](const engine::QueueProgress& p) {
    if (p.phase == engine::QueueProgress::Phase::Measuring) {
      // The loop's clock starts after this call returns.
      Settle(options, directory);
      devicesAtStart = ReadDeviceCounts(options);
      atStart = bench::ProcessCpu();
    }
  };
  const engine::QueueRunOutcome outcome =
      engine::RunQueueTests(settings, std::span(&test, 1), stop, progress);
  const bench::CpuTimes atEnd = bench::ProcessCpu();
  const DeviceCounts devicesAtEnd = ReadDeviceCounts(options);
  if (outcome.error != engine::QueueRunError::None || outcome.tests.empty() ||
      outcome.tests.front().loops.empty()) {
    return "the engine failed (error " + std::to_string(static_cast<int>(outcome.error)) +
           ", errno " + std::to_string(outcome.errnoValue) + ")";
  }
  if (outcome.tests.front().engine != sys::IoQueueEngine::IoUring) {
    return "the engine ran on libaio, not io_uring: fio's job would not be the same";
  }
  const engine::QueueLoop& loop = outcome.tests.front().loops.front();
  const engine::QueueDirection& direction =
      test.mix == QueueMix::Write ? loop.write : loop.read;
  figures.requests = static_cast<double>(direction.requests);
  const double seconds = static_cast<double>(loop.nanoseconds) * 1e-9;
  figures.iops = static_cast<double>(direction.requests) / seconds;
  figures.bytesPerSecond = loop.BytesPerSecond();
  figures.cpuPerRequest =
      (atEnd.Total() - atStart.Total()) / static_cast<double>(direction.requests);
  figures.cpuPerRequestWhole = figures.cpuPerRequest;
  figures.latP50 = static_cast<double>(direction.latency.p50);
  figures.latP99 = static_cast<double>(direction.latency.p99);
  figures.meanDepth = loop.meanDepth;
  figures.seconds = seconds;
  figures.deviceRequestsPerRequest =
      PerRequest(devicesAtStart, devicesAtEnd, test.mix == QueueMix::Write,
                 static_cast<double>(direction.requests));
  figures.deviceDepth =
      DeviceDepth(devicesAtStart, devicesAtEnd, test.mix == QueueMix::Write, seconds);
  return std::nullopt;
}

// ---- fio -------------------------------------------------------------------------------------

// fio's file, made as the engine makes its own (and as the fio line's fill job makes fio's): new,
// filled through O_DIRECT with incompressible bytes 1 MiB at a time. Removed when the object goes,
// if fio has not removed it.
std::optional<std::string> MakeFioFile(const fs::path& path, std::int64_t bytes,
                                       sys::DirectFile& out) {
  sys::DirectFileError error = sys::DirectFileError::None;
  int errnoValue = 0;
  out = sys::DirectFile::Create(path.string(), &error, &errnoValue);
  if (error != sys::DirectFileError::None) {
    return "cannot make " + path.string() + " (errno " + std::to_string(errnoValue) + ")";
  }
  const sys::IoBuffer chunk = sys::IoBuffer::Allocate(kMiB);
  if (!chunk) return "no memory for the fill buffer";
  engine::FillIncompressible(chunk.data(), chunk.size());
  for (std::int64_t offset = 0; offset < bytes; offset += kMiB) {
    if (const int e = out.Write(offset, chunk.data(), chunk.size()); e != 0) {
      return "filling fio's file failed (errno " + std::to_string(e) + ")";
    }
  }
  return std::nullopt;
}

// fio's timed job as Korvalo's fio line gives it for one loop of the test (engine::FioJobsFor),
// on the file the bench has just filled as that line's fill job would (so the device's counters
// around fio's run hold the timed job alone), with its report as JSON and clat's percentiles
// beside lat's.
std::vector<std::string> FioArguments(const Options& options, const fs::path& file,
                                      const QueueTest& test, std::uint64_t seed) {
  engine::QueueTestResult ran;
  ran.test = test;
  ran.engine = sys::IoQueueEngine::IoUring;
  ran.seed = seed;
  engine::QueueSettings settings;
  settings.fileBytes = options.sizeMiB * kMiB;
  settings.loopNanoseconds = std::int64_t{options.seconds} * 1'000'000'000;
  const engine::FioJobs jobs = engine::FioJobsFor(ran, settings);
  std::vector<std::string> args;
  if (jobs.hugePages) args = {"env", std::string(engine::kFioHugePagesEnvironment)};
  for (const std::string& option : {std::string("fio"), std::string("--output-format=json"),
                                    "--filename=" + file.string()}) {
    args.push_back(option);
  }
  args.insert(args.end(), jobs.common.begin(), jobs.common.end());
  args.insert(args.end(), jobs.test.begin(), jobs.test.end());
  args.emplace_back("--clat_percentiles=1");
  return args;
}

std::optional<double> NumberAt(history::JsonValue object, std::string_view key) {
  const std::optional<history::JsonValue> value = object.Member(key);
  if (!value || value->kind() != history::JsonValue::Kind::Number) return std::nullopt;
  return std::strtod(value->Text().c_str(), nullptr);
}

std::optional<double> Percentile(history::JsonValue direction, std::string_view section,
                                 std::string_view key) {
  const auto latency = direction.Member(section);
  const auto percentiles = latency ? latency->Member("percentile") : std::nullopt;
  return percentiles ? NumberAt(*percentiles, key) : std::nullopt;
}

std::optional<std::string> ReadFio(const std::string& output, const QueueTest& test,
                                   const bench::CpuTimes& whole, RunFigures& figures) {
  const std::size_t start = output.find("{\n");
  const std::size_t end = output.rfind('}');
  if (start == std::string::npos || end == std::string::npos || end < start) {
    return "no JSON report from fio";
  }
  const std::optional<history::JsonDocument> report =
      history::ParseJson(std::string_view(output).substr(start, end + 1 - start));
  if (!report) return "fio's report could not be read";
  const auto jobs = report->Root().Member("jobs");
  if (!jobs || jobs->Size() != 1) return "fio's report has not one job group";
  const history::JsonValue job = *jobs->Elements().begin();
  if (NumberAt(job, "error").value_or(0) != 0) return "fio's job failed";
  const auto direction = job.Member(test.mix == QueueMix::Write ? "write" : "read");
  if (!direction) return "fio's report lacks the direction";
  const auto iops = NumberAt(*direction, "iops");
  const auto bw = NumberAt(*direction, "bw_bytes");
  const auto ios = NumberAt(*direction, "total_ios");
  const auto usr = NumberAt(job, "usr_cpu");
  const auto sys = NumberAt(job, "sys_cpu");
  const auto runtimeMs = NumberAt(job, "job_runtime");
  const auto lat50 = Percentile(*direction, "lat_ns", "50.000000");
  const auto lat99 = Percentile(*direction, "lat_ns", "99.000000");
  const auto clat50 = Percentile(*direction, "clat_ns", "50.000000");
  const auto clat99 = Percentile(*direction, "clat_ns", "99.000000");
  if (!iops || !bw || !ios || !usr || !sys || !runtimeMs || !lat50 || !lat99 || !clat50 ||
      !clat99 || *ios <= 0) {
    return "fio's report lacks a figure";
  }
  figures.iops = *iops;
  figures.requests = *ios;
  figures.seconds = *ios / *iops;
  figures.bytesPerSecond = *bw;
  // usr_cpu and sys_cpu are percentages of job_runtime (summed over the jobs of the group).
  figures.cpuPerRequest = (*usr + *sys) / 100.0 * (*runtimeMs / 1000.0) / *ios;
  figures.cpuPerRequestWhole = whole.Total() / *ios;
  figures.latP50 = *lat50;
  figures.latP99 = *lat99;
  figures.clatP50 = *clat50;
  figures.clatP99 = *clat99;
  return std::nullopt;
}

std::optional<std::string> RunFioOnce(const Options& options, const fs::path& folder,
                                      const bench::DirectoryHandle& directory,
                                      const QueueTest& test, std::uint64_t seed,
                                      RunFigures& figures) {
  const fs::path file = folder / engine::kFioFileName;
  sys::DirectFile made;
  if (auto failure = MakeFioFile(file, options.sizeMiB * kMiB, made)) return failure;
  Settle(options, directory);
  std::string output;
  bench::CpuTimes whole;
  const DeviceCounts before = ReadDeviceCounts(options);
  if (auto failure = bench::RunFioCommand(FioArguments(options, file, test, seed), output, whole)) {
    return failure;
  }
  const DeviceCounts after = ReadDeviceCounts(options);
  if (auto failure = ReadFio(output, test, whole, figures)) return failure;
  figures.deviceRequestsPerRequest =
      PerRequest(before, after, test.mix == QueueMix::Write, figures.requests);
  figures.deviceDepth =
      DeviceDepth(before, after, test.mix == QueueMix::Write, figures.seconds);
  return std::nullopt;
}

// ---- The tables ------------------------------------------------------------------------------

bench::Series Ratios(const std::vector<Pair>& pairs, double RunFigures::*figure,
                     double RunFigures::*reference) {
  bench::Series series;
  for (const Pair& pair : pairs) series.values.push_back(pair.korvalo.*figure / (pair.fio.*reference));
  return series;
}

bench::Series Of(const std::vector<Pair>& pairs, const RunFigures Pair::*tool,
                 double RunFigures::*figure) {
  bench::Series series;
  for (const Pair& pair : pairs) series.values.push_back(pair.*tool.*figure);
  return series;
}

const bench::Goal kRateGoal = bench::Goal::Matching(0.97, 1.03);
const bench::Goal kCpuGoal = bench::Goal::AtMost(1.0, "high");

std::string Judged(const bench::Series& ratios, const bench::Goal& goal) {
  const auto [q1, q3] = ratios.Quartiles();
  char text[160];
  std::snprintf(text, sizeof text, "%.3f (%.3f - %.3f) %s", ratios.Median(), q1, q3,
                goal.Verdict(ratios).c_str());
  return text;
}

// "1.042 (0.981 - 1.093)": the median of the per-pair ratios and their quartiles.
std::string RatioText(const bench::Series& ratios) {
  const auto [q1, q3] = ratios.Quartiles();
  char text[80];
  std::snprintf(text, sizeof text, "%.3f (%.3f - %.3f)", ratios.Median(), q1, q3);
  return text;
}

// Korvalo's median latency against the range fio's own rounds spanned: "within fio's range",
// "below fio's range", "above fio's range".
const char* AgainstFioRange(const std::vector<Pair>& pairs, double RunFigures::*korvalo,
                            double RunFigures::*fio) {
  const double median = Of(pairs, &Pair::korvalo, korvalo).Median();
  const bench::Series f = Of(pairs, &Pair::fio, fio);
  return median < f.Min() ? "below fio's range"
         : median > f.Max() ? "above fio's range"
                            : "within fio's range";
}

std::string LatencyCell(const std::vector<Pair>& pairs, double RunFigures::*figure) {
  const bench::Series f = Of(pairs, &Pair::fio, figure);
  char text[200];
  std::snprintf(text, sizeof text, "%.1f vs %.1f (%.1f - %.1f) %s",
                Of(pairs, &Pair::korvalo, figure).Median() / 1000, f.Median() / 1000,
                f.Min() / 1000, f.Max() / 1000, AgainstFioRange(pairs, figure, figure));
  return text;
}

// The test's verdict against every goal: "meets every goal", or the goals it misses and how.
std::string TestVerdict(const std::vector<Pair>& pairs) {
  std::vector<std::string> missed;
  const std::string rate = kRateGoal.Verdict(Ratios(pairs, &RunFigures::iops, &RunFigures::iops));
  if (rate != "ok") missed.push_back("IOPS and MB/s " + rate);
  const std::string cpu =
      kCpuGoal.Verdict(Ratios(pairs, &RunFigures::cpuPerRequest, &RunFigures::cpuPerRequest));
  if (cpu != "ok") missed.push_back("CPU per request " + cpu);
  for (const auto& [name, figure] : {std::pair{"p50", &RunFigures::latP50},
                                     std::pair{"p99", &RunFigures::latP99}}) {
    const std::string range = AgainstFioRange(pairs, figure, figure);
    if (range != "within fio's range") missed.push_back(std::string(name) + " " + range);
  }
  if (missed.empty()) return "meets every goal";
  std::string text = "misses: ";
  for (std::size_t i = 0; i < missed.size(); ++i) text += (i > 0 ? "; " : "") + missed[i];
  return text;
}

void PrintSummary(const std::vector<QueueTest>& tests, const std::vector<std::vector<Pair>>& all) {
  std::printf(
      "\nRatios Korvalo / fio, each of a Korvalo run and the fio run next to it: the median of\n"
      "the per-pair ratios (quartiles) and the verdict. Goals: IOPS and MB/s %s; CPU per\n"
      "request %s (Korvalo: the process from the loop's start to the runner's return; fio:\n"
      "its job's usr_cpu + sys_cpu). CPU share: processor time per second of the run, of one\n"
      "core. Depth: Korvalo's own count from submission to reaping, and the block device's\n"
      "requests in flight (its time on them over the run's time) for each tool.\n\n",
      kRateGoal.Text("%.2f").c_str(), kCpuGoal.Text("%.0f").c_str());
  std::printf("| test | Korvalo IOPS | fio IOPS | IOPS ratio | MB/s ratio | CPU/request ratio | "
              "CPU share, Korvalo / fio | Korvalo depth | device depth, Korvalo / fio | "
              "device requests per request, Korvalo / fio |\n"
              "|---|---|---|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const std::vector<Pair>& pairs = all[i];
    const auto median = [&](const RunFigures Pair::*tool, double RunFigures::*figure) {
      return Of(pairs, tool, figure).Median();
    };
    bench::Series cpuK, cpuF;
    for (const Pair& pair : pairs) {
      cpuK.values.push_back(pair.korvalo.CpuShare());
      cpuF.values.push_back(pair.fio.CpuShare());
    }
    std::printf("| %s | %.0f | %.0f | %s | %s | %s | %.2f / %.2f | %.1f | %.1f / %.1f | "
                "%.2f / %.2f |\n",
                TestLabel(tests[i]).c_str(), median(&Pair::korvalo, &RunFigures::iops),
                median(&Pair::fio, &RunFigures::iops),
                Judged(Ratios(pairs, &RunFigures::iops, &RunFigures::iops), kRateGoal).c_str(),
                Judged(Ratios(pairs, &RunFigures::bytesPerSecond, &RunFigures::bytesPerSecond),
                       kRateGoal).c_str(),
                Judged(Ratios(pairs, &RunFigures::cpuPerRequest, &RunFigures::cpuPerRequest),
                       kCpuGoal).c_str(),
                cpuK.Median(), cpuF.Median(), median(&Pair::korvalo, &RunFigures::meanDepth),
                median(&Pair::korvalo, &RunFigures::deviceDepth),
                median(&Pair::fio, &RunFigures::deviceDepth),
                median(&Pair::korvalo, &RunFigures::deviceRequestsPerRequest),
                median(&Pair::fio, &RunFigures::deviceRequestsPerRequest));
  }
  std::printf(
      "\nLatency: the per-pair ratios Korvalo / fio (median, quartiles), Korvalo's from\n"
      "submission to completion against fio's lat_ns (also from submission: like with like) and\n"
      "against its clat_ns (from the kernel's taking the request); then in µs Korvalo's median\n"
      "over the rounds against fio's lat median and its min - max over the rounds (fio's own\n"
      "spread: the goal is to fall within it).\n\n");
  std::printf("| test | p50 / fio lat | p99 / fio lat | p50 / fio clat | p99 / fio clat | "
              "p50 µs Korvalo vs fio lat | p99 µs Korvalo vs fio lat |\n"
              "|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const std::vector<Pair>& pairs = all[i];
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", TestLabel(tests[i]).c_str(),
                RatioText(Ratios(pairs, &RunFigures::latP50, &RunFigures::latP50)).c_str(),
                RatioText(Ratios(pairs, &RunFigures::latP99, &RunFigures::latP99)).c_str(),
                RatioText(Ratios(pairs, &RunFigures::latP50, &RunFigures::clatP50)).c_str(),
                RatioText(Ratios(pairs, &RunFigures::latP99, &RunFigures::clatP99)).c_str(),
                LatencyCell(pairs, &RunFigures::latP50).c_str(),
                LatencyCell(pairs, &RunFigures::latP99).c_str());
  }
  std::printf("\nVerdicts, each test against every goal:\n\n");
  for (std::size_t i = 0; i < tests.size(); ++i) {
    std::printf("  %-20s %s\n", TestLabel(tests[i]).c_str(), TestVerdict(all[i]).c_str());
  }
}

void PrintRun(int round, int rounds, const QueueTest& test, const char* tool,
              const RunFigures& f) {
  std::printf("round %d/%d %-20s %-7s %9.0f IOPS %8.1f MB/s  CPU %6.2f µs/req  lat p50 %8.1f "
              "p99 %8.1f µs  device req/req %.2f depth %5.1f\n",
              round, rounds, TestLabel(test).c_str(), tool, f.iops, f.bytesPerSecond / 1e6,
              f.cpuPerRequest * 1e6, f.latP50 / 1000, f.latP99 / 1000, f.deviceRequestsPerRequest,
              f.deviceDepth);
  std::fflush(stdout);
}

int Main(int argc, char** argv) {
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::optional<fs::path> found = bench::ExistingDirectory(options->directory);
  if (!found) return kExitUsage;
  const std::optional<std::string> fioVersion = bench::FioVersion();
  if (!fioVersion) return kExitUsage;
  const bench::ScratchFolder scratch(*found, "korvalo-queue-fio");
  if (scratch.path().empty()) {
    std::fprintf(stderr, "cannot make a scratch folder in %s\n", found->c_str());
    return kExitUsage;
  }
  const bench::DirectoryHandle directory(scratch.path());
  struct stat folderStat {};
  if (::stat(scratch.path().c_str(), &folderStat) == 0) {
    options->deviceStat = "/sys/dev/block/" + std::to_string(major(folderStat.st_dev)) + ":" +
                   std::to_string(minor(folderStat.st_dev)) + "/stat";
  }

  std::vector<QueueTest> tests;
  for (const QueueTest& line : BenchTests()) {
    for (const QueueMix mix : {QueueMix::Read, QueueMix::Write}) {
      QueueTest test = line;
      test.mix = mix;
      if (options->only.empty() || TestLabel(test).starts_with(options->only)) tests.push_back(test);
    }
  }
  if (tests.empty()) {
    std::fprintf(stderr, "no test is named %s\n", options->only.c_str());
    return kExitUsage;
  }

  std::printf("Deep-queue engine against %s in %s\n", fioVersion->c_str(), scratch.path().c_str());
  std::printf("  file system: %s\n", bench::DescribeFileSystem(*found).c_str());
  std::printf("  %d rounds, %d s a run, a %d MiB file made new and filled for every run\n\n",
              options->rounds, options->seconds, options->sizeMiB);

  std::vector<std::vector<Pair>> all(tests.size());
  for (int round = 1; round <= options->rounds; ++round) {
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const QueueTest& test = tests[i];
      const std::uint64_t seed = 1000 + static_cast<std::uint64_t>(round);
      Pair pair;
      const auto korvalo = [&]() -> bool {
        const auto failure = RunKorvalo(*options, scratch.path(), directory, test, seed, pair.korvalo);
        directory.SyncFileSystem();
        if (failure) {
          std::fprintf(stderr, "Korvalo, %s: %s\n", TestLabel(test).c_str(), failure->c_str());
          return false;
        }
        PrintRun(round, options->rounds, test, "Korvalo", pair.korvalo);
        return true;
      };
      const auto fio = [&]() -> bool {
        const auto failure = RunFioOnce(*options, scratch.path(), directory, test, seed, pair.fio);
        directory.SyncFileSystem();
        if (failure) {
          std::fprintf(stderr, "fio, %s: %s\n", TestLabel(test).c_str(), failure->c_str());
          return false;
        }
        PrintRun(round, options->rounds, test, "fio", pair.fio);
        return true;
      };
      const bool ok = round % 2 == 1 ? korvalo() && fio() : fio() && korvalo();
      if (!ok) return kExitRunFailed;
      all[i].push_back(pair);
    }
  }
  PrintSummary(tests, all);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
