#include "history/identity_probe.h"

#include <new>
#include <thread>
#include <utility>

namespace history {

IdentityProbe::IdentityProbe(std::vector<drives::Drive> drives, Probe probe,
                             std::function<void()> answered)
    : shared_(std::make_shared<Shared>()) {
  const auto work = [shared = shared_, drives = std::move(drives), probe = std::move(probe),
                     answered = std::move(answered)] {
    Identities identities;
    try {
      for (const drives::Drive& drive : drives) identities[drive.letter] = probe(drive);
    } catch (const std::exception&) {  // no memory to probe with: the rest stay unknown
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->identities = std::move(identities);
    }
    shared->answered.notify_all();
    try {
      if (answered) answered();
    } catch (const std::bad_alloc&) {
      // No memory to tell the owner with: it finds the answer as it asks (Answer, WaitFor).
    }
  };
  try {
    std::thread(work).detach();
  } catch (const std::exception&) {  // no thread to be had (the thread limit): nothing is known
    std::lock_guard lock(shared_->mutex);
    shared_->identities.emplace();
  }
}

std::optional<IdentityProbe::Identities> IdentityProbe::Answer() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->identities;
}

std::optional<IdentityProbe::Identities> IdentityProbe::WaitFor(
    std::chrono::milliseconds within) const {
  std::unique_lock lock(shared_->mutex);
  shared_->answered.wait_for(lock, within, [&] { return shared_->identities.has_value(); });
  return shared_->identities;
}

}  // namespace history
