// korvalo-cli: the program's measurement, history and drives from a terminal, with no window and
// no Qt.
#include "cli/program_main.h"

int main(int argc, char** argv) { return cli::ProgramMain(argc, argv); }
