// The program's main window on a drive of a given folder, for the screen-reader test
// (accessibility_test.py), which drives it from outside through the accessibility bus: the
// program's own start-up and window, with drive c standing for the folder, which is also the
// current folder, so a run started there writes only inside it.
//   korvalo_accessible_window <folder>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/startup.h"
#include "support/test_doubles.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', root.string()}});
  std::filesystem::current_path(root);
  // Qt takes the remaining arguments; the folder is not one of them.
  int qtArgc = 1;
  return app::RunProgram(qtArgc, argv);
}
