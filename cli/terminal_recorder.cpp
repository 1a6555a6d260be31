#include "cli/terminal_recorder.h"

#include <string>
#include <utility>

#include "cli/say.h"
#include "drives/zfs_module.h"
#include "history/history_writer.h"

namespace cli {

TerminalRecorder MakeTerminalRecorder(run::RunOwner& owner, bool noHistory,
                                      const history::Provenance& provenance,
                                      platform::SimpleMessageLoop& loop) {
  std::string path;
  if (!noHistory) {
    path = history::HistoryFilePath();
    if (path.empty()) {
      Say("no data folder ($XDG_DATA_HOME, $HOME): the history keeps nothing of this run");
    }
  }
  TerminalRecorder made;
  made.kept = !path.empty();
  made.recorder = std::make_unique<history::RunRecorder>(
      owner, std::move(path), provenance,
      [&loop](std::function<void()> task) { loop.Post(std::move(task)); },
      drives::ZfsModuleVersion("/sys"));
  return made;
}

}  // namespace cli
