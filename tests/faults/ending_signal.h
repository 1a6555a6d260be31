// What the fault tests expect of an ending signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) sent to the
// program while it runs: it ends as a process killed by that signal, with no core dump, soon,
// and leaves no work file behind.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/child_mode.h"
#include "faults/child_process.h"
#include "support/file_contents.h"

namespace faults {

// Sends `signal` to `program` and checks how it ends; `root` is where its work files were.
inline void ExpectEndsOnSignal(ChildProcess& program, int signal, std::chrono::seconds guard,
                               const std::filesystem::path& root) {
  ASSERT_EQ(::kill(program.Pid(), signal), 0);
  const Clock::time_point sent = Clock::now();
  const std::optional<int> status = program.Wait(guard);
  ASSERT_TRUE(status.has_value()) << "still running " << guard.count() << " s after the signal";
  std::printf("[ measured ] %s: ended %.0f ms after the signal\n", strsignal(signal),
              MillisecondsSince(sent));
  EXPECT_EQ(DescribeStatus(*status), "killed by signal " + std::to_string(signal));
  EXPECT_FALSE(WCOREDUMP(*status));
  EXPECT_EQ(testing_support::NamesIn(root), std::vector<std::string>{});
}

// A signal case's name: "TERM", "INT", ...
inline std::string SignalCaseName(const ::testing::TestParamInfo<int>& info) {
  return sigabbrev_np(info.param);
}

}  // namespace faults
