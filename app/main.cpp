/*
 * Program entry: passes the arguments to app::RunProgram and returns its exit code.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return app::RunProgram(argc, argv); }
