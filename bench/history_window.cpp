// The history window opening on a long history: from the 履歴 button to a table ready to show,
// the file read on the window's background thread and the table sorted newest first.
//
//   korvalo_bench_history_window [records] [rounds]
//
// Writes `records` (default 100000) records into a history in a temporary folder, then opens the
// window on it `rounds` times (default 5), offscreen; prints the median with its spread against
// the goal of one second.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "bench/bench_stats.h"
#include "bench/command_line.h"
#include "bench/scratch.h"
#include "history/record_line.h"
#include "ui/historyform.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int records = 100000;
  int rounds = 5;
  if ((argc > 1 && !bench::ParsePositive(argv[1], records)) ||
      (argc > 2 && !bench::ParsePositive(argv[2], rounds))) {
    std::fprintf(stderr, "usage: %s [records] [rounds]\n", argv[0]);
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
    for (long i = 0; i < records; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "%032lx", i);
      record.id = id;
      record.identity.model = "Model " + std::to_string(i % 7);
      record.run.result.WriteRate = 100.0f + static_cast<float>(i % 101);
      record.run.startedUnixMs = 1735787045678 + i * 60000;
      record.run.endedUnixMs = record.run.startedUnixMs + 10;
      out << history::RecordLine(record) << '\n';
    }
  }
  bench::Series shown;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    ui::HistoryForm form({path, {}});
    QEventLoop loop;
    QObject::connect(&form, &ui::HistoryForm::Loaded, &loop, &QEventLoop::quit);
    form.show();
    form.Reload();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QApplication::processEvents();  // the first paint of the filled table
    shown.values.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    if (form.Model().Entries().size() != static_cast<std::size_t>(records)) {
      std::fprintf(stderr, "the window shows %zu records\n", form.Model().Entries().size());
      return 1;
    }
  }
  std::printf("history window with %d records, %d rounds: median %.0f ms, spread %.0f %% "
              "(goal: under 1000 ms)\n",
              records, rounds, shown.Median(), shown.SpreadPercent());
  return 0;
}
