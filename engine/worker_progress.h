// What a running worker shows the run's owner, and the owner's request that it stop.
//
// The worker stores the number of transfers it has attempted (in all phases, whether they
// succeeded or not) with a relaxed atomic store, one per transfer, and reads the stop request with
// one relaxed load per transfer; the owner polls. Entering a phase, it first keeps the count the
// phase begins at, then publishes the phase with a release store: a look that sees a phase (an
// acquire load) also sees where it and every phase before it began, so the owner splits the
// transfers between two looks at the very counts where the phases changed. Nothing here orders
// anything else: the result record is still handed over by the synchronous end message alone.
//
// Compiling the worker with KORVALO_WORKER_PROGRESS defined as 0 takes the per-transfer store and
// load out of its loops (for measuring what they cost); the count then stays 0, so every phase
// is seen to begin at 0.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/phase_plan.h"

#ifndef KORVALO_WORKER_PROGRESS
#define KORVALO_WORKER_PROGRESS 1
#endif

namespace engine {

// One look at a worker: the phase it is in, the transfers it has attempted in all its phases, and
// where each phase it has entered began.
struct ProgressLook {
  static constexpr std::size_t kSlots = static_cast<std::size_t>(WorkerPhase::Finished) + 1;

  WorkerPhase phase = WorkerPhase::Starting;
  std::int64_t attempted = 0;
  // By phase: the transfers attempted before it began; none for a phase the worker has not entered
  // (not yet, not in its plan, or skipped after a stop).
  std::array<std::optional<std::int64_t>, kSlots> from = {0};

  std::optional<std::int64_t> From(WorkerPhase entered) const {
    return from[static_cast<std::size_t>(entered)];
  }
};

class WorkerProgress {
 public:
  // planned: every transfer the worker means to make, in all its phases.
  explicit WorkerProgress(std::int64_t planned) : planned_(planned) {
    for (std::size_t slot = 1; slot < from_.size(); ++slot) from_[slot].store(-1);
  }
  WorkerProgress(const WorkerProgress&) = delete;
  WorkerProgress& operator=(const WorkerProgress&) = delete;

  // The owner's side.
  WorkerPhase Phase() const { return phase_.load(std::memory_order_acquire); }
  std::int64_t TransfersAttempted() const { return attempted_.load(std::memory_order_relaxed); }
  std::int64_t TransfersPlanned() const { return planned_; }
  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  // Before its first phase, the worker waits while earlier deletions on its disk are freed.
  bool WaitingForDeletions() const { return waiting_.load(std::memory_order_relaxed); }
  ProgressLook Look() const {
    ProgressLook look;
    look.phase = phase_.load(std::memory_order_acquire);
    // Only the phases up to the one seen: a later one may be being entered meanwhile.
    for (std::size_t slot = 1; slot <= static_cast<std::size_t>(look.phase); ++slot) {
      const std::int64_t from = from_[slot].load(std::memory_order_relaxed);
      if (from >= 0) look.from[slot] = from;
    }
    // Read after the phase, so never below where it began.
    look.attempted = attempted_.load(std::memory_order_relaxed);
    return look;
  }

  // The worker's side. Each phase is entered once at most, in the order of WorkerPhase.
  void Enter(WorkerPhase phase) {
    from_[static_cast<std::size_t>(phase)].store(attempted_.load(std::memory_order_relaxed),
                                                 std::memory_order_relaxed);
    phase_.store(phase, std::memory_order_release);
  }
  void SetTransfersAttempted(std::int64_t attempted) {
    attempted_.store(attempted, std::memory_order_relaxed);
  }
  void SetWaitingForDeletions(bool waiting) { waiting_.store(waiting, std::memory_order_relaxed); }

 private:
  const std::int64_t planned_;
  std::atomic<WorkerPhase> phase_{WorkerPhase::Starting};
  std::atomic<std::int64_t> attempted_{0};
  // By phase: the count it began at, written before the phase is published; -1 until then
  // (Starting's is 0).
  std::array<std::atomic<std::int64_t>, ProgressLook::kSlots> from_{};
  std::atomic<bool> stop_{false};
  std::atomic<bool> waiting_{false};
};

// The worker's tally of its transfers: it keeps the running count itself, so publishing one is a
// plain store, and asks before each transfer whether it has been asked to stop.
class TransferTally {
 public:
  explicit TransferTally(WorkerProgress& progress) : progress_(progress) {}

  bool StopRequested() const {
#if KORVALO_WORKER_PROGRESS
    return progress_.StopRequested();
#else
    return false;
#endif
  }
  // After a transfer, whatever its outcome.
  void Attempted() {
#if KORVALO_WORKER_PROGRESS
    progress_.SetTransfersAttempted(++attempted_);
#endif
  }
  void Enter(WorkerPhase phase) { progress_.Enter(phase); }

 private:
  WorkerProgress& progress_;
  std::int64_t attempted_ = 0;
};

}  // namespace engine
