// Samples each running row's speed during a run, on a thread of its own: ten times a second it
// takes a look at every running row's WorkerProgress (a few atomic loads, no lock) and
// turns it into MB/s over time for each phase (RowSpeedRecorder); about once a second it reads the
// temperature sensor of each row's disk. The worker gains nothing: no instruction, lock or call.
//
// Threads. Start, RowEnded, Snapshot and Stop may be called from any thread (the run's owner calls
// them on the GUI thread); each holds the sampler's lock only while it copies or computes, never
// across a sensor read, so none of them waits on a drive. The sampler's thread reads sensors
// without the lock; a sensor that stops answering holds up only that thread (the speed series
// then show one longer span when it answers again, with nothing lost).
//
// Times come from the steady clock. A run begins with a Start while no row is sampled; its start
// is the origin of the snapshot's times.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/worker_progress.h"
#include "run/speed_recorder.h"
#include "run/speed_series.h"

namespace run {

// One row of the run as it stands, for the live chart.
struct SampledRow {
  int number = 0;
  bool running = false;
  // When the row's first phase began, in seconds from the run's start; until then, when the row
  // was started.
  double startSeconds = 0;
  RowSpeed speed;
};

struct SpeedSnapshot {
  // Changes whenever anything in the snapshot does, so a view can skip an unchanged one.
  std::uint64_t version = 0;
  // Seconds from the run's start to the latest look.
  double nowSeconds = 0;
  // The rows of the current run, in row order, running or ended.
  std::vector<SampledRow> rows;
};

class SpeedSampler {
 public:
  struct Options {
    std::chrono::milliseconds period{100};
    std::chrono::milliseconds temperaturePeriod{1000};
    std::string sysfsRoot = "/sys";
    std::size_t maxPoints = kMaxSpeedPoints;
  };

  SpeedSampler();
  explicit SpeedSampler(Options options);
  // Stop().
  ~SpeedSampler();
  SpeedSampler(const SpeedSampler&) = delete;
  SpeedSampler& operator=(const SpeedSampler&) = delete;

  // Row `number`'s worker is about to start: call just before resuming it, so that the first look
  // (taken here, on the calling thread) sees it starting and its first phase is timed from there.
  // Its progress is read on the sampler's thread until RowEnded(number) returns, and must stay
  // alive until then. `blockSize`: the row's, in bytes. `disk` is the whole disk whose sensor to
  // read (drives::TemperatureDiskOf); empty for none. A row that is still sampled is replaced.
  void Start(int number, const engine::WorkerProgress& progress, std::int32_t blockSize,
             std::string disk = {});
  // Row `number`'s worker has sent its last message: one last look, on the calling thread, after
  // which its progress is never read again. What was sampled; empty for a row not sampled.
  RowSpeed RowEnded(int number);
  // The current run's rows as they stand. Copies at most some hundreds of KB.
  SpeedSnapshot Snapshot() const;
  // Ends the sampling for good: later Starts look at their rows only on the calling thread, at the
  // start and at RowEnded. Waits for the sampler's thread briefly; one held up by a sensor read is
  // left to end on its own, touching only the state it holds a share of.
  void Stop();

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace run
