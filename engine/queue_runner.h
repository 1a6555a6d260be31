// Runs deep-queue tests on one drive: makes the test file in a folder of the drive, fills it once
// with incompressible bytes (not timed), runs each test's loops with T threads of Q requests in
// flight each, each loop for its time, and removes the file at the end whatever happened. Blocks
// the calling thread for the whole run; a stop (the flag) takes effect within a fraction of a
// second: requests in flight are waited for, nothing is left behind. A drive that completes no
// request for the drive-answer limit (sys::DriveAnswerMs) is given up on: its requests are
// left in flight, and the caller told before the file's removal, which may wait on the drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/queue_result.h"
#include "engine/queue_test.h"
#include "system/io_queue.h"

namespace engine {

inline constexpr char kQueueFileName[] = "korvalo-queue.tmp";

struct QueueSettings {
  std::string folder;                            // where the test file goes
  // Rounded down to whole MiB.
  std::int64_t fileBytes = std::int64_t{kQueueFileMiB.byDefault} << 20;
  int loops = kQueueLoops.byDefault;
  // Each loop's time: a sequential thread goes through its region again as often as that takes.
  std::int64_t loopNanoseconds =
      static_cast<std::int64_t>(kQueueLoopSeconds.byDefault * 1e9);
  std::int64_t pauseNanoseconds = 0;             // between tests
  std::uint64_t seed = 0;                        // of the random offsets; 0 picks one (recorded)
  // The disk of the folder (Drive::DeviceKey()), when known: the test file's blocks are then freed
  // on that disk's freeing thread after its name goes (see system/block_freeing.h), so the next
  // measurement there waits for them rather than timing them. Else they are freed as it closes.
  std::string freeingDisk;
};

enum class QueueRunError {
  None,
  Stopped,              // the stop flag: the tests finished before it are in the outcome
  BadSettings,          // a test or setting out of its range, or a file too small for a test
  FileExists,           // something is already under the test file's name (errnoValue: ENOLCK
                        // where the file system keeps no locks, so a live run's file cannot be
                        // told from a leftover)
  CannotCreateFile,     // errnoValue says why
  DirectIoRefused,      // the file system offers no unbuffered transfers: nothing was measured
  NotEnoughSpace,       // the drive has less free space than the file needs
  BlockSizeNotAligned,  // a block size not a multiple of the device's logical block size
  NoQueue,              // neither io_uring nor libaio: ioUringError and libAioError say why
  TransferFailed,       // a read or write failed (errnoValue; EPROTO: the queue handed back a
                        // completion of no request in flight, whose buffer cannot be trusted)
  ThreadNotStarted,     // a test's thread could not be started (errnoValue: EAGAIN at the limit)
  DriveNotAnswering,    // no request completed for the drive-answer limit: given up on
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
  // NotAnswering: the drive completed nothing for the drive-answer limit; the run ends, its file
  // still to be removed (which may wait on the drive for good).
  enum class Phase { Filling, Measuring, Pausing, NotAnswering };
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

// Makes a test thread's queue on the test file, called on the runner's calling thread before the
// test's threads start: sys::OpenIoQueue, unless a test gives queues of its own (scripted
// completions, a kernel's refusals).
using QueueFactory = std::function<sys::IoQueueOpening(const sys::DirectFile& file,
                                                            const sys::IoQueueOptions& options)>;

// An empty openQueue is sys::OpenIoQueue.
QueueRunOutcome RunQueueTests(const QueueSettings& settings, std::span<const QueueTest> tests,
                              const std::atomic<bool>& stop,
                              const QueueProgressCallback& progress = {},
                              const QueueTestDoneCallback& testDone = {},
                              const QueueFactory& openQueue = {});

}  // namespace engine
