// korvalo-cli itself, but a drive counts as not answering after KORVALO_TEST_DRIVE_ANSWER_MS
// rather than ten seconds: for the tests that wait out a drive that stops answering.
#include "cli/program_main.h"
#include "system/drive_answer.h"

int main(int argc, char** argv) {
  sys::SetDriveAnswerMsForTesting(KORVALO_TEST_DRIVE_ANSWER_MS);
  return cli::ProgramMain(argc, argv);
}
