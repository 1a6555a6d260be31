#include "faults/virtual_display.h"

#include <signal.h>

#include <chrono>
#include <optional>

#include "support/root_sandbox.h"

namespace faults {

bool VirtualDisplay::Running() const { return !server_->Wait(std::chrono::milliseconds(0)); }

VirtualDisplay::~VirtualDisplay() {
  ::kill(server_->Pid(), SIGTERM);
  server_->Wait(std::chrono::seconds(10));
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(std::string* why) {
  if (!testing_support::HaveProgram("Xvfb")) {
    *why = "Xvfb is not installed (Debian package xvfb)";
    return nullptr;
  }
  ChildOptions options;
  // The server picks a free display itself, locking it as it does, and writes its number to its
  // standard output once it answers: tests started side by side never pick the same one, and a
  // lock left by a killed server is taken over. No -auth: every local client may connect, the
  // second user's too.
  options.argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp"};
  std::unique_ptr<ChildProcess> server = ChildProcess::Start(options, why);
  if (!server) return nullptr;
  const std::optional<std::string> number = server->ReadLine(std::chrono::seconds(20));
  if (!number || number->empty() ||
      number->find_first_not_of("0123456789") != std::string::npos) {
    ::kill(server->Pid(), SIGTERM);
    server->Wait(std::chrono::seconds(10));
    *why = "no virtual X display could be started";
    return nullptr;
  }
  return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(std::move(server), ":" + *number));
}

}  // namespace faults
