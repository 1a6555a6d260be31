// The exit statuses of korvalo-cli, as its manual page lists them.
#pragma once

#include <csignal>

#include "system/stop_signals.h"

namespace cli {

enum ExitStatus : int {
  kAllReported = 0,  // every row reported (a command other than run: it did what it was asked)
  kRowFailed = 1,    // a row's work file could not be opened, or transfers failed
  kUsage = 2,        // a wrong command line, or a run refused before it started
  kDriveNotAnswering = 3,  // a drive did not answer (before the start, or after a stop)
  kFileLeft = 4,           // a work file or test file could not be removed: named on stderr
  // After a signal: 128 + its number (sys::StatusAfterSignal): 129 SIGHUP, 130 SIGINT,
  // 143 SIGTERM; and as after SIGPIPE when the results' reader went away (a closed pipe).
  kOutputGone = sys::StatusAfterSignal(SIGPIPE),
};

}  // namespace cli
