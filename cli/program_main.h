// The whole of korvalo-cli: its command line read, the command run, its exit status returned.
#pragma once

namespace cli {

int ProgramMain(int argc, char** argv);

}  // namespace cli
