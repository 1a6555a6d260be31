// korvalo_bench_gui_run: how the main window bears four-row runs with 4096 KB blocks. It starts
// the program as the program starts itself (the main window, the About dialog and the desktop
// companion), on an X display (Xvfb where none is given) with a private session bus, over a
// drive c: whose root is a fresh folder on the disk to measure. Once the window is on screen, with
// a 1 ms precise timer ticking on the GUI thread, it measures:
//
//   idle       the window shown, nothing running (a few seconds);
//   then, for each round:
//   run        rows 1 to 4 checked, 4096 KB blocks, the chosen repeat count, start pressed from
//              inside the event loop, until every row has reported;
//   reference  the window idle again, as long as the run took, once the file system has freed
//              the run's work files.
//
// The longest gap between two ticks is the longest time the event loop could not turn: the GUI
// thread's longest stall. The peak resident size (VmHWM) is reset before each run and read after
// it. Each round's run is judged against the goals (no stall over 16 ms, at most 55 MiB) on the
// quartiles over the rounds. Each row's MB/s are read from the result list, as a user reads
// them. The folder and every work file in it are removed at the end.
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/desktop_session.h"
#include "bench/scratch.h"
#include "drives/drive_table.h"
#include "system/file_io.h"
#include "system/message_box.h"
#include "toolkit/drive_combo_box.h"
#include "ui/mainform.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = run::kRowCount;
constexpr std::int64_t kBlockBytes = 4096 * 1024;
constexpr int kReportLines = 15;
// The goals: no stall a 60 Hz screen would show (one frame), and no more memory than the last
// measured peak of such a run.
constexpr double kStallGoalMs = 16;
constexpr double kRssGoalMiB = 55;
// Freeing four work files of several GiB can take a minute on a slow disk.
constexpr int kFreeingTimeoutMs = 600'000;

struct Options {
  fs::path parent = "/var/tmp";
  int repeat = 256;
  int rounds = 3;
  double idleSeconds = 3;
  double timeoutSeconds = 3600;
};

void PrintUsage() {
  std::fprintf(stderr,
               "usage: korvalo_bench_gui_run [--dir DIR] [--repeat N] [--rounds N] "
               "[--idle-seconds S] [--timeout-seconds S]\n"
               "  --dir DIR            where the scratch folder goes, on the disk to measure "
               "(default /var/tmp)\n"
               "  --repeat N           blocks per row, an item of the repeat list (default 256: "
               "1 GiB per row)\n"
               "  --rounds N           runs, each with its idle reference (default 3)\n"
               "  --idle-seconds S     length of the idle phase before the run (default 3)\n"
               "  --timeout-seconds S  give up on a run that takes longer (default 3600)\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const char* value = argv[++i];
    if (arg == "--dir") {
      options.parent = value;
    } else if (arg == "--repeat") {
      options.repeat = std::atoi(value);
    } else if (arg == "--rounds") {
      if (!bench::ParsePositive(value, options.rounds)) return std::nullopt;
    } else if (arg == "--idle-seconds") {
      options.idleSeconds = std::atof(value);
    } else if (arg == "--timeout-seconds") {
      options.timeoutSeconds = std::atof(value);
    } else {
      return std::nullopt;
    }
  }
  if (options.idleSeconds <= 0 || options.timeoutSeconds <= 0) return std::nullopt;
  return options;
}

// Makes drive c: the scratch folder, with the real drive's sector size and file system, for
// the object's lifetime.
class ScratchDrive {
 public:
  explicit ScratchDrive(const fs::path& folder) {
    const drives::DriveTable host = drives::HostDriveTable();
    drives::Drive drive;
    if (const std::optional<char> letter = host.DriveOfPath(folder.string())) {
      drive = *host.Find(*letter);
    }
    drive.letter = 'c';
    drive.type = drives::DriveType::Fixed;
    drive.root = folder.string();
    if (drive.mountPoint.empty()) drive.mountPoint = folder.string();
    description_ = drive.source + " (" + drive.fsType + ", " +
                   std::to_string(drive.bytesPerSector) + "-byte sectors)";
    drives::SetDriveTableForTesting(
        std::make_shared<const drives::DriveTable>(drives::DriveTable::FromDrives({drive})));
  }
  ~ScratchDrive() { drives::SetDriveTableForTesting(nullptr); }
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;
  const std::string& description() const { return description_; }

 private:
  std::string description_;
};

// Answers every message box with OK (a modal box would stop an unattended run) and remembers
// that one came: a worker asks for a box only when it cannot measure.
class UnattendedBoxes final : public sys::MessageBoxProvider {
 public:
  UnattendedBoxes() { sys::SetMessageBoxProvider(this); }
  ~UnattendedBoxes() override { sys::SetMessageBoxProvider(nullptr); }
  UnattendedBoxes(const UnattendedBoxes&) = delete;
  UnattendedBoxes& operator=(const UnattendedBoxes&) = delete;

  int Show(const std::string& text, const std::string& caption, sys::UINT) override {
    const std::lock_guard lock(mutex_);
    std::fprintf(stderr, "message box [%s]: %s\n", caption.c_str(), text.c_str());
    shown_ = true;
    return sys::IDOK;
  }
  bool Shown() const {
    const std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  bool shown_ = false;
};

// The gaps between the ticks of a 1 ms precise timer on the GUI thread.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }

  void Start() {
    longest_ = 0;
    total_ = 0;
    ticks_ = 0;
    over16_ = 0;
    over50_ = 0;
    long_.clear();
    start_ = last_ = Clock::now();
    timer_.start();
  }
  void Stop() { timer_.stop(); }

  double LongestMs() const { return longest_; }
  double MeanMs() const { return ticks_ > 0 ? total_ / static_cast<double>(ticks_) : 0; }
  std::int64_t Ticks() const { return ticks_; }
  std::int64_t Over16Ms() const { return over16_; }
  std::int64_t Over50Ms() const { return over50_; }
  // Every gap over 50 ms: when it began (seconds from Start) and how long it was (ms).
  const std::vector<std::pair<double, double>>& LongGaps() const { return long_; }

 private:
  void Tick() {
    const Clock::time_point now = Clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    longest_ = std::max(longest_, gap);
    total_ += gap;
    ++ticks_;
    over16_ += gap > 16 ? 1 : 0;
    if (gap > 50) {
      ++over50_;
      const double began = std::chrono::duration<double>(now - start_).count() - gap / 1000;
      long_.emplace_back(began, gap);
    }
  }

  QTimer timer_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::vector<std::pair<double, double>> long_;
  double longest_ = 0;
  double total_ = 0;
  std::int64_t ticks_ = 0;
  std::int64_t over16_ = 0;
  std::int64_t over50_ = 0;
};

// The calling thread's processor time and time spent runnable but waiting for a processor, in
// ms (/proc/thread-self/schedstat), to tell a stall of the program's own from the machine's load.
struct ThreadSchedule {
  double cpuMs = 0;
  double waitMs = 0;
  double processCpuMs = 0;  // of every thread of the process, the workers included
};

ThreadSchedule ReadThreadSchedule() {
  std::ifstream schedstat("/proc/thread-self/schedstat");
  double cpuNs = 0;
  double waitNs = 0;
  schedstat >> cpuNs >> waitNs;
  timespec process{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
  return {cpuNs / 1e6, waitNs / 1e6,
          static_cast<double>(process.tv_sec) * 1e3 + static_cast<double>(process.tv_nsec) / 1e6};
}

struct Phase {
  std::string name;
  double seconds = 0;
  double longestMs = 0;
  double meanMs = 0;
  std::int64_t ticks = 0;
  std::int64_t over16 = 0;
  std::int64_t over50 = 0;
  ThreadSchedule schedule;  // of the GUI thread during the phase
};

Phase Record(const std::string& name, const StallMeter& meter, double seconds,
             const ThreadSchedule& before) {
  const ThreadSchedule after = ReadThreadSchedule();
  Phase phase;
  phase.name = name;
  phase.seconds = seconds;
  phase.longestMs = meter.LongestMs();
  phase.meanMs = meter.MeanMs();
  phase.ticks = meter.Ticks();
  phase.over16 = meter.Over16Ms();
  phase.over50 = meter.Over50Ms();
  phase.schedule = {after.cpuMs - before.cpuMs, after.waitMs - before.waitMs,
                    after.processCpuMs - before.processCpuMs};
  return phase;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), or -1.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

// Runs the event loop for `seconds` with the meter ticking.
Phase MeasureIdle(const std::string& name, StallMeter& meter, double seconds) {
  QEventLoop loop;
  const ThreadSchedule before = ReadThreadSchedule();
  meter.Start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  meter.Stop();
  return Record(name, meter, seconds, before);
}

// The value of a report line "label: value(MB/秒)".
std::string RateOf(const QString& line) {
  const qsizetype colon = line.indexOf(QStringLiteral(": "));
  const qsizetype unit = line.indexOf(QStringLiteral("(MB/"));
  if (colon < 0 || unit < colon) return "?";
  return line.mid(colon + 2, unit - colon - 2).toStdString();
}

void PrintPhases(const std::vector<Phase>& phases) {
  std::printf("\n%-12s %8s %11s %8s %7s %10s %10s %8s %9s %9s\n", "phase", "seconds", "longest ms",
              "mean ms", "ticks", "gaps >16ms", "gaps >50ms", "GUI cpu", "GUI wait", "all cpu");
  for (const Phase& phase : phases) {
    std::printf("%-12s %8.1f %11.1f %8.3f %7lld %10lld %10lld %6.0fms %7.0fms %7.0fms\n",
                phase.name.c_str(), phase.seconds, phase.longestMs, phase.meanMs,
                static_cast<long long>(phase.ticks), static_cast<long long>(phase.over16),
                static_cast<long long>(phase.over50), phase.schedule.cpuMs, phase.schedule.waitMs,
                phase.schedule.processCpuMs);
  }
  std::printf(
      "(GUI cpu: processor time of the GUI thread; GUI wait: time it was ready to run but "
      "waited for a processor; all cpu: processor time of the whole process)\n");
}

// Resets the peak resident size (VmHWM) to the present one, so the next reading is this round's.
void ResetPeakResidentSize() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Round {
  Phase run;
  Phase reference;
  long peakKiB = 0;
  std::vector<std::pair<double, double>> longGaps;
  bool timedOut = false;
};

// One run: start pressed from inside the event loop (so the click's own work counts too), until
// every row has reported; then the idle reference, once the run's work files are freed.
Round MeasureRound(TfrmMain& form, StallMeter& meter, const fs::path& scratch,
                   const Options& options) {
  Round round;
  ResetPeakResidentSize();
  QEventLoop loop;
  // Ends the loop once no row is outstanding; a listener of the run while the round lasts.
  struct RunEnd final : run::RunListener {
    RunEnd(core::MeasuringCore& core, QEventLoop& loop)
        : owner_(core.Owner()), loop_(loop), listening_(core.Listen(*this)) {}
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;
    void RowEnded(int /*number*/, run::RowEnd /*how*/, bool /*runEnded*/) override {
      if (owner_.Outstanding() == 0) loop_.quit();
    }
    run::RunOwner& owner_;
    QEventLoop& loop_;
    core::Listening listening_;
  };
  const RunEnd ended(form.Core(), loop);
  QTimer::singleShot(static_cast<int>(options.timeoutSeconds * 1000), &loop, [&] {
    round.timedOut = true;
    loop.quit();
  });
  QTimer::singleShot(0, &loop, [&] {
    form.cmdexecute->click();
    if (form.Core().Owner().Outstanding() == 0) loop.quit();
  });
  const ThreadSchedule before = ReadThreadSchedule();
  const Clock::time_point start = Clock::now();
  meter.Start();
  loop.exec();
  meter.Stop();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  round.run = Record("run", meter, seconds, before);
  round.peakKiB = StatusKiB("VmHWM");
  round.longGaps = meter.LongGaps();

  // The window has deleted the work files; the file system frees them in the background, which
  // would slow the reference down. Wait for that outside every measurement.
  sys::WaitForPendingDeletions((scratch / "bench001.tmp").c_str(), kFreeingTimeoutMs);
  bench::DirectoryHandle(scratch).SyncFileSystem();
  round.reference = MeasureIdle("reference", meter, seconds);
  return round;
}

int Measure(TfrmMain& form, const Options& options, const fs::path& scratch,
            const std::string& where) {
  const UnattendedBoxes boxes;
  const std::array<QCheckBox*, kRows> checks = {form.chkDisk1, form.chkDisk2, form.chkDisk3,
                                                form.chkDisk4};
  const std::array<toolkit::TDriveComboBox*, kRows> drives = {form.Disk1, form.Disk2, form.Disk3,
                                                               form.Disk4};
  const std::array<QComboBox*, kRows> blockSizes = {
      form.lstSelectBlockSize1, form.lstSelectBlockSize2, form.lstSelectBlockSize3,
      form.lstSelectBlockSize4};
  const std::array<QComboBox*, kRows> repeats = {form.lstSelectRepeat1, form.lstSelectRepeat2,
                                                 form.lstSelectRepeat3, form.lstSelectRepeat4};
  for (int row = 0; row < kRows; ++row) {
    checks[row]->setChecked(true);
    drives[row]->SetDrive('c');
    blockSizes[row]->setCurrentIndex(blockSizes[row]->findText(QStringLiteral("4096")));
    repeats[row]->setCurrentIndex(repeats[row]->findText(QString::number(options.repeat)));
  }

  QElapsedTimer waited;
  waited.start();
  while (form.windowHandle() == nullptr || !form.windowHandle()->isExposed()) {
    if (waited.elapsed() > 10'000) {
      std::fprintf(stderr, "the window did not appear\n");
      return 2;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  const std::int64_t bytesPerRow = kBlockBytes * options.repeat;
  std::printf(
      "GUI thread stalls and peak memory of four-row runs, 4096 KB x %d blocks per row "
      "(%.2f GiB each), %d round%s\n",
      options.repeat, static_cast<double>(bytesPerRow) / (1 << 30), options.rounds,
      options.rounds == 1 ? "" : "s");
  std::printf("%s; platform %s\n", where.c_str(),
              QGuiApplication::platformName().toUtf8().constData());
  std::fflush(stdout);

  StallMeter meter;
  std::vector<Phase> phases;
  phases.push_back(MeasureIdle("idle", meter, options.idleSeconds));
  const long idlePeakKiB = StatusKiB("VmHWM");

  std::vector<Round> rounds;
  for (int i = 1; i <= options.rounds; ++i) {
    rounds.push_back(MeasureRound(form, meter, scratch, options));
    Round& round = rounds.back();
    round.run.name = "run " + std::to_string(i);
    round.reference.name = "reference " + std::to_string(i);
    phases.push_back(round.run);
    phases.push_back(round.reference);
    std::printf(
        "round %d: run %.1f s, longest stall %.1f ms (idle reference %.1f ms), peak %.1f "
        "MiB\n",
        i, round.run.seconds, round.run.longestMs, round.reference.longestMs, MiB(round.peakKiB));
    std::fflush(stdout);
    if (round.timedOut) break;
  }
  PrintPhases(phases);
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    for (const auto& [began, ms] : rounds[i].longGaps) {
      std::printf("run %zu: a %.1f ms stall began %.2f s after start was pressed\n", i + 1, ms,
                  began);
    }
  }

  std::printf("\n%-5s %-4s %12s %12s\n", "round", "row", "write MB/s", "read MB/s");
  const QListWidget& list = *form.ResultBox;
  int reports = 0;
  for (int first = 0; first + kReportLines <= list.count(); first += kReportLines) {
    const int row = list.item(first + 1)->text().section(QChar(0x756A), 0, 0).toInt();  // "番"
    std::printf("%-5d %-4d %12s %12s\n", reports / kRows + 1, row,
                RateOf(list.item(first + 7)->text()).c_str(),
                RateOf(list.item(first + 8)->text()).c_str());
    ++reports;
  }

  bench::Series runStall;
  bench::Series referenceStall;
  bench::Series extraStall;
  bench::Series peakMiB;
  for (const Round& round : rounds) {
    runStall.values.push_back(round.run.longestMs);
    referenceStall.values.push_back(round.reference.longestMs);
    extraStall.values.push_back(round.run.longestMs - round.reference.longestMs);
    peakMiB.values.push_back(MiB(round.peakKiB));
  }
  const bench::Goal stallGoal = bench::Goal::AtMost(kStallGoalMs);
  const bench::Goal rssGoal = bench::Goal::AtMost(kRssGoalMiB);
  std::printf("\nover %zu round%s:\n", rounds.size(), rounds.size() == 1 ? "" : "s");
  std::printf("  longest stall of a run       %s ms; goal %s ms: %s\n",
              bench::MedianAndQuartiles(runStall, "%.1f").c_str(), stallGoal.Text("%.0f").c_str(),
              stallGoal.Verdict(runStall).c_str());
  std::printf("  idle reference, same length  %s ms%s\n",
              bench::MedianAndQuartiles(referenceStall, "%.1f").c_str(),
              stallGoal.Verdict(referenceStall) == "ok"
                  ? ""
                  : " (the idle window stalls this long too: the machine's load)");
  std::printf("  run - reference, per round   %s ms\n",
              bench::MedianAndQuartiles(extraStall, "%+.1f").c_str());
  std::printf("  peak resident size, idle     %.1f MiB\n", MiB(idlePeakKiB));
  std::printf("  peak resident size of a run  %s MiB; goal %s MiB: %s\n",
              bench::MedianAndQuartiles(peakMiB, "%.1f").c_str(), rssGoal.Text("%.0f").c_str(),
              rssGoal.Verdict(peakMiB).c_str());

  const bool timedOut = !rounds.empty() && rounds.back().timedOut;
  if (timedOut) {
    std::printf("the run did not end within %.0f s\n", options.timeoutSeconds);
    return 1;
  }
  if (reports != kRows * options.rounds || boxes.Shown()) {
    std::printf("%d of %d rows reported\n", reports, kRows * options.rounds);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    PrintUsage();
    return 2;
  }
  const auto repeatItem =
      std::find(run::SizeTable.begin(), run::SizeTable.begin() + 8, options->repeat);
  if (repeatItem == run::SizeTable.begin() + 8) {
    std::fprintf(stderr, "--repeat must be one of 128, 256, ..., 16384\n");
    return 2;
  }

  // On X unless the caller chose a platform, with a session bus of its own, as the program meets
  // a desktop.
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  const bool onX = platformName == nullptr || *platformName == '\0';
  if (onX) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  const std::optional<bench::DesktopSession> session = bench::DesktopSession::Start(onX);
  if (!session) return 2;

  const bench::ScratchFolder scratch(options->parent, "korvalo-gui-run");
  if (scratch.path().empty()) {
    std::fprintf(stderr, "cannot create a folder in %s: %s\n", options->parent.c_str(),
                 std::strerror(errno));
    return 2;
  }
  const std::int64_t bytesPerRow = kBlockBytes * options->repeat;
  struct statvfs space {};
  if (::statvfs(scratch.path().c_str(), &space) != 0 ||
      static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize) <
          1.1 * kRows * static_cast<double>(bytesPerRow)) {
    std::fprintf(stderr, "%s has less free space than the run needs (%.1f GiB and a tenth)\n",
                 scratch.path().c_str(), kRows * static_cast<double>(bytesPerRow) / (1 << 30));
    return 2;
  }
  const ScratchDrive drive(scratch.path());
  const std::string where = "drive c: = " + scratch.path().string() + " on " + drive.description() +
                            "; " + session->Description();

  int exitCode = 2;
  app::RunProgram(argc > 0 ? 1 : 0, argv, [&](TfrmMain& form) {
    QTimer::singleShot(0, &form, [&] {
      exitCode = Measure(form, *options, scratch.path(), where);
      form.close();
    });
  });
  return exitCode;
}
