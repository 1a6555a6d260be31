// A mount of stall_fs (the in-memory FUSE file system that stops answering when told: it stops
// reading requests, or reads and holds them), run as a server process of the test. Taken down
// whatever state it is in: the FUSE connection is aborted (every waiting request then fails), the
// mount is detached and the server killed.
//
// Needs root in a private mount namespace (the test's main enters one): the kernel mount is made
// directly, and the FUSE control file system is mounted there if it is not yet.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "faults/child_process.h"

namespace faults {

class StalledMount {
 public:
  struct Options {
    std::string source;   // the mount's source as mountinfo shows it, e.g. "/dev/stall0"
    std::string subtype;  // the type becomes "fuse.<subtype>"; empty: plain "fuse"
    std::vector<std::string> arguments{};  // more of stall_fs's options, e.g. "--rate=100"
    // Stalled, the server reads each request and holds it unanswered (its caller then cannot be
    // ended); otherwise it reads none.
    bool holdRequests = false;
  };
  // Mounts a served (not yet stalled) file system on the empty folder mountPoint; nullptr with
  // *why set when it cannot be had here.
  static std::unique_ptr<StalledMount> Start(const std::string& mountPoint, const Options& options,
                                             std::string* why);
  ~StalledMount();
  StalledMount(const StalledMount&) = delete;
  StalledMount& operator=(const StalledMount&) = delete;

  const std::string& MountPoint() const { return mountPoint_; }
  // From now on no request is answered; true once the server says so.
  bool Stall();
  // Serves again, answering held requests first; true once the server says so.
  bool Resume();
  // Aborts the connection, detaches the mount and ends the server; later calls do nothing.
  void Release();

 private:
  StalledMount(std::unique_ptr<ChildProcess> server, std::string mountPoint)
      : server_(std::move(server)), mountPoint_(std::move(mountPoint)) {}
  // Reads the server's lines until `line`; false at its end or after `timeout`.
  bool AwaitLine(const std::string& line, std::chrono::milliseconds timeout);

  std::unique_ptr<ChildProcess> server_;
  std::string mountPoint_;
  std::string connection_;  // the connection's number in the FUSE control file system
  bool released_ = false;
};

}  // namespace faults
