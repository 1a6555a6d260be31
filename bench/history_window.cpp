// The history window opening on a long history: from the 履歴 button to a table ready to show,
// the file read on the window's background thread and the table sorted newest first.
//
//   korvalo_bench_history_window [records] [rounds] [rows|tests]
//
// Writes `records` (default 100000) records into a history in a temporary folder, rows' records
// or deep-queue tests' (a few kilobytes each), then opens the window on it `rounds` times
// (default 5), offscreen; prints the median with its spread against the goal of one second, the
// longest the GUI thread went without turning its event loop meanwhile (a timer asks every
// millisecond), and the process's peak resident size.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/scratch.h"
#include "history/history_reader.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "ui/historyform.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int records = 100000;
  int rounds = 5;
  const bool tests = argc > 3 && std::string(argv[3]) == "tests";
  if ((argc > 1 && !bench::ParsePositive(argv[1], records)) ||
      (argc > 2 && !bench::ParsePositive(argv[2], rounds)) ||
      (argc > 3 && !tests && std::string(argv[3]) != "rows")) {
    std::fprintf(stderr, "usage: %s [records] [rounds] [rows|tests]\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  const bench::ScratchFolder scratch(std::filesystem::temp_directory_path(), "korvalo-history-window");
  const std::string path = (scratch.path() / "history.jsonl").string();
  {
    std::ofstream out(path, std::ios::binary);
    history::HistoryRecord record;
    record.run.order = {1, 'c', "c:\\bench001.tmp", 8192, 128, false};
    drives::Drive drive;
    drive.letter = 'c';
    drive.mountPoint = "/";
    drive.fsType = "ext4";
    record.run.drive = drive;
    record.run.details = {8192, 128, {true, 128, 128, 9}, {}, {true, 128, 128, 3}, {}, true, false};
    record.identity.serial = "S4EWNX0R123456";
    history::QueueRecord test;
    if (tests) {
      test.runId = std::string(32, '0');
      test.provenance = {"0.5.0.28", "bench-host", "6.1.0"};
      test.drive = drive;
      test.drive.type = drives::DriveType::Fixed;
      test.drive.root = "/";
      test.drive.source = "/dev/vda1";
      test.identity = record.identity;
      test.fileBytes = std::int64_t{1} << 30;
      test.loopsAsked = 5;
      test.loopNanoseconds = 5'000'000'000;
      test.result.test = {engine::OffsetOrder::Random, engine::QueueMix::Read, 70, 4096, 32, 1};
      test.result.engine = sys::IoQueueEngine::IoUring;
      for (int loop = 0; loop < 5; ++loop) {
        engine::QueueLoop measured;
        measured.nanoseconds = 5'000'000'000;
        measured.bytes = (std::uint64_t{400} << 20) * 5 + static_cast<std::uint64_t>(loop) * 4096;
        measured.read = {measured.bytes, measured.bytes / 4096,
                         {measured.bytes / 4096, 9'000, 20'000, 30'000, 40'000, 50'000, 60'000,
                          70'000, 25'000}};
        measured.meanDepth = 31.5;
        measured.depthReached = 32;
        test.result.loops.push_back(measured);
      }
      for (const engine::QueueLoop& loop : test.result.loops) {
        test.result.read.bytes += loop.read.bytes;
        test.result.read.requests += loop.read.requests;
      }
      test.result.read.latency = test.result.loops.front().read.latency;
      test.result.read.latency.count = test.result.read.requests;
      test.result.depthReached = 32;
      std::vector<double> rates;
      for (const engine::QueueLoop& loop : test.result.loops) rates.push_back(loop.BytesPerSecond());
      test.result.spread = engine::SpreadOfLoops(rates);
    }
    for (long i = 0; i < records; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "%032lx", i);
      record.id = id;
      record.identity.model = "Model " + std::to_string(i % 7);
      record.run.result.WriteRate = 100.0f + static_cast<float>(i % 101);
      record.run.startedUnixMs = 1735787045678 + i * 60000;
      record.run.endedUnixMs = record.run.startedUnixMs + 10;
      if (tests) {
        test.id = id;
        test.startedUnixMs = record.run.startedUnixMs;
        test.endedUnixMs = record.run.endedUnixMs;
        test.result.seed = static_cast<std::uint64_t>(i);
        out << history::QueueRecordLine(test) << '\n';
        continue;
      }
      out << history::RecordLine(record) << '\n';
    }
  }
  // A record the reader refuses would leave the window empty and the figures meaningless.
  if (const history::ReadOutcome first = history::ReadHistoryText(
          [&] {
            std::ifstream in(path, std::ios::binary);
            std::string line;
            std::getline(in, line);
            return line + '\n';
          }());
      !first.notices.empty()) {
    std::fprintf(stderr, "the bench's record is refused: %s\n",
                 first.notices.front().field.c_str());
    return 1;
  }
  bench::Series shown;
  bench::Series stalls;
  std::size_t rowsShown = 0;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    // The GUI thread's longest time away from its event loop, from the window's making to its
    // first paint of the filled table.
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    double longest = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
      longest = std::max(longest, static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6);
      sinceTurn.restart();
    });
    turns.start(1);
    ui::HistoryForm form({path, {}});
    QEventLoop loop;
    QObject::connect(&form, &ui::HistoryForm::Loaded, &loop, &QEventLoop::quit);
    form.show();
    form.Reload();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QApplication::processEvents();  // the first paint of the filled table
    shown.values.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    longest = std::max(longest, static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6);
    stalls.values.push_back(longest);
    rowsShown = form.Model().Entries().size();
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("history window with %d %s (%.0f MB), %d rounds: median %.0f ms, spread %.0f %% "
              "(goal: under 1000 ms)\n",
              records, tests ? "deep-queue tests" : "rows",
              static_cast<double>(std::filesystem::file_size(path)) / 1e6, rounds, shown.Median(),
              shown.SpreadPercent());
  std::printf("rows shown %zu (at most %zu); longest GUI-thread stall: median %.0f ms "
              "(%.0f - %.0f); peak resident size %ld MB\n",
              rowsShown, ui::kShownRecords, stalls.Median(), stalls.Min(), stalls.Max(),
              usage.ru_maxrss / 1024);
  return 0;
}
