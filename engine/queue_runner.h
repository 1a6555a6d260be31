// Runs deep-queue tests on one drive: makes the test file in a folder of the drive, fills it once
// with incompressible bytes (not timed), runs each test's loops with T threads of Q requests in
// flight each, and removes the file at the end whatever happened. Blocks the calling thread for
// the whole run; a stop (the flag) takes effect within a fraction of a second: requests in flight
// are waited for, nothing is left behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/queue_result.h"
#include "engine/queue_test.h"

namespace engine {

inline constexpr char kQueueFileName[] = "korvalo-queue.tmp";

struct QueueSettings {
  std::string folder;                            // where the test file goes
  std::int64_t fileBytes = std::int64_t{1} << 30;  // rounded down to whole MiB
  int loops = 5;                                 // 1-9
  std::int64_t loopNanoseconds = 5'000'000'000;  // each loop's time; sequential also ends at its region's end
  std::int64_t pauseNanoseconds = 0;             // between tests
  std::uint64_t seed = 0;                        // of the random offsets; 0 picks one (recorded)
  // The disk of the folder (Drive::DeviceKey()), when known: the test file's blocks are then freed
  // on that disk's freeing thread after its name goes (see system/block_freeing.h), so the next
  // measurement there waits for them rather than timing them. Else they are freed as it closes.
  std::string freeingDisk;
  // For tests of the fallback (see platform::IoQueueOptions).
  int ioUringRefusal = 0;
  int libAioRefusal = 0;
  // For tests of the thread limit: starting the thread of this index (1 to threads - 1; the
  // calling thread is the 0th) fails as it does at the limit (EAGAIN). 0: none fails.
  int threadStartFailureForTesting = 0;
  // For tests: when set, each thread appends the offset of every request it submits to its own
  // vector (resized to the thread count before a test starts).
  std::vector<std::vector<std::int64_t>>* offsetsForTesting = nullptr;
};

enum class QueueRunError {
  None,
  Stopped,              // the stop flag: the tests finished before it are in the outcome
  BadSettings,          // a test or setting out of its range, or a file too small for a test
  FileExists,           // something is already under the test file's name
  CannotCreateFile,     // errnoValue says why
  DirectIoRefused,      // the file system offers no unbuffered transfers: nothing was measured
  NotEnoughSpace,       // the drive has less free space than the file needs
  BlockSizeNotAligned,  // a block size not a multiple of the device's logical block size
  NoQueue,              // neither io_uring nor libaio: ioUringError and libAioError say why
  TransferFailed,       // a read or write failed (errnoValue) or came up short
  ThreadNotStarted,     // a test's thread could not be started (errnoValue: EAGAIN at the limit)
};

struct QueueRunOutcome {
  QueueRunError error = QueueRunError::None;
  int errnoValue = 0;
  int ioUringError = 0;  // why io_uring was not used, when it was not
  int libAioError = 0;
  std::int32_t transferAlignment = 0;  // the device's logical block size, once the file was made
  // A test file left by a run that ended without removing it was found and removed first.
  bool leftoverRemoved = false;
  std::vector<QueueTestResult> tests;  // those that ran to their end
};

struct QueueProgress {
  enum class Phase { Filling, Measuring, Pausing };
  Phase phase = Phase::Filling;
  std::size_t test = 0;  // index into the tests run
  int loop = 0;          // 0-based, while measuring
  std::int64_t filledBytes = 0;
};

// Called from the runner's threads, one call at a time: keep it short and never block. What it
// throws ends the run and reaches RunQueueTests' caller, once the threads are done and the file
// is removed.
using QueueProgressCallback = std::function<void(const QueueProgress&)>;
// Called on the calling thread with each test's result as the test ends, before the next one
// starts, so that what was measured is known even where the run never ends (a drive that stops
// answering). What it throws ends the run as the progress callback's does.
using QueueTestDoneCallback = std::function<void(const QueueTestResult&)>;

QueueRunOutcome RunQueueTests(const QueueSettings& settings, std::span<const QueueTest> tests,
                              const std::atomic<bool>& stop,
                              const QueueProgressCallback& progress = {},
                              const QueueTestDoneCallback& testDone = {});

}  // namespace engine
