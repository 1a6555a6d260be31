// The history's recorder of a terminal command: the same records the window keeps, written to the
// user's history unless the command says --no-history, its answers brought back through the
// command's own message loop.
#pragma once

#include <memory>

#include "cli/console.h"
#include "history/history_record.h"
#include "history/run_recorder.h"
#include "run/run_owner.h"
#include "system/simple_message_loop.h"

namespace cli {

struct TerminalRecorder {
  std::unique_ptr<history::RunRecorder> recorder;
  // Whether records go to a file: false under --no-history or with no data folder (said).
  bool kept = false;
};

TerminalRecorder MakeTerminalRecorder(run::RunOwner& owner, bool noHistory,
                                      const history::Provenance& provenance,
                                      platform::SimpleMessageLoop& loop, const Console& console);

}  // namespace cli
