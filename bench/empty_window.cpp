// korvalo_bench_empty_window: the reference for korvalo_bench_startup, a minimal Qt Widgets
// program that shows one empty window of the main window's client size. It reports the window
// on screen exactly as Korvalo does (KORVALO_REPORT_SHOWN_FD), so both are timed alike.
#include <QApplication>
#include <QWidget>

#include "toolkit/shown_report.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const auto shownReport = platform::ShownReport::FromEnvironment();
  QWidget window;
  window.resize(601, 388);
  window.show();
  return QApplication::exec();
}
