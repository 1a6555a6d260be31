/*
 * Builds the history recorder for a terminal command. Its path is the history file's unless
 * --no-history is given, and empty when no data folder exists (which is said). The recorder posts
 * its answers as tasks onto the command's message loop.
 */
#include "cli/terminal_recorder.h"

#include <string>
#include <utility>

#include "drives/zfs_module.h"
#include "history/history_writer.h"

namespace cli {

TerminalRecorder MakeTerminalRecorder(run::RunOwner& owner, bool noHistory,
                                      const history::Provenance& provenance,
                                      platform::SimpleMessageLoop& loop, const Console& console) {
  std::string path;
  if (!noHistory) {
    path = history::HistoryFilePath();
    if (path.empty()) {
      console.Say(console.Pick(
          "データフォルダー ($XDG_DATA_HOME、$HOME) がないため、この測定は履歴に残りません",
          "no data folder ($XDG_DATA_HOME, $HOME): the history keeps nothing of this run"));
    }
  }
  TerminalRecorder made;
  // kept is false exactly when the path is empty; the recorder is still made and given that empty
  // path.
  made.kept = !path.empty();
  made.recorder = std::make_unique<history::RunRecorder>(
      owner, std::move(path), provenance,
      [&loop](std::function<void()> task) { loop.Post(std::move(task)); },
      drives::ZfsModuleVersion("/sys"), history::WriterVoice{"korvalo-cli", console.Language()});
  return made;
}

}  // namespace cli
