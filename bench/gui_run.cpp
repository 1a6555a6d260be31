// korvalo_bench_gui_run: how the main window bears a four-row run with 4096 KB blocks. It
// builds the real main window offscreen over a drive c: whose root is a fresh folder on the disk
// to measure, waits until the window is on screen, and then, with a 1 ms precise timer ticking
// on the GUI thread, measures three phases in turn:
//
//   idle      the window shown, nothing running (a few seconds);
//   run       rows 1 to 4 checked, 4096 KB blocks, the chosen repeat count, start pressed from
//             inside the event loop, until every row has reported;
//   reference the window idle again, as long as the run took.
//
// The longest gap between two ticks is the longest time the event loop could not turn: the GUI
// thread's longest stall. Peak resident size (VmHWM) is read after the idle phase and after the
// run. Each row's MB/s are read from the result list, as a user reads them. The folder and every
// work file in it are removed at the end.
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

#include "bench/scratch.h"
#include "drives/drive_table.h"
#include "system/message_box.h"
#include "toolkit/application.h"
#include "toolkit/drive_combo_box.h"
#include "toolkit/font_setup.h"
#include "toolkit/form.h"
#include "ui/mainform.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 4;
constexpr std::int64_t kBlockBytes = 4096 * 1024;
constexpr int kReportLines = 15;
constexpr double kStallTargetMs = 50;
constexpr double kRssTargetMiB = 100;

struct Options {
  fs::path parent = "/var/tmp";
  int repeat = 256;
  double idleSeconds = 3;
  double timeoutSeconds = 3600;
};

void PrintUsage() {
  std::fprintf(stderr,
               "usage: korvalo_bench_gui_run [--dir DIR] [--repeat N] [--idle-seconds S] "
               "[--timeout-seconds S]\n"
               "  --dir DIR            where the scratch folder goes, on the disk to measure "
               "(default /var/tmp)\n"
               "  --repeat N           blocks per row, an item of the repeat list (default 256: "
               "1 GiB per row)\n"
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
    const platform::DriveTable host = platform::HostDriveTable();
    platform::Drive drive;
    if (const std::optional<char> letter = host.DriveOfPath(folder.string())) {
      drive = *host.Find(*letter);
    }
    drive.letter = 'c';
    drive.type = platform::DriveType::Fixed;
    drive.root = folder.string();
    if (drive.mountPoint.empty()) drive.mountPoint = folder.string();
    description_ = drive.source + " (" + drive.fsType + ", " +
                   std::to_string(drive.bytesPerSector) + "-byte sectors)";
    platform::SetDriveTableForTesting(
        std::make_shared<const platform::DriveTable>(platform::DriveTable::FromDrives({drive})));
  }
  ~ScratchDrive() { platform::SetDriveTableForTesting(nullptr); }
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;
  const std::string& description() const { return description_; }

 private:
  std::string description_;
};

// Answers every message box with OK (a modal box would stop an unattended run) and remembers
// that one came: a worker asks for a box only when it cannot measure.
class UnattendedBoxes final : public platform::MessageBoxProvider {
 public:
  UnattendedBoxes() { platform::SetMessageBoxProvider(this); }
  ~UnattendedBoxes() override { platform::SetMessageBoxProvider(nullptr); }
  UnattendedBoxes(const UnattendedBoxes&) = delete;
  UnattendedBoxes& operator=(const UnattendedBoxes&) = delete;

  int Show(const std::string& text, const std::string& caption, platform::UINT) override {
    const std::lock_guard lock(mutex_);
    std::fprintf(stderr, "message box [%s]: %s\n", caption.c_str(), text.c_str());
    shown_ = true;
    return platform::IDOK;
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
  std::printf("\n%-10s %8s %11s %8s %7s %10s %10s %8s %9s %9s\n", "phase", "seconds", "longest ms",
              "mean ms", "ticks", "gaps >16ms", "gaps >50ms", "GUI cpu", "GUI wait", "all cpu");
  for (const Phase& phase : phases) {
    std::printf("%-10s %8.1f %11.1f %8.3f %7lld %10lld %10lld %6.0fms %7.0fms %7.0fms\n",
                phase.name.c_str(), phase.seconds, phase.longestMs, phase.meanMs,
                static_cast<long long>(phase.ticks), static_cast<long long>(phase.over16),
                static_cast<long long>(phase.over50), phase.schedule.cpuMs, phase.schedule.waitMs,
                phase.schedule.processCpuMs);
  }
  std::printf(
      "(GUI cpu: processor time of the GUI thread; GUI wait: time it was ready to run but "
      "waited for a processor; all cpu: processor time of the whole process)\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The window is measured offscreen unless the caller chose a platform.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application application(argc, argv);
  application.Initialize();
  application.SetTitle(QStringLiteral("Korvalo"));
  platform::RegisterFontSubstitutes();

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
  const UnattendedBoxes boxes;

  const std::unique_ptr<TfrmMain> form = platform::CreateForm<TfrmMain>();
  frmMain = form.get();
  const std::array<QCheckBox*, kRows> checks = {form->chkDisk1, form->chkDisk2, form->chkDisk3,
                                                form->chkDisk4};
  const std::array<platform::TDriveComboBox*, kRows> drives = {form->Disk1, form->Disk2,
                                                               form->Disk3, form->Disk4};
  const std::array<QComboBox*, kRows> blockSizes = {
      form->lstSelectBlockSize1, form->lstSelectBlockSize2, form->lstSelectBlockSize3,
      form->lstSelectBlockSize4};
  const std::array<QComboBox*, kRows> repeats = {form->lstSelectRepeat1, form->lstSelectRepeat2,
                                                 form->lstSelectRepeat3, form->lstSelectRepeat4};
  for (int row = 0; row < kRows; ++row) {
    checks[row]->setChecked(true);
    drives[row]->SetDrive('c');
    blockSizes[row]->setCurrentIndex(blockSizes[row]->findText(QStringLiteral("4096")));
    repeats[row]->setCurrentIndex(repeats[row]->findText(QString::number(options->repeat)));
  }

  form->show();
  QElapsedTimer waited;
  waited.start();
  while (form->windowHandle() == nullptr || !form->windowHandle()->isExposed()) {
    if (waited.elapsed() > 10'000) {
      std::fprintf(stderr, "the window did not appear\n");
      return 2;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  std::printf(
      "GUI thread stalls and peak memory of a four-row run, 4096 KB x %d blocks per row "
      "(%.2f GiB each)\n",
      options->repeat, static_cast<double>(bytesPerRow) / (1 << 30));
  std::printf("drive c: = %s on %s; platform %s\n", scratch.path().c_str(),
              drive.description().c_str(), QGuiApplication::platformName().toUtf8().constData());
  std::fflush(stdout);

  StallMeter meter;
  std::vector<Phase> phases;
  phases.push_back(MeasureIdle("idle", meter, options->idleSeconds));
  const long idlePeakKiB = StatusKiB("VmHWM");

  // The run: start pressed from inside the event loop, so the click's own work counts too.
  QEventLoop loop;
  bool timedOut = false;
  QObject::connect(form.get(), &TfrmMain::WorkerEnded, &loop, [&] {
    if (form->Run().Outstanding() == 0) loop.quit();
  });
  QTimer::singleShot(static_cast<int>(options->timeoutSeconds * 1000), &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  QTimer::singleShot(0, &loop, [&] {
    form->cmdexecute->click();
    if (form->Run().Outstanding() == 0) loop.quit();
  });
  const ThreadSchedule runBefore = ReadThreadSchedule();
  const Clock::time_point runStart = Clock::now();
  meter.Start();
  loop.exec();
  meter.Stop();
  const double runSeconds = std::chrono::duration<double>(Clock::now() - runStart).count();
  phases.push_back(Record("run", meter, runSeconds, runBefore));
  const long runPeakKiB = StatusKiB("VmHWM");
  const std::vector<std::pair<double, double>> runLongGaps = meter.LongGaps();

  phases.push_back(MeasureIdle("reference", meter, runSeconds));
  PrintPhases(phases);

  for (const auto& [began, ms] : runLongGaps) {
    std::printf("run: a %.1f ms stall began %.2f s after start was pressed\n", ms, began);
  }

  std::printf("\n%-4s %12s %12s\n", "row", "write MB/s", "read MB/s");
  const QListWidget& list = *form->ResultBox;
  int reports = 0;
  for (int first = 0; first + kReportLines <= list.count(); first += kReportLines) {
    const int row = list.item(first + 1)->text().section(QChar(0x756A), 0, 0).toInt();  // "番"
    std::printf("%-4d %12s %12s\n", row, RateOf(list.item(first + 7)->text()).c_str(),
                RateOf(list.item(first + 8)->text()).c_str());
    ++reports;
  }

  std::printf("\n%-28s %10s %10s\n", "peak resident size (VmHWM)", "MiB", "target");
  std::printf("%-28s %10.1f %10s\n", "idle window", MiB(idlePeakKiB), "");
  std::printf("%-28s %10.1f %10s\n", "four-row run", MiB(runPeakKiB),
              MiB(runPeakKiB) < kRssTargetMiB ? "ok" : "high");
  std::printf(
      "\nlongest stall during the run %.1f ms (idle reference %.1f ms) against the %.0f ms "
      "target: %s\n",
      phases[1].longestMs, phases[2].longestMs, kStallTargetMs,
      phases[1].longestMs < kStallTargetMs ? "ok" : "high");

  frmMain = nullptr;
  if (timedOut) {
    std::printf("the run did not end within %.0f s\n", options->timeoutSeconds);
    return 1;
  }
  if (reports != kRows || boxes.Shown()) {
    std::printf("%d of %d rows reported\n", reports, kRows);
    return 1;
  }
  return 0;
}
