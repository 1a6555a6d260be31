// A virtual X display (Xvfb) of the test's own, for running the program on X rather than
// offscreen; taken down with the object. Anyone on the machine may draw on it.
#pragma once

#include <memory>
#include <string>

#include "faults/child_process.h"

namespace faults {

class VirtualDisplay {
 public:
  // nullptr with *why set where Xvfb is missing or no display could be started.
  static std::unique_ptr<VirtualDisplay> Start(std::string* why);
  // Ends the server as it wants to be ended, so it takes its lock and socket files along.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The display's name, as DISPLAY takes it: ":73".
  const std::string& Name() const { return name_; }
  // Whether its server still runs.
  bool Running() const;

 private:
  VirtualDisplay(std::unique_ptr<ChildProcess> server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}

  std::unique_ptr<ChildProcess> server_;  // killed with the object
  std::string name_;
};

}  // namespace faults
