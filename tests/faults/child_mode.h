// What the fault tests' child modes share: the program's own start-up runs in a child process
// (started with kChildFlag), says what happens in lines on its standard output, and takes one-byte
// commands from the test on its standard input.
#pragma once

#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace faults {

inline constexpr char kChildFlag[] = "--child";

using Clock = std::chrono::steady_clock;

// How long a test waits for a child's line or end: far above what any case needs, even under
// sanitizers on a loaded machine.
inline constexpr std::chrono::seconds kGuard(20);

// How long a child that waits out a dead drive gives it to answer (the program gives
// sys::kDriveAnswerMs): still far above what a live drive needs under sanitizers on a loaded
// machine, and a fraction of the wait.
inline constexpr int kChildDriveAnswerMs = 3000;

inline double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A line to the test, at once.
inline void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Row `number`'s work file in a drive's root folder.
inline std::filesystem::path WorkFile(const std::filesystem::path& root, int number) {
  return root / ("bench00" + std::to_string(number) + ".tmp");
}

// Hands each command byte the test sends on standard input to `handle`, in the event loop, for as
// long as `owner` lives.
inline void TakeCommands(QObject* owner, std::function<void(char)> handle) {
  auto* commands = new QSocketNotifier(0, QSocketNotifier::Read, owner);
  QObject::connect(commands, &QSocketNotifier::activated, owner,
                   [commands, handle = std::move(handle)] {
                     char command = 0;
                     if (::read(0, &command, 1) != 1) {
                       commands->setEnabled(false);
                       return;
                     }
                     handle(command);
                   });
}

}  // namespace faults
