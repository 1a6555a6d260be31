// korvalo_bench_deferred_freeing: does a row time the freeing of another row's work file?
//
// A long row and a short row run side by side on one disk, through the run's owner as the window
// runs them: by default on ext4 mounted -o discard on a loop device (root; made in a private
// mount namespace of the bench's own and taken down at the end), or in a folder given with
// --directory. When the short row reports, the owner removes its work file; the blocks are held
// while the long row measures and freed once no row on the disk measures (RunOwner::DeleteWorkFile).
// The reference frees them at once, as the owner did before and still does where it cannot tell
// whether holding them fits: the same rows started with their drive's free space unknown (a
// StartPlan without spaces).
//
// Each round runs the long row alone, beside the short row with held blocks, and beside the short
// row freed at once, the order reversed every other round, each run on a quiet disk (earlier
// blocks freed, discards settled). Printed: the long row's write (and read) MB/s of each run, and
// per round the ratios beside / alone and held / freed at once; medians with their quartiles.
// Goal: held / freed at once at least 1, judged on the quartiles. Each run also says whether the
// device discarded anything between the short row's report and the long row's, and in which of
// the long row's phases the short row reported.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/scratch.h"
#include "drives/drive_table.h"
#include "engine/phase_plan.h"
#include "run/run_owner.h"
#include "run/work_order.h"
#include "system/block_freeing.h"
#include "tests/support/device_counters.h"
#include "tests/support/owner_on_loop.h"
#include "tests/support/root_sandbox.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LoopMount;
using testing_support::OwnerOnLoop;

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kLongRow = 1;
constexpr int kShortRow = 2;
// The fix must not make the long row slower than freeing at once did.
const bench::Goal kGoal = bench::Goal::AtLeast(1.0);

// Ctrl+C or a termination: the rows are stopped and everything is taken down on the way out.
volatile std::sig_atomic_t g_interrupted = 0;
void Interrupted(int) { g_interrupted = 1; }

struct Options {
  std::optional<fs::path> directory;  // instead of a loop device
  fs::path imageParent = "/var/tmp";
  int rounds = 6;
  int pauseSeconds = 2;
  int blockKiB = 4096;
  int longCount = 2048;  // 8 GiB at 4 MiB
  int shortCount = 256;  // 1 GiB
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: korvalo_bench_deferred_freeing [--rounds N] [--pause S] [--block KIB]\n"
               "           [--long N] [--short N] [--image-dir DIR | --directory DIR]\n"
               "  Runs a long row alone, beside a short row whose blocks are held while it\n"
               "  measures, and beside a short row whose blocks are freed at once, on one disk.\n"
               "  By default (root) on ext4 mounted -o discard on a loop device with direct I/O,\n"
               "  over a sparse image in a scratch folder of DIR (--image-dir, default /var/tmp),\n"
               "  in a private mount namespace; everything is removed at the end.\n"
               "  --directory DIR  run in a scratch folder of DIR instead (no root needed)\n"
               "  --rounds N       rounds of three runs, raised to an even number (default 6)\n"
               "  --pause S        idle seconds before each run, after the freeing (default 2)\n"
               "  --block KIB      block size of both rows, 8 to 4096, a power of 2 (default 4096)\n"
               "  --long N         the long row's repeat count, 128 to 16384 (default 2048)\n"
               "  --short N        the short row's repeat count (default 256)\n");
}

// The item of `value` in the run's lists (first is the list's first entry in SizeTable); none
// when it is not one of them.
std::optional<int> ItemOf(std::int32_t value, int first, int items) {
  for (int item = 0; item < items; ++item) {
    if (run::SizeTable[static_cast<std::size_t>(first + item)] == value) return item;
  }
  return std::nullopt;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s: unknown, or its value is missing\n", argv[i]);
      return std::nullopt;
    }
    const char* value = argv[++i];
    int* number = arg == "--rounds"  ? &options.rounds
                  : arg == "--pause" ? &options.pauseSeconds
                  : arg == "--block" ? &options.blockKiB
                  : arg == "--long"  ? &options.longCount
                  : arg == "--short" ? &options.shortCount
                                     : nullptr;
    if (number != nullptr) {
      if (!bench::ParsePositive(value, *number)) {
        std::fprintf(stderr, "%s needs a whole number of at least 1\n", argv[i - 1]);
        return std::nullopt;
      }
    } else if (arg == "--directory") {
      options.directory = value;
    } else if (arg == "--image-dir") {
      options.imageParent = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i - 1]);
      return std::nullopt;
    }
  }
  options.rounds += options.rounds % 2;
  if (!ItemOf(options.blockKiB * 1024, 8, run::kBlockSizeItems) ||
      !ItemOf(options.longCount, 0, run::kRepeatItems - 1) ||
      !ItemOf(options.shortCount, 0, run::kRepeatItems - 1)) {
    std::fprintf(stderr, "block size and counts must be items of the rows' lists\n");
    return std::nullopt;
  }
  if (options.shortCount >= options.longCount) {
    std::fprintf(stderr, "the short row must be shorter than the long one\n");
    return std::nullopt;
  }
  return options;
}

// Points drive c: at `folder`, on the host's drive that holds it, so that the owner knows its disk
// and free space as the window would. The drive, or nothing when its mount is not listed.
std::optional<drives::Drive> PointDriveCAtHostDisk(const fs::path& folder) {
  std::optional<drives::Drive> drive = bench::HostDriveAt(folder);
  if (!drive) return std::nullopt;
  drive->letter = 'c';
  drives::SetDriveTableForTesting(
      std::make_shared<const drives::DriveTable>(drives::DriveTable::FromDrives({*drive})));
  return drive;
}

enum class Kind { Alone, Held, FreedAtOnce };
constexpr std::array<Kind, 3> kKinds = {Kind::Alone, Kind::Held, Kind::FreedAtOnce};

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::Alone: return "alone";
    case Kind::Held: return "beside, held";
    case Kind::FreedAtOnce: return "beside, freed";
  }
  return "";
}

const char* PhaseText(engine::WorkerPhase phase) {
  switch (phase) {
    case engine::WorkerPhase::Starting: return "starting";
    case engine::WorkerPhase::Write: return "write";
    case engine::WorkerPhase::RandomWrite: return "random write";
    case engine::WorkerPhase::Read: return "read";
    case engine::WorkerPhase::RandomRead: return "random read";
    case engine::WorkerPhase::Finished: return "finished";
  }
  return "?";
}

struct RunResult {
  double longWrite = 0;  // MB/s
  double longRead = 0;
  double seconds = 0;    // from start to the long row's report
  // Beside a short row: the long row's phase when the short row reported, the bytes the device
  // discarded between the two reports, and whether the long row's record says it measured while
  // a file was freed.
  engine::WorkerPhase longPhaseAtShortReport = engine::WorkerPhase::Starting;
  std::optional<std::uint64_t> discardedBetween;
  bool measuredWhileFreeing = false;
};

class Bench {
 public:
  Bench(const Options& options, drives::Drive drive, std::string device)
      : options_(options),
        drive_(std::move(drive)),
        device_(std::move(device)),
        window_({}, {}, [this](const run::RunRecord& record) { Reported(record); }) {}

  // Waits until the work files removed so far are freed, so that nothing holds the file system.
  void WaitForFreeing() const {
    static_cast<void>(sys::WaitForFreedBlocks(drive_.DeviceKey(), std::chrono::minutes(2)));
  }

  // Frees what earlier runs left, lets the device's discards settle and the disk rest.
  void Quiet() const {
    WaitForFreeing();
    bench::DirectoryHandle(drive_.root).SyncFileSystem();
    static_cast<void>(testing_support::SettledDiscardedBytes(
        device_, std::chrono::milliseconds(300), std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::seconds(options_.pauseSeconds));
  }

  std::optional<RunResult> Run(Kind kind) {
    Quiet();
    if (g_interrupted != 0) {
      std::fprintf(stderr, "interrupted\n");
      return std::nullopt;
    }
    std::vector<run::RowSettings> rows = {Row(kLongRow, options_.longCount)};
    if (kind != Kind::Alone) rows.push_back(Row(kShortRow, options_.shortCount));
    run::StartPlan plan = window_.owner().Plan(rows);
    if (plan.spaces.empty()) {
      std::fprintf(stderr, "the drive's free space could not be learnt, so nothing would be "
                           "held\n");
      return std::nullopt;
    }
    // The reference: with the free space unknown the owner cannot tell that holding fits, and
    // frees at once.
    if (kind == Kind::FreedAtOnce) plan.spaces.clear();
    discardsAt_.clear();
    const auto start = std::chrono::steady_clock::now();
    if (window_.owner().Start(plan).started != static_cast<int>(rows.size())) {
      std::fprintf(stderr, "the rows did not start\n");
      return std::nullopt;
    }
    const auto deadline = start + std::chrono::hours(1);
    bool stopped = false;
    while (window_.owner().Outstanding() > 0) {
      if (!stopped && (g_interrupted != 0 || std::chrono::steady_clock::now() >= deadline)) {
        window_.owner().Stop();
        stopped = true;
      }
      window_.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
      window_.owner().Look();  // as the status strip does while rows run
    }
    if (stopped) {
      std::fprintf(stderr, g_interrupted != 0 ? "interrupted\n" : "the rows did not end within an hour\n");
      return std::nullopt;
    }
    RunResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto& records = window_.owner().Records();
    const run::RunRecord* longRecord = nullptr;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      if (record->order.number == kLongRow) {
        longRecord = &*record;
        break;
      }
    }
    if (longRecord == nullptr || !longRecord->details.opened || longRecord->result.WriteRate <= 0) {
      std::fprintf(stderr, "the long row did not measure\n");
      return std::nullopt;
    }
    result.longWrite = longRecord->result.WriteRate;
    result.longRead = longRecord->result.ReadRate;
    result.measuredWhileFreeing = longRecord->measuredWhileFreeing;
    result.longPhaseAtShortReport = longPhaseAtShortReport_;
    const auto shortAt = discardsAt_.find(kShortRow);
    const auto longAt = discardsAt_.find(kLongRow);
    if (shortAt != discardsAt_.end() && longAt != discardsAt_.end() && shortAt->second &&
        longAt->second) {
      result.discardedBetween = *longAt->second - *shortAt->second;
    }
    return result;
  }

 private:
  run::RowSettings Row(int number, int count) const {
    run::RowSettings row;
    row.number = number;
    row.drive = drive_.letter;
    row.repeatItem = *ItemOf(count, 0, run::kRepeatItems - 1);
    row.blockSizeItem = *ItemOf(options_.blockKiB * 1024, 8, run::kBlockSizeItems);
    return row;
  }

  // Told while the reporting row's file is still there: what the device has discarded so far.
  void Reported(const run::RunRecord& record) {
    const std::optional<testing_support::DeviceCounters> counters =
        testing_support::ReadDeviceCounters(device_);
    discardsAt_[record.order.number] =
        counters ? std::optional(counters->discardedBytes) : std::nullopt;
    if (record.order.number == kShortRow) {
      const std::optional<run::RowStatus> longRow = window_.owner().Watch().Row(kLongRow);
      longPhaseAtShortReport_ = longRow ? longRow->phase : engine::WorkerPhase::Finished;
    }
  }

  const Options& options_;
  drives::Drive drive_;
  std::string device_;
  std::map<int, std::optional<std::uint64_t>> discardsAt_;
  engine::WorkerPhase longPhaseAtShortReport_ = engine::WorkerPhase::Starting;
  OwnerOnLoop window_;
};

void PrintRun(int round, Kind kind, const RunResult& run) {
  std::printf("round %d  %-14s long row: write %7.1f MB/s, read %7.1f MB/s, %5.1f s", round,
              NameOf(kind), run.longWrite, run.longRead, run.seconds);
  if (kind != Kind::Alone) {
    std::printf("; short row reported in its %s", PhaseText(run.longPhaseAtShortReport));
    if (run.discardedBetween) {
      std::printf(", %.0f MiB discarded between the reports",
                  static_cast<double>(*run.discardedBetween) / 1048576.0);
    }
    if (run.measuredWhileFreeing) std::printf(" (record: measured while freeing)");
  }
  std::printf("\n");
  std::fflush(stdout);
}

int Main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::int64_t blockBytes = std::int64_t{options->blockKiB} * 1024;
  const std::int64_t longBytes = blockBytes * options->longCount;
  const std::int64_t shortBytes = blockBytes * options->shortCount;

  // The loop device's file system, in a mount namespace of this process alone (entered before
  // any thread starts).
  std::optional<bench::ScratchFolder> imageFolder;
  std::unique_ptr<LoopMount> mount;
  fs::path place;
  if (options->directory) {
    const std::optional<fs::path> directory = bench::ExistingDirectory(*options->directory);
    if (!directory) return kExitUsage;
    place = *directory;
  } else {
    const std::string problem = testing_support::EnterPrivateMountNamespace();
    if (!problem.empty()) {
      std::fprintf(stderr, "no loop device: %s (or measure in a folder with --directory)\n",
                   problem.c_str());
      return kExitUsage;
    }
    const std::optional<fs::path> parent = bench::ExistingDirectory(options->imageParent);
    if (!parent) return kExitUsage;
    imageFolder.emplace(*parent, "korvalo-freeing");
    if (imageFolder->path().empty()) {
      std::fprintf(stderr, "cannot make a scratch folder in %s\n", parent->c_str());
      return kExitUsage;
    }
    LoopMount::Options loop;
    // Both files with a quarter to spare, and the file system's own share.
    loop.sizeBytes = (longBytes + shortBytes) * 5 / 4 + (std::int64_t{512} << 20);
    loop.mkfs = {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"};
    loop.mountType = "ext4";
    loop.mountOptions = "discard";
    loop.directIo = true;
    std::string why;
    mount = LoopMount::Create(imageFolder->path().string(), loop, &why);
    if (!mount) {
      std::fprintf(stderr, "no ext4 with discard on a loop device: %s\n", why.c_str());
      return kExitUsage;
    }
    place = mount->MountPoint();
  }
  // Inside the mount, removed before it goes.
  const bench::ScratchFolder scratch(place, "korvalo-freeing");
  if (scratch.path().empty()) {
    std::fprintf(stderr, "cannot make a scratch folder in %s\n", place.c_str());
    return kExitUsage;
  }
  const std::optional<drives::Drive> drive = PointDriveCAtHostDisk(scratch.path());
  if (!drive) {
    std::fprintf(stderr, "the mount table lists no drive for %s\n", scratch.path().c_str());
    return kExitUsage;
  }
  const std::string device = mount ? mount->Device() : drive->source;
  struct statvfs space {};
  if (::statvfs(scratch.path().c_str(), &space) != 0 ||
      static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize) <
          static_cast<double>(longBytes + shortBytes) * 1.1) {
    std::fprintf(stderr, "%s needs %.1f GiB free\n", scratch.path().c_str(),
                 static_cast<double>(longBytes + shortBytes) * 1.1 / (1 << 30));
    return kExitUsage;
  }
  const bool counted = testing_support::ReadDeviceCounters(device).has_value();
  std::signal(SIGINT, Interrupted);
  std::signal(SIGTERM, Interrupted);

  std::printf("A long row's write rate beside a short row on the same disk, its blocks held\n"
              "while the long row measures, against freed at once when the short row reports\n");
  std::printf("  %s %s on %s (%s)%s\n", drive->fsType.c_str(), drive->mountOptions.c_str(),
              device.c_str(), mount ? "loop device, direct I/O" : "given folder",
              counted ? "" : "; its discard counter cannot be read");
  std::printf("  long row %d KiB x %d (%.1f GiB), short row %d KiB x %d (%.1f GiB), sequential;\n"
              "  %d rounds of three runs, the order reversed every other round\n\n",
              options->blockKiB, options->longCount, static_cast<double>(longBytes) / (1 << 30),
              options->blockKiB, options->shortCount, static_cast<double>(shortBytes) / (1 << 30),
              options->rounds);

  Bench bench(*options, *drive, device);
  {
    const std::optional<RunResult> warmUp = bench.Run(Kind::Alone);
    if (!warmUp) {
      bench.WaitForFreeing();
      return kExitRunFailed;
    }
    std::printf("warm-up  %-14s long row: write %7.1f MB/s (not counted)\n", "alone",
                warmUp->longWrite);
  }
  std::array<bench::Series, 3> write;
  std::array<bench::Series, 3> read;
  bench::Series heldOverAlone, freedOverAlone, heldOverFreed, heldOverFreedRead;
  int heldDiscarded = 0;
  int inWrite = 0;
  for (int round = 1; round <= options->rounds; ++round) {
    std::array<RunResult, 3> runs;
    std::array<Kind, 3> order = kKinds;
    if (round % 2 == 0) std::reverse(order.begin(), order.end());
    for (const Kind kind : order) {
      const std::optional<RunResult> run = bench.Run(kind);
      if (!run) {
        bench.WaitForFreeing();
        return kExitRunFailed;
      }
      PrintRun(round, kind, *run);
      runs[static_cast<std::size_t>(kind)] = *run;
    }
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
      write[k].values.push_back(runs[k].longWrite);
      read[k].values.push_back(runs[k].longRead);
    }
    const RunResult& alone = runs[static_cast<std::size_t>(Kind::Alone)];
    const RunResult& held = runs[static_cast<std::size_t>(Kind::Held)];
    const RunResult& freed = runs[static_cast<std::size_t>(Kind::FreedAtOnce)];
    heldOverAlone.values.push_back(held.longWrite / alone.longWrite);
    freedOverAlone.values.push_back(freed.longWrite / alone.longWrite);
    heldOverFreed.values.push_back(held.longWrite / freed.longWrite);
    heldOverFreedRead.values.push_back(held.longRead / freed.longRead);
    if (held.discardedBetween.value_or(0) > 0) ++heldDiscarded;
    if (held.longPhaseAtShortReport == engine::WorkerPhase::Write &&
        freed.longPhaseAtShortReport == engine::WorkerPhase::Write) {
      ++inWrite;
    }
  }
  bench.Quiet();

  std::printf("\nThe long row's MB/s, median of %d rounds (quartiles); ratios are medians of the "
              "per-round ratios\n",
              options->rounds);
  std::printf("  %-30s %-36s %s\n", "", "write", "read");
  for (const Kind kind : kKinds) {
    const auto k = static_cast<std::size_t>(kind);
    std::printf("  %-30s %-36s %s\n", NameOf(kind),
                bench::MedianAndQuartiles(write[k], "%.1f").c_str(),
                bench::MedianAndQuartiles(read[k], "%.1f").c_str());
  }
  std::printf("  %-30s %s\n", "write beside, held / alone",
              bench::MedianAndQuartiles(heldOverAlone, "%.3f").c_str());
  std::printf("  %-30s %s\n", "write beside, freed / alone",
              bench::MedianAndQuartiles(freedOverAlone, "%.3f").c_str());
  std::printf("  %-30s %s  goal %s: %s\n", "write held / freed at once",
              bench::MedianAndQuartiles(heldOverFreed, "%.3f").c_str(), kGoal.Text("%.2f").c_str(),
              kGoal.Verdict(heldOverFreed).c_str());
  std::printf("  %-30s %s\n", "read held / freed at once",
              bench::MedianAndQuartiles(heldOverFreedRead, "%.3f").c_str());
  std::printf("\nThe short row reported during the long row's write in both runs beside it in %d "
              "of %d rounds.\n",
              inWrite, options->rounds);
  if (counted) {
    std::printf("Runs with held blocks in which the device discarded anything between the two "
                "reports: %d of %d%s.\n",
                heldDiscarded, options->rounds,
                mount ? "" : " (the device is shared: other programs' discards count too)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
