// korvalo_bench_startup: how long Korvalo takes from exec to its main window's first drawing on
// the X display, and how many times it draws before it settles, beside a minimal Qt Widgets
// program showing an empty window of the main window's size (korvalo_bench_empty_window), against
// the goals of at most 20 ms more than that window and one drawing.
//
// The drawings are seen from outside, as the X server sees them: the bench watches the root
// window for new windows and asks the DAMAGE extension to report every change of a new window's
// contents, counting the launched program's own windows only (not a window manager's frames).
// The report that follows a window's mapping is the server's fill of its background and is left
// out; the first one after it is the launch's first drawing. Reports within kSameDrawingMs of the
// one before by the server's clock belong to the same drawing (one picture put on screen in
// several rectangles); the program has settled once kSettledMs pass without one. The program is
// then ended with SIGTERM and its peak resident size read from wait4. Both programs run on the
// same X display (Xvfb where none is given) with the same private session bus. The first launch
// of each program is a warm-up that fills the page cache and is not counted; then each round
// launches both, alternating which goes first (an even number of rounds, so each goes first
// equally often), and the round's difference Korvalo - reference is judged, with its quartiles
// over the rounds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/desktop_session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kShownTimeoutMs = 30'000;
// Reports this close together by the server's clock (whole ms) are one drawing.
constexpr std::uint32_t kSameDrawingMs = 2;
// No report for this long: the window has settled.
constexpr double kSettledMs = 700;
// The goals: Korvalo's first drawing at most this much later than the empty window's, and one
// drawing before it settles.
constexpr double kGoalExtraMs = 20;
constexpr int kGoalDrawings = 1;

struct Options {
  fs::path program;
  fs::path reference;
  int rounds = 20;
  bool verbose = false;
};

struct Launch {
  bool shown = false;
  double firstMs = 0;  // from just before fork to the first drawing
  double lastMs = 0;   // and to the last one before it settled
  int drawings = 0;
  std::vector<double> reports;          // every report, ms after fork
  std::vector<std::uint32_t> serverMs;  // and its time on the server
  std::vector<std::string> areas;       // and what it covered: "WxH+X+Y" in its window
  double backgroundMs = -1;             // when the server filled the mapped window's background
  long peakRssKiB = 0;
  std::string failure;
};

struct Program {
  std::string name;
  fs::path path;
  std::vector<Launch> launches;  // counted launches only
};

fs::path OwnFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

void PrintUsage() {
  std::fprintf(stderr,
               "usage: korvalo_bench_startup [PROGRAM] [--rounds N] [--reference PATH] "
               "[--verbose]\n"
               "  PROGRAM         the korvalo executable (default: ../app/korvalo beside this "
               "program)\n"
               "  --rounds N      counted launches of each program, at least 2 (default 20; an "
               "odd number is raised by one)\n"
               "  --reference P   the reference program (default: korvalo_bench_empty_window "
               "beside this program)\n"
               "  --verbose       let the programs' own output through, and print each launch\n");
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

// The X display as the bench watches it: every window made on it, and every drawing into one.
class DrawingWatch {
 public:
  // nullptr, saying why on stderr, where the display or its DAMAGE extension is missing.
  static std::unique_ptr<DrawingWatch> Open() {
    auto watch = std::unique_ptr<DrawingWatch>(new DrawingWatch);
    int screenNumber = 0;
    watch->connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(watch->connection_) != 0) {
      std::fprintf(stderr, "cannot connect to the X display %s\n", std::getenv("DISPLAY"));
      return nullptr;
    }
    const xcb_query_extension_reply_t* damage =
        xcb_get_extension_data(watch->connection_, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0) {
      std::fprintf(stderr, "the X display has no DAMAGE extension\n");
      return nullptr;
    }
    watch->damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    // The extension answers a client only once it has said which version it speaks.
    free(xcb_damage_query_version_reply(
        watch->connection_, xcb_damage_query_version(watch->connection_, 1, 1), nullptr));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(watch->connection_));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(watch->connection_, screens.data->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(watch->connection_);
    return watch;
  }

  ~DrawingWatch() { xcb_disconnect(connection_); }
  DrawingWatch(const DrawingWatch&) = delete;
  DrawingWatch& operator=(const DrawingWatch&) = delete;

  struct Report {
    double at = 0;               // ms after the launch's start, as the bench received it
    std::uint32_t serverMs = 0;  // the server's time of the drawing
    xcb_window_t window = 0;
    xcb_rectangle_t area{};  // what the drawing covered, in the window
    // The server's own fill of the window's background as it was mapped, before the program
    // drew anything: the report that follows the window's MapNotify.
    bool background = false;
  };

  // Reads what happened on the display until `deadline`, or until the first drawing where
  // `untilDrawn`; appends each drawing report to `reports`. False where the connection broke.
  bool Follow(Clock::time_point start, Clock::time_point deadline, bool untilDrawn,
              std::vector<Report>& reports) {
    const std::size_t before = reports.size();
    while (true) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto at = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        Take(*event, at, reports);
        free(event);
      }
      if (xcb_connection_has_error(connection_) != 0) return false;
      if (untilDrawn && reports.size() > before) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return true;
      pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&readable, 1, static_cast<int>(std::min<long>(left, 1000)));
    }
  }

  // The process that says it owns the window (_NET_WM_PID, which Qt sets on its windows; a
  // window manager's frame around it has none), or 0.
  std::uint32_t OwnerOf(xcb_window_t window) {
    if (pidAtom_ == XCB_NONE) {
      xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
          connection_, xcb_intern_atom(connection_, 0, 11, "_NET_WM_PID"), nullptr);
      if (atom != nullptr) pidAtom_ = atom->atom;
      free(atom);
    }
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::uint32_t pid = 0;
    if (property != nullptr && xcb_get_property_value_length(property) == 4) {
      std::memcpy(&pid, xcb_get_property_value(property), 4);
    }
    free(property);
    return pid;
  }

 private:
  DrawingWatch() = default;

  void Take(const xcb_generic_event_t& event, double at, std::vector<Report>& reports) {
    const int type = event.response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
      // Each new window's drawings are reported to us; the server forgets the watch with the
      // window.
      const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
      xcb_damage_create(connection_, xcb_generate_id(connection_), created.window,
                        XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
      xcb_flush(connection_);
    } else if (type == XCB_MAP_NOTIFY) {
      justMapped_ = reinterpret_cast<const xcb_map_notify_event_t&>(event).window;
    } else if (type == damageEvent_) {
      const auto& damage = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
      const bool background = damage.drawable == justMapped_;
      justMapped_ = XCB_NONE;
      reports.push_back({at, damage.timestamp, damage.drawable, damage.area, background});
    }
  }

  xcb_connection_t* connection_ = nullptr;
  int damageEvent_ = -1;
  xcb_atom_t pidAtom_ = XCB_NONE;
  xcb_window_t justMapped_ = XCB_NONE;
};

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

Launch LaunchOnce(const fs::path& program, DrawingWatch& watch, bool verbose) {
  Launch launch;
  const std::vector<std::string> environment = EnvironmentWith({{"QT_QPA_PLATFORM", "xcb"}});
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string path = program.string();
  char* const childArgv[] = {const_cast<char*>(path.c_str()), nullptr};

  // What the last launch left on the display (its windows' ends) is not this one's.
  std::vector<DrawingWatch::Report> seen;
  watch.Follow(Clock::now(), Clock::now(), false, seen);
  seen.clear();

  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    launch.failure = std::string("fork: ") + std::strerror(errno);
    return launch;
  }
  if (pid == 0) {
    // The child: only async-signal-safe calls from here to exec.
    if (!verbose) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execve(path.c_str(), childArgv, envp.data());
    ::_exit(127);
  }

  // Only the program's own windows count, not a window manager's frames around them; which
  // windows are its is asked once each, while it runs.
  std::map<xcb_window_t, bool> own;
  std::vector<double>& reports = launch.reports;
  const auto keepOwn = [&] {
    for (const DrawingWatch::Report& report : seen) {
      auto [known, added] = own.try_emplace(report.window, false);
      if (added) known->second = watch.OwnerOf(report.window) == static_cast<std::uint32_t>(pid);
      if (known->second && report.background) launch.backgroundMs = report.at;
      if (known->second && !report.background) {
        reports.push_back(report.at);
        launch.serverMs.push_back(report.serverMs);
        launch.areas.push_back(std::to_string(report.area.width) + "x" +
                               std::to_string(report.area.height) + "+" +
                               std::to_string(report.area.x) + "+" +
                               std::to_string(report.area.y));
      }
    }
    seen.clear();
  };
  const Clock::time_point giveUp = start + std::chrono::milliseconds(kShownTimeoutMs);
  bool connected = true;
  while (connected && reports.empty() && Clock::now() < giveUp) {
    connected = watch.Follow(start, giveUp, true, seen);
    keepOwn();
  }
  // Then every drawing until none comes for kSettledMs.
  while (connected && !reports.empty()) {
    const std::size_t before = reports.size();
    const Clock::time_point quietUntil =
        start + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::milli>(reports.back() + kSettledMs));
    connected = watch.Follow(start, quietUntil, false, seen);
    keepOwn();
    if (reports.size() == before) break;
  }
  if (!reports.empty()) {
    launch.shown = true;
    launch.firstMs = reports.front();
    launch.lastMs = reports.back();
    launch.drawings = 1;
    // By the server's clock: a busy machine may hand the bench one drawing's reports apart.
    for (std::size_t i = 1; i < reports.size(); ++i) {
      if (launch.serverMs[i] - launch.serverMs[i - 1] > kSameDrawingMs) ++launch.drawings;
    }
  } else {
    launch.failure = connected ? "no drawing within 30 s" : "the X connection broke";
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

// Runs the warm-up and the counted rounds of both programs; false when a launch failed (the
// reason is printed).
bool Measure(std::vector<Program>& programs, DrawingWatch& watch, const Options& options) {
  std::printf("\n== 1 warm-up + %d counted launches each ==\n", options.rounds);
  for (Program& program : programs) {
    const Launch warmUp = LaunchOnce(program.path, watch, options.verbose);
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
      const Launch launch = LaunchOnce(program.path, watch, options.verbose);
      if (!launch.shown) {
        std::printf("%s: launch %d failed: %s\n", program.name.c_str(), round + 1,
                    launch.failure.c_str());
        return false;
      }
      if (options.verbose) {
        std::printf(
            "%s: mapped %.1f ms, first drawing %.1f ms, %d drawing(s), the last %.1f ms; "
            "reports at",
            program.name.c_str(), launch.backgroundMs, launch.firstMs, launch.drawings,
            launch.lastMs);
        for (std::size_t i = 0; i < launch.reports.size(); ++i) {
          std::printf(" %.1f (server +%u, %s)", launch.reports[i],
                      launch.serverMs[i] - launch.serverMs.front(), launch.areas[i].c_str());
        }
        std::printf("\n");
      }
      program.launches.push_back(launch);
    }
  }

  std::printf("%-10s %30s %10s %30s %12s\n", "program", "first drawing ms", "drawings",
              "last drawing ms", "peak RSS MiB");
  for (const Program& program : programs) {
    bench::Series first;
    bench::Series last;
    bench::Series drawings;
    bench::Series rss;
    for (const Launch& launch : program.launches) {
      first.values.push_back(launch.firstMs);
      last.values.push_back(launch.lastMs);
      drawings.values.push_back(launch.drawings);
      rss.values.push_back(static_cast<double>(launch.peakRssKiB) / 1024.0);
    }
    char counts[32];
    std::snprintf(counts, sizeof counts, "%.0f-%.0f", drawings.Min(), drawings.Max());
    std::printf("%-10s %30s %10s %30s %12.1f\n", program.name.c_str(),
                bench::MedianAndQuartiles(first, "%.1f").c_str(), counts,
                bench::MedianAndQuartiles(last, "%.1f").c_str(), rss.Median());
  }
  // Both programs of a round ran back to back: a drift of the machine between rounds moves both.
  bench::Series extra;
  int oneDrawing = 0;
  for (std::size_t i = 0; i < programs[0].launches.size(); ++i) {
    extra.values.push_back(programs[0].launches[i].firstMs - programs[1].launches[i].firstMs);
    if (programs[0].launches[i].drawings == kGoalDrawings) ++oneDrawing;
  }
  const bench::Goal goal = bench::Goal::AtMost(kGoalExtraMs);
  std::printf("korvalo - reference, first drawing, per round: %s ms; goal %s ms: %s\n",
              bench::MedianAndQuartiles(extra, "%+.1f").c_str(), goal.Text("%+.0f").c_str(),
              goal.Verdict(extra).c_str());
  std::printf("korvalo drew once before settling in %d of %zu launches; goal: all\n", oneDrawing,
              programs[0].launches.size());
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
  const std::optional<bench::DesktopSession> session = bench::DesktopSession::Start(true);
  if (!session) return 2;
  const std::unique_ptr<DrawingWatch> watch = DrawingWatch::Open();
  if (!watch) return 2;
  std::printf(
      "start-up, exec to the first drawing the X server reports (DAMAGE), and drawings "
      "until %.0f ms pass without one; peak RSS is the median of the launches\n",
      kSettledMs);
  std::printf("korvalo:   %s\nreference: %s\nin:        %s\n", options->program.c_str(),
              options->reference.c_str(), session->Description().c_str());
  return Measure(programs, *watch, *options) ? 0 : 1;
}
