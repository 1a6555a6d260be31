// Drives' identities probed on a thread of their own. Reading some of them asks the device itself
// (a virtio disk's serial number is a request to the disk, 10 to 40 ms while it is busy), which the
// thread that owns a run never waits for. No Qt.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "drives/drive_identity.h"

namespace history {

class IdentityProbe {
 public:
  using Probe = std::function<drives::DriveIdentity(const drives::Drive&)>;
  // By drive letter.
  using Identities = std::map<char, drives::DriveIdentity>;

  // Starts probing `drives` at once, each with `probe`, on a thread of its own that may outlive
  // the object; `answered` is called on that thread once all have answered (and not where memory
  // ran out by then: the answer is still there to ask for). Where no thread can be had, the probe
  // answers at once, knowing nothing.
  IdentityProbe(std::vector<drives::Drive> drives, Probe probe, std::function<void()> answered);

  // The identities once all have answered; none before.
  std::optional<Identities> Answer() const;
  // The same, waiting up to `within` for them.
  std::optional<Identities> WaitFor(std::chrono::milliseconds within) const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable answered;
    std::optional<Identities> identities;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace history
