#include "faults/virtual_display.h"

#include <chrono>
#include <filesystem>

#include "support/root_sandbox.h"

namespace faults {

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(std::string* why) {
  namespace fs = std::filesystem;
  if (!testing_support::HaveProgram("Xvfb")) {
    *why = "Xvfb is not installed (Debian package xvfb)";
    return nullptr;
  }
  for (int number = 73; number < 100; ++number) {
    const std::string name = ":" + std::to_string(number);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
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
