// The exit statuses of korvalo-cli, as its manual page lists them.
#pragma once

namespace cli {

enum ExitStatus : int {
  kAllReported = 0,  // every row reported (a command other than run: it did what it was asked)
  kRowFailed = 1,    // a row's work file could not be opened, or transfers failed
  kUsage = 2,        // a wrong command line, or a run refused before it started
  kDriveNotAnswering = 3,  // a drive did not answer (before the start, or after a stop)
  // 130 after SIGINT, 143 after SIGTERM: platform::StatusAfterSignal.
};

}  // namespace cli
