/*
 * Says on the console each file that sys::FilesLeft reports, with its path in display form and its
 * error worded in the console's language; true when any was left.
 */
#include "cli/work_files_left.h"

#include "system/files_left.h"
#include "wording/display_path.h"
#include "wording/run_status_text.h"

namespace cli {

bool SayWorkFilesLeft(const Console& console) {
  const std::vector<sys::FileLeft> left = sys::FilesLeft();
  for (const sys::FileLeft& file : left) {
    console.Say(wording::WorkFileLeftText(wording::DisplayPath(file.path), file.error,
                                          console.Language()));
  }
  return !left.empty();
}

}  // namespace cli
