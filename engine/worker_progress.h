// What a running worker shows the run's owner, and the owner's request that it stop.
//
// The worker stores its phase and the number of transfers it has attempted (in all phases,
// whether they succeeded or not) with relaxed atomic stores, one per transfer, and reads the stop
// request with one relaxed load per transfer; the owner polls. Nothing here orders anything else:
// the result record is still handed over by the synchronous end message alone.
//
// Compiling the worker with KORVALO_WORKER_PROGRESS defined as 0 takes the per-transfer store and
// load out of its loops (for measuring what they cost); the object then never changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/phase_plan.h"

#ifndef KORVALO_WORKER_PROGRESS
#define KORVALO_WORKER_PROGRESS 1
#endif

namespace engine {

class WorkerProgress {
 public:
  // planned: every transfer the worker means to make, in all its phases.
  explicit WorkerProgress(std::int64_t planned) : planned_(planned) {}
  WorkerProgress(const WorkerProgress&) = delete;
  WorkerProgress& operator=(const WorkerProgress&) = delete;

  // The owner's side.
  WorkerPhase Phase() const { return phase_.load(std::memory_order_relaxed); }
  std::int64_t TransfersAttempted() const { return attempted_.load(std::memory_order_relaxed); }
  std::int64_t TransfersPlanned() const { return planned_; }
  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  // Before its first phase, the worker waits while earlier deletions on its disk are freed.
  bool WaitingForDeletions() const { return waiting_.load(std::memory_order_relaxed); }

  // The worker's side.
  void Enter(WorkerPhase phase) { phase_.store(phase, std::memory_order_relaxed); }
  void SetTransfersAttempted(std::int64_t attempted) {
    attempted_.store(attempted, std::memory_order_relaxed);
  }
  void SetWaitingForDeletions(bool waiting) { waiting_.store(waiting, std::memory_order_relaxed); }

 private:
  const std::int64_t planned_;
  std::atomic<WorkerPhase> phase_{WorkerPhase::Starting};
  std::atomic<std::int64_t> attempted_{0};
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
