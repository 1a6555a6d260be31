// korvalo_bench_empty_window: the reference for korvalo_bench_startup, a minimal Qt Widgets
// program that shows one empty window of the main window's size (601 x 430, menu bar and status
// strip included), and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(601, 430);
  window.show();
  return QApplication::exec();
}
