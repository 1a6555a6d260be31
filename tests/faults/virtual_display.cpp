#include "faults/virtual_display.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/root_sandbox.h"

namespace faults {

namespace {

namespace fs = std::filesystem;

// Whether display `number` is taken: its lock file names a server that still runs. A lock left by
// a server that was killed is taken over by the next one.
bool DisplayTaken(int number) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  pid_t server = 0;
  return lock >> server && server > 0 && (::kill(server, 0) == 0 || errno == EPERM);
}

}  // namespace

VirtualDisplay::~VirtualDisplay() {
  ::kill(server_->Pid(), SIGTERM);
  server_->Wait(std::chrono::seconds(10));
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(std::string* why) {
  if (!testing_support::HaveProgram("Xvfb")) {
    *why = "Xvfb is not installed (Debian package xvfb)";
    return nullptr;
  }
  for (int number = 73; number < 100; ++number) {
    const std::string name = ":" + std::to_string(number);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (DisplayTaken(number)) continue;
    // A socket left by a killed server would look like this one's.
    fs::remove(socket);
    ChildOptions options;
    // No -auth: every local client may connect, the second user's too.
    options.argv = {"/usr/bin/Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::unique_ptr<ChildProcess> server = ChildProcess::Start(options, why);
    if (!server) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline &&
           !server->Wait(std::chrono::milliseconds(20))) {
    }
    if (fs::exists(socket)) {
      return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(std::move(server), name));
    }
  }
  *why = "no virtual X display could be started";
  return nullptr;
}

}  // namespace faults
