// What a running worker shows its window, and the window's request that it stop.
//
// The worker stores its phase and the number of transfers it has made (in all phases, whether
// they succeeded or not) with relaxed atomic stores, one per transfer, and reads the stop request
// with one relaxed load per transfer; the window polls. Nothing here orders anything else: the
// result record is still handed over by the synchronous end message alone.
//
// Compiling the worker with KORVALO_WORKER_PROGRESS defined as 0 takes the per-transfer store and
// load out of its loops (for measuring what they cost); the object then never changes.
#pragma once

#include <atomic>
#include <cstdint>

#ifndef KORVALO_WORKER_PROGRESS
#define KORVALO_WORKER_PROGRESS 1
#endif

namespace engine {

enum class WorkerPhase : int {
  Starting = 0,
  Write = 1,
  RandomWrite = 2,
  Read = 3,
  RandomRead = 4,
  Finished = 5,
};

class WorkerProgress {
 public:
  // planned: every transfer the worker means to make, in all its phases.
  explicit WorkerProgress(std::int64_t planned) : planned_(planned) {}
  WorkerProgress(const WorkerProgress&) = delete;
  WorkerProgress& operator=(const WorkerProgress&) = delete;

  // The window's side.
  WorkerPhase Phase() const { return phase_.load(std::memory_order_relaxed); }
  std::int64_t TransfersDone() const { return done_.load(std::memory_order_relaxed); }
  std::int64_t TransfersPlanned() const { return planned_; }
  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

  // The worker's side.
  void Enter(WorkerPhase phase) { phase_.store(phase, std::memory_order_relaxed); }
  void SetTransfersDone(std::int64_t done) { done_.store(done, std::memory_order_relaxed); }

 private:
  const std::int64_t planned_;
  std::atomic<WorkerPhase> phase_{WorkerPhase::Starting};
  std::atomic<std::int64_t> done_{0};
  std::atomic<bool> stop_{false};
};

// The worker's tally of its transfers: it keeps the running count itself, so publishing one is a
// plain store, and asks before each transfer whether it may go on.
class TransferTally {
 public:
  explicit TransferTally(WorkerProgress& progress) : progress_(progress) {}

  // Before a transfer: false once a stop has been requested.
  bool MayGoOn() const {
#if KORVALO_WORKER_PROGRESS
    return !progress_.StopRequested();
#else
    return true;
#endif
  }
  // After a transfer, whatever its outcome.
  void Made() {
#if KORVALO_WORKER_PROGRESS
    progress_.SetTransfersDone(++made_);
#endif
  }
  bool Stopped() const { return !MayGoOn(); }
  void Enter(WorkerPhase phase) { progress_.Enter(phase); }

 private:
  WorkerProgress& progress_;
  std::int64_t made_ = 0;
};

}  // namespace engine
