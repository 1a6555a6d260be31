// A sustained write: one file on one drive written front to back through a deep queue (one
// thread, Q requests of one block size in flight), far beyond what a drive's fast cache holds,
// until a limit: a size, a share of the free space or a time, whichever comes first, or until the
// caller has seen enough. Its series is the bytes written and the time at each point, each point
// made of whole requests, so the rate between two points is what the drive took meanwhile.
//
// Blocks the calling thread for the whole write; a stop (the flag) takes effect within a fraction
// of a second: requests in flight are waited for, the points made so far are kept, and the file is
// removed whatever happened. A drive that completes no request for the drive-answer limit
// (sys::DriveAnswerMs) is given up on: its requests are left in flight, and the caller told
// before the file's removal, which may wait on the drive.
//
// The file's blocks are given to it a stretch ahead of its writes (fallocate), as fio lays out its
// file: writes past a file's end make some file systems take them one at a time, and the space
// each stretch takes is checked against what must stay free, so the write never fills the drive
// past its limit even where others write meanwhile. Where the file system cannot give blocks
// ahead, the writes extend the file, and the free space is checked at every point instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/queue_runner.h"
#include "system/io_queue.h"

namespace engine {

inline constexpr char kSustainedFileName[] = "korvalo-sustained.tmp";

// How far a sustained write goes: whichever of its limits comes first. None set: the free space's
// share alone (kDefaultShareOfFree), which the caller's own rule usually ends sooner.
struct SustainedLimit {
  std::optional<std::int64_t> bytes;        // a size
  std::optional<double> shareOfFree;        // of the free space at the start, above 0, at most 1
  std::optional<std::int64_t> nanoseconds;  // a time
  // Whatever the limits, the file system keeps this much free: the larger of the share of its
  // size and the bytes.
  double keepFreeShare = 0.05;
  std::int64_t keepFreeBytes = std::int64_t{2} << 30;
};

inline constexpr double kDefaultShareOfFree = 0.8;

// What must stay free on a file system of `totalBytes`.
std::int64_t SustainedFloorBytes(const SustainedLimit& limit, std::int64_t totalBytes);

// The most the file may hold, in whole blocks: the least of the size, the share of the free space
// (kDefaultShareOfFree where neither a size nor a share is set) and the free space less what must
// stay free; 0 when not one block fits. Where the file system cannot tell its space (-1), only the
// size limits it.
std::int64_t SustainedCapBytes(const SustainedLimit& limit, std::int64_t freeBytes,
                               std::int64_t totalBytes, std::int32_t blockSize);

struct SustainedSettings {
  std::string folder;  // where the file goes
  std::string fileName = kSustainedFileName;
  std::int32_t blockSize = 1 << 20;  // a multiple of 512, at most 64 MiB
  int depth = 8;                     // 1-256
  SustainedLimit limit;
  // A point of the series is made each time this much more has been written (rounded up to whole
  // blocks); the last one holds what is left.
  std::int64_t pointBytes = std::int64_t{32} << 20;
  // The disk of the folder (Drive::DeviceKey()), when known: the file's blocks are then freed on
  // that disk's freeing thread after its name goes (see system/block_freeing.h), and the write
  // waits for that disk's earlier deletions to be freed before its clock starts.
  std::string freeingDisk;
};

struct SustainedPoint {
  std::int64_t bytes = 0;        // written in all by the point's end: whole requests
  std::int64_t nanoseconds = 0;  // from the first request's submission to the point's end
  bool operator==(const SustainedPoint&) const = default;
};

// Why a write that ran ended (its error None, or Stopped with what was written before).
enum class SustainedEnd {
  None,       // it ended otherwise: see the error
  SizeLimit,  // the file holds what the limit allowed (a size, a share of the free space, or
              // all but what must stay free)
  TimeLimit,
  Enough,    // the caller's point callback said so
  DiskFull,  // the file system answered ENOSPC before the limit: another program filled it, or
             // it offered more than it had. A clean end, not a failure of the drive
};

struct SustainedOutcome {
  // None for a write that ended by `end`; Stopped, DriveNotAnswering and TransferFailed keep the
  // points made before; the others refused the start (see QueueRunError).
  QueueRunError error = QueueRunError::None;
  SustainedEnd end = SustainedEnd::None;
  int errnoValue = 0;
  int ioUringError = 0;  // why io_uring was not used, when it was not
  int libAioError = 0;
  sys::IoQueueEngine engine = sys::IoQueueEngine::IoUring;
  bool registeredBuffers = false;
  std::int32_t transferAlignment = 0;
  bool leftoverRemoved = false;
  // As the file system said at the start; -1 where it could not tell.
  std::int64_t freeBytesBefore = -1;
  std::int64_t totalBytes = -1;
  std::int64_t capBytes = 0;    // the most the file could hold (SustainedCapBytes)
  bool allocatedAhead = false;  // the file's blocks were given ahead of its writes
  std::vector<SustainedPoint> points;
  // Ended as Enough: the points the caller had seen then. Those after it are the requests that
  // were in flight.
  std::size_t enoughAfterPoints = 0;

  std::int64_t Bytes() const { return points.empty() ? 0 : points.back().bytes; }
  std::int64_t Nanoseconds() const { return points.empty() ? 0 : points.back().nanoseconds; }
};

struct SustainedProgress {
  // Preparing: the file is being made and its first stretch given (each step may wait on the
  // drive). NotAnswering: the drive completed nothing for the drive-answer limit; the write ends,
  // its file still to be removed (which may wait on the drive for good).
  enum class Phase { Preparing, Writing, NotAnswering };
  Phase phase = Phase::Preparing;
  std::int64_t bytes = 0;  // written so far, whole requests
  std::int64_t capBytes = 0;
  std::int64_t nanoseconds = 0;  // since the first request
};

// Called on the writing thread, one call at a time, at most every 50 ms while writing: keep it
// short and never block. What it throws ends the write and reaches the caller once the file is
// removed.
using SustainedProgressCallback = std::function<void(const SustainedProgress&)>;
// Called on the writing thread with each point as it is made; false ends the write (Enough). What
// it throws ends the write as the progress callback's does.
using SustainedPointCallback = std::function<bool(const SustainedPoint&)>;

// Whether the settings can run at all: a block size and depth as a deep-queue test's, a point of
// at least one block, limits above 0.
bool IsValidSustainedSettings(const SustainedSettings& settings);

// An empty openQueue is sys::OpenIoQueue.
SustainedOutcome RunSustainedWrite(const SustainedSettings& settings, const std::atomic<bool>& stop,
                                   const SustainedPointCallback& point = {},
                                   const SustainedProgressCallback& progress = {},
                                   const QueueFactory& openQueue = {});

}  // namespace engine
