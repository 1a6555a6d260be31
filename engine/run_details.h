// What a worker's figures rest on, beyond its result record: for explaining and keeping each
// number (how many bytes moved in how many ticks, how many transfers failed, how the file was
// opened).
#pragma once

#include <cstdint>

#include "engine/phase_plan.h"

namespace engine {

struct PhaseDetails {
  bool ran = false;
  std::int32_t whole = 0;      // transfers that moved the whole block
  std::int32_t attempted = 0;  // transfer calls made
  std::int32_t ticks = 0;      // elapsed milliseconds as counted: t1 - t0 + 1

  // Some transfer moved its whole block, so the phase's time and rate say something of the
  // drive; a phase whose every transfer failed (a file that could not be opened) measured nothing.
  bool Measured() const { return whole > 0; }
};

struct RunDetails {
  std::int32_t blockSize = 0;  // bytes per transfer
  std::int32_t count = 0;      // transfers of each sequential phase
  PhaseDetails write;
  PhaseDetails randomWrite;
  PhaseDetails read;
  PhaseDetails randomRead;
  bool opened = false;  // the first open of the work file succeeded
  // O_DIRECT was refused: the file was written through (O_DSYNC) and each transfer's range
  // dropped from the page cache instead.
  bool cacheDropFallback = false;
  // Why the first open failed (the file layer's error code); 0 when it did not.
  std::uint32_t openError = 0;

  // Whether any phase measured something; a row that measured nothing is no run of its drive.
  bool MeasuredAny() const {
    return write.Measured() || randomWrite.Measured() || read.Measured() ||
           randomRead.Measured();
  }

  // The details of a measured phase.
  PhaseDetails& Of(WorkerPhase phase) { return this->*Member(phase); }
  const PhaseDetails& Of(WorkerPhase phase) const { return this->*Member(phase); }
  // The bytes a phase moved in whole blocks.
  std::int64_t BytesOf(WorkerPhase phase) const {
    return std::int64_t{blockSize} * Of(phase).whole;
  }

 private:
  static constexpr PhaseDetails RunDetails::*Member(WorkerPhase phase) {
    switch (phase) {
      case WorkerPhase::RandomWrite: return &RunDetails::randomWrite;
      case WorkerPhase::Read: return &RunDetails::read;
      case WorkerPhase::RandomRead: return &RunDetails::randomRead;
      default: return &RunDetails::write;
    }
  }
};

}  // namespace engine
