#include "engine/queue_runner.h"

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "engine/queue_file.h"
#include "engine/queue_offsets.h"
#include "engine/write_pattern.h"
#include "system/direct_file.h"
#include "system/drive_answer.h"
#include "system/io_buffer.h"
#include "system/io_queue.h"

namespace engine {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
// How long a thread waits for a completion before it looks at the stop flag and the clock again.
constexpr int kReapWaitMs = 100;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One thread's queue and what it counted in the current loop. Only its thread writes it while a
// loop runs; the barrier's completion step reads and clears it between loops.
struct ThreadState {
  std::unique_ptr<sys::IoQueue> queue;
  QueueOffsets offsets;
  // Counted per direction: 0 read, 1 write.
  std::uint64_t bytes[2] = {0, 0};
  std::uint64_t requests[2] = {0, 0};
  std::unique_ptr<LatencyHistogram> latency[2] = {std::make_unique<LatencyHistogram>(),
                                                  std::make_unique<LatencyHistogram>()};
  std::int64_t lastCompletion = 0;
  double depthArea = 0;  // requests in flight times nanoseconds
  int depthReached = 0;
  int error = 0;  // errno of the first failed transfer
  // The drive completed nothing for the drive-answer limit: the queue still has requests in
  // flight and is never closed.
  bool abandoned = false;

  // The loop's bookkeeping, one entry per slot, sized before any clock starts: a loop allocates
  // nothing.
  std::vector<sys::IoCompletion> done;
  std::vector<sys::IoRequest> sent;   // each slot's request, or what is left of it
  std::vector<std::int64_t> submittedAt;   // when the slot's request first went
  std::vector<char> inFlight;              // the slot's request is with the kernel
  std::vector<int> freeSlots;
  // Slots whose request goes (again): new ones the kernel has not taken yet, the rest of a short
  // transfer, one the kernel asked to be given again (EAGAIN).
  std::vector<int> toSend;

  ThreadState(std::unique_ptr<sys::IoQueue> q, QueueOffsets o)
      : queue(std::move(q)), offsets(o) {
    const auto depth = static_cast<std::size_t>(queue->Depth());
    done.resize(depth);
    sent.resize(depth);
    submittedAt.resize(depth);
    inFlight.resize(depth);
    freeSlots.reserve(depth);
    toSend.reserve(depth);
  }

  void ClearCounts() {
    bytes[0] = bytes[1] = requests[0] = requests[1] = 0;
    latency[0]->Clear();
    latency[1]->Clear();
    lastCompletion = 0;
    depthArea = 0;
    depthReached = 0;
  }
};

// One loop of one thread: keeps its queue as full as the test allows until the loop's time is up
// or a stop comes, then waits for what is still in flight.
class Loop {
 public:
  Loop(ThreadState& state, std::int32_t blockSize, std::int64_t start, std::int64_t deadline,
       const std::atomic<bool>& stop)
      : state_(state),
        queue_(*state.queue),
        blockSize_(blockSize),
        deadline_(deadline),
        stop_(stop),
        lastEvent_(start),
        lastAnswer_(start),
        answerNs_(std::int64_t{sys::DriveAnswerMs()} * 1'000'000) {}

  void Run() {
    Drive();
    // A loop in which no request completed whole measured nothing: the kernel took none, or
    // asked for each again until the time was up.
    if (!state_.abandoned && state_.error == 0 && !stop_.load(std::memory_order_relaxed) &&
        state_.requests[0] + state_.requests[1] == 0) {
      Fail(EAGAIN);
    }
  }

 private:
  void Drive() {
    state_.freeSlots.clear();
    for (int slot = queue_.Depth() - 1; slot >= 0; --slot) state_.freeSlots.push_back(slot);
    std::fill(state_.inFlight.begin(), state_.inFlight.end(), 0);
    state_.toSend.clear();
    state_.offsets.Rewind();

    Send();
    while (true) {
      if (state_.error != 0 || stop_.load(std::memory_order_relaxed)) {
        more_ = false;
        state_.toSend.clear();
      }
      if (inFlight_ == 0) {
        if (!more_ && state_.toSend.empty()) return;
        if (!WaitForRoom()) return;
        continue;
      }
      const int got = queue_.Reap(state_.done, kReapWaitMs);
      const std::int64_t now = Now();
      if (got < 0) {
        // The queue cannot tell what completed: its buffers must not be reused, so give up on it.
        Fail(-got);
        return;
      }
      Account(now);
      for (int i = 0; i < got; ++i) Complete(state_.done[static_cast<std::size_t>(i)], now);
      if (got > 0) {
        lastAnswer_ = now;
      } else if (now - lastAnswer_ >= answerNs_) {
        // Nothing completed for the drive-answer limit: the drive does not answer. What is in
        // flight stays so, with the queue that holds it.
        state_.abandoned = true;
        return;
      }
      if (now >= deadline_) more_ = false;
      Send();
    }
  }

  // Gives the kernel every request waiting to go and new ones for the free slots (while the loop
  // wants more), each on its own as soon as its slot is free, as a deep-queue benchmark keeps Q in
  // flight: requests held back to go together reach the device together and come back together,
  // and the queue then runs in waves with fewer than Q at the device between them (on a virtual
  // disk, random 4 KiB reads at depth 32 sent a reap's worth at a time gave 0.83 of the IOPS of
  // the same requests sent one by one, each waiting longer). Stops where the kernel takes no more.
  void Send() {
    while (true) {
      if (state_.toSend.empty()) {
        if (!more_ || state_.freeSlots.empty()) return;
        QueueRequestPlace place;
        if (!state_.offsets.Next(&place)) {
          more_ = false;
          return;
        }
        const int slot = state_.freeSlots.back();
        state_.freeSlots.pop_back();
        state_.sent[static_cast<std::size_t>(slot)] = {
            slot, place.write, place.offset, static_cast<std::uint32_t>(blockSize_), 0};
        state_.submittedAt[static_cast<std::size_t>(slot)] = 0;
        state_.toSend.push_back(slot);
      }
      const int slot = state_.toSend.back();
      const auto at = static_cast<std::size_t>(slot);
      const std::int64_t now = Now();
      const int taken = queue_.Submit(std::span(&state_.sent[at], 1));
      if (taken < 0) {
        Fail(-taken);
        return;
      }
      // None for now: the kernel makes room as what is in flight completes.
      if (taken == 0) return;
      state_.toSend.pop_back();
      if (state_.submittedAt[at] == 0) state_.submittedAt[at] = now;
      state_.inFlight[at] = 1;
      Account(now);
      ++inFlight_;
      state_.depthReached = std::max(state_.depthReached, inFlight_);
    }
  }

  // With nothing in flight the kernel took nothing: asks again a moment later, until the loop's
  // time is up. False when the loop is over.
  bool WaitForRoom() {
    if (Now() >= deadline_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Send();
    return true;
  }

  void Complete(const sys::IoCompletion& completion, std::int64_t now) {
    const int slot = completion.slot;
    const auto at = static_cast<std::size_t>(slot);
    if (slot < 0 || slot >= queue_.Depth() || state_.inFlight[at] == 0) {
      // The completion of no request in flight, the kernel's or the queue's mistake: which buffer
      // it concerns, and whether a request of ours is still to come back, cannot be told.
      Fail(EPROTO);
      return;
    }
    state_.inFlight[at] = 0;
    --inFlight_;
    sys::IoRequest& request = state_.sent[at];
    const int direction = request.write ? 1 : 0;
    const std::int64_t result = completion.result;
    if (result > 0 && result < request.length) {
      // A short transfer: the rest goes as a request of its own, as a reader of a file does.
      request.offset += result;
      request.length -= static_cast<std::uint32_t>(result);
      request.bufferOffset += static_cast<std::uint32_t>(result);
      state_.toSend.push_back(slot);
      return;
    }
    if (result == -EAGAIN) {
      // The kernel asks for the same request again: given while the loop wants requests. Past
      // its time it is let go, counted nowhere: a kernel that answers EAGAIN for good must not
      // hold the loop open.
      if (more_) {
        state_.toSend.push_back(slot);
      } else {
        state_.freeSlots.push_back(slot);
      }
      return;
    }
    state_.latency[direction]->Record(now - state_.submittedAt[at]);
    state_.freeSlots.push_back(slot);
    if (result != request.length) {
      Fail(result < 0 ? static_cast<int>(-result) : EIO);
      return;
    }
    state_.bytes[direction] += static_cast<std::uint64_t>(blockSize_);
    ++state_.requests[direction];
    state_.lastCompletion = now;
  }

  void Fail(int error) {
    if (state_.error == 0) state_.error = error;
    more_ = false;
  }

  // The requests in flight until now, for the mean depth.
  void Account(std::int64_t now) {
    state_.depthArea += static_cast<double>(inFlight_) * static_cast<double>(now - lastEvent_);
    lastEvent_ = now;
  }

  ThreadState& state_;
  sys::IoQueue& queue_;
  const std::int32_t blockSize_;
  const std::int64_t deadline_;
  const std::atomic<bool>& stop_;
  std::int64_t lastEvent_;
  std::int64_t lastAnswer_;  // the last completion, or the loop's start
  const std::int64_t answerNs_;
  int inFlight_ = 0;
  bool more_ = true;  // new requests still wanted
};

// Fills the file with incompressible bytes, 1 MiB at a time, looking at the stop flag between and
// telling the progress after each.
int FillFile(const sys::DirectFile& file, std::int64_t bytes, const std::atomic<bool>& stop,
             const QueueProgressCallback& progress, bool* stopped) {
  sys::IoBuffer chunk = sys::IoBuffer::Allocate(kMiB);
  if (!chunk) return ENOMEM;
  FillIncompressible(chunk.data(), chunk.size());
  for (std::int64_t offset = 0; offset < bytes; offset += kMiB) {
    if (stop.load(std::memory_order_relaxed)) {
      *stopped = true;
      return 0;
    }
    if (const int error = file.Write(offset, chunk.data(), chunk.size()); error != 0) return error;
    // Told for every MiB: a caller watching for a drive that stops answering sees each write.
    if (progress) progress({QueueProgress::Phase::Filling, 0, 0, offset + kMiB});
  }
  return 0;
}

std::uint64_t PickSeed() {
  std::random_device device;
  std::uint64_t seed = 0;
  // 63 bits: fio reads its randseed option as a signed number.
  while (seed == 0) seed = ((std::uint64_t{device()} << 32) | device()) >> 1;
  return seed;
}

// Everything the threads of one test share. The barrier's completion step, which runs alone
// between loops, is the only code that touches the threads' states from outside.
struct TestRun {
  const QueueSettings& settings;
  const std::atomic<bool>& stop;
  const QueueProgressCallback& progress;
  std::size_t testIndex;
  std::vector<ThreadState>& threads;
  QueueTestResult& result;
  LatencyHistogram loopLatency[2];
  LatencyHistogram testLatency[2];
  int phase = 0;
  bool go = false;
  std::int64_t start = 0;
  int error = 0;
  bool abandoned = false;  // a thread's drive stopped answering
  // What the progress callback threw: it ends the test, and is thrown again on the caller's
  // thread once the others are joined (the barrier's step must not throw).
  std::exception_ptr progressFailure;

  // Between loops: collects the loop just ended, then says whether another starts, and when.
  void BetweenLoops() noexcept {
    if (phase > 0) CollectLoop();
    for (ThreadState& thread : threads) thread.ClearCounts();
    go = error == 0 && !abandoned && phase < settings.loops &&
         !stop.load(std::memory_order_relaxed);
    if (go && progress) {
      try {
        progress({QueueProgress::Phase::Measuring, testIndex, phase, settings.fileBytes});
      } catch (...) {
        progressFailure = std::current_exception();
        go = false;
      }
    }
    ++phase;
    start = Now();
  }

  void CollectLoop() noexcept {
    QueueLoop loop;
    loopLatency[0].Clear();
    loopLatency[1].Clear();
    std::int64_t end = start;
    double depthSum = 0;
    for (ThreadState& thread : threads) {
      if (thread.error != 0 && error == 0) error = thread.error;
      abandoned = abandoned || thread.abandoned;
      end = std::max(end, thread.lastCompletion);
      loop.read.bytes += thread.bytes[0];
      loop.read.requests += thread.requests[0];
      loop.write.bytes += thread.bytes[1];
      loop.write.requests += thread.requests[1];
      loopLatency[0].Merge(*thread.latency[0]);
      loopLatency[1].Merge(*thread.latency[1]);
      const std::int64_t span = thread.lastCompletion - start;
      if (span > 0) depthSum += thread.depthArea / static_cast<double>(span);
      loop.depthReached = std::max(loop.depthReached, thread.depthReached);
    }
    // A loop cut short by a stop, a failure or a drive that stopped answering is no measurement.
    if (error != 0 || abandoned || stop.load(std::memory_order_relaxed)) return;
    loop.bytes = loop.read.bytes + loop.write.bytes;
    loop.nanoseconds = end - start;
    loop.read.latency = loopLatency[0].Summary();
    loop.write.latency = loopLatency[1].Summary();
    loop.meanDepth = depthSum / static_cast<double>(threads.size());
    testLatency[0].Merge(loopLatency[0]);
    testLatency[1].Merge(loopLatency[1]);
    result.loops.push_back(loop);  // reserved for every loop beforehand: no allocation here
  }
};

struct BetweenLoopsStep {
  TestRun* run;
  void operator()() noexcept { run->BetweenLoops(); }
};

// Opens one queue per thread of the test, all of one kind, each slot's buffer filled with its own
// incompressible block, and names that kind in the result.
QueueRunError OpenQueues(const sys::DirectFile& file, const QueueSettings& settings,
                         const QueueTest& test, std::uint64_t seed, const QueueFactory& openQueue,
                         std::vector<ThreadState>* threads, QueueTestResult* result,
                         QueueRunOutcome* outcome) {
  threads->reserve(static_cast<std::size_t>(test.threads));
  sys::IoQueueOptions options;
  options.depth = test.depth;
  options.slotBytes = QueueSlotBytes(test);
  // Why the test's kind is not the best, as the first queue that got it said.
  int whyNotBest = 0;
  for (int t = 0; t < test.threads; ++t) {
    sys::IoQueueOpening opening = openQueue(file, options);
    outcome->ioUringError = opening.ioUringError;
    outcome->libAioError = opening.libAioError;
    if (!opening.queue) return QueueRunError::NoQueue;
    const sys::IoQueueKind kind = opening.queue->Kind();
    if (kind != options.best && opening.ioUringError != 0) whyNotBest = opening.ioUringError;
    // One kind for every thread, the one the result names: where a later thread gets a lesser
    // kind than the first (the memory-lock limit holds the first threads' registered buffers, not
    // this one's), all start again on that kind. The later threads are asked for no better.
    if (t > 0 && kind != threads->front().queue->Kind()) {
      threads->clear();
      options.best = kind;
      t = -1;
      continue;
    }
    options.best = kind;
    for (int slot = 0; slot < test.depth; ++slot) {
      FillIncompressible(opening.queue->SlotBuffer(slot), opening.queue->SlotBytes());
    }
    threads->emplace_back(std::move(opening.queue),
                          QueueOffsets(test, t, settings.fileBytes, seed));
  }
  const sys::IoQueueKind kind = threads->front().queue->Kind();
  result->engine = sys::EngineOf(kind);
  result->registeredBuffers = kind == sys::IoQueueKind::RegisteredIoUring;
  result->ioUringError = result->RanOnBestEngine() ? 0 : whyNotBest;
  return QueueRunError::None;
}

// Runs the test's loops on its threads, the calling thread driving the first queue, and returns
// once every thread is done. ThreadNotStarted where a thread could not be started: then none
// measures.
QueueRunError DriveThreads(TestRun& run, const QueueTest& test, QueueRunOutcome* outcome) {
  std::barrier sync(test.threads, BetweenLoopsStep{&run});
  // The threads wait behind a gate until all are started: one that cannot be (the thread limit)
  // must not leave the others waiting at the barrier for an arrival that never comes.
  enum class Gate { Closed, Open, Abandoned };
  std::atomic<Gate> gate{Gate::Closed};
  const auto drive = [&](ThreadState& state) {
    gate.wait(Gate::Closed);
    if (gate.load() == Gate::Abandoned) return;
    while (true) {
      sync.arrive_and_wait();
      if (!run.go) return;
      Loop(state, test.blockSize, run.start, run.start + run.settings.loopNanoseconds, run.stop)
          .Run();
    }
  };
  // Each queue is closed by the thread that drove it. Closing unregisters the queue's buffers, so
  // their memory-lock charge is back before the next test's queues ask, and a ring takes that
  // only from the thread that submitted on it. One whose drive stopped answering is never closed.
  const auto work = [&](ThreadState& state) {
    drive(state);
    if (state.abandoned) {
      sys::AbandonIoQueue(std::move(state.queue));
    } else {
      state.queue.reset();
    }
  };
  std::vector<std::jthread> workers;  // joined on the way out, before the gate and the barrier go
  workers.reserve(run.threads.size() - 1);
  int notStarted = 0;
  try {
    for (std::size_t t = 1; t < run.threads.size(); ++t) {
      workers.emplace_back(work, std::ref(run.threads[t]));
    }
  } catch (const std::system_error& failure) {
    notStarted = failure.code().value();
  } catch (const std::bad_alloc&) {
    notStarted = ENOMEM;
  }
  gate = notStarted == 0 ? Gate::Open : Gate::Abandoned;
  gate.notify_all();
  if (notStarted != 0) {
    outcome->errnoValue = notStarted;
    return QueueRunError::ThreadNotStarted;  // the workers started return at the gate
  }
  work(run.threads.front());
  return QueueRunError::None;
}

// How the test's loops ended, once its threads are done: None when they all ran to their end. What
// the progress callback threw is thrown here, on the caller's thread.
QueueRunError HowTheLoopsEnded(const TestRun& run, QueueRunOutcome* outcome) {
  if (run.progressFailure) std::rethrow_exception(run.progressFailure);
  if (run.abandoned) return QueueRunError::DriveNotAnswering;
  if (run.error != 0) {
    outcome->errnoValue = run.error;
    return QueueRunError::TransferFailed;
  }
  if (run.stop.load()) return QueueRunError::Stopped;
  return QueueRunError::None;
}

// Sums the test's loops up into its result: their spread, totals and deepest queue, and the
// latencies of every loop.
void SumUpLoops(const TestRun& run, QueueTestResult* result) {
  std::vector<double> rates;
  for (const QueueLoop& loop : result->loops) rates.push_back(loop.BytesPerSecond());
  result->spread = SpreadOfLoops(rates);
  for (const QueueLoop& loop : result->loops) {
    result->read.bytes += loop.read.bytes;
    result->read.requests += loop.read.requests;
    result->write.bytes += loop.write.bytes;
    result->write.requests += loop.write.requests;
    result->depthReached = std::max(result->depthReached, loop.depthReached);
  }
  result->read.latency = run.testLatency[0].Summary();
  result->write.latency = run.testLatency[1].Summary();
}

// Runs one test with a queue per thread; its result goes into outcome->tests when it ran to its
// end.
QueueRunError RunTest(const sys::DirectFile& file, const QueueSettings& settings,
                      const QueueTest& test, std::size_t testIndex, std::uint64_t seed,
                      const std::atomic<bool>& stop, const QueueProgressCallback& progress,
                      const QueueFactory& openQueue, QueueRunOutcome* outcome) {
  QueueTestResult result;
  result.test = test;
  result.seed = seed;
  result.loops.reserve(static_cast<std::size_t>(settings.loops));
  std::vector<ThreadState> threads;
  if (const QueueRunError error =
          OpenQueues(file, settings, test, seed, openQueue, &threads, &result, outcome);
      error != QueueRunError::None) {
    return error;
  }
  // On the heap: its four histograms are some 140 KiB.
  const auto run = std::unique_ptr<TestRun>(
      new TestRun{settings, stop, progress, testIndex, threads, result, {}, {}, 0, false, 0, 0,
                  false, {}});
  if (const QueueRunError error = DriveThreads(*run, test, outcome);
      error != QueueRunError::None) {
    return error;
  }
  if (const QueueRunError error = HowTheLoopsEnded(*run, outcome); error != QueueRunError::None) {
    return error;
  }
  SumUpLoops(*run, &result);
  outcome->tests.push_back(std::move(result));
  return QueueRunError::None;
}

// Waits out the pause between tests in short steps, so a stop still ends it at once.
void Pause(std::int64_t nanoseconds, const std::atomic<bool>& stop) {
  const std::int64_t end = Now() + nanoseconds;
  while (!stop.load(std::memory_order_relaxed)) {
    const std::int64_t left = end - Now();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::int64_t>(left, 50'000'000)));
  }
}

// The settings as the run takes them (the file in whole MiB), or none where a setting or a test
// is out of its range or the file too small for a test.
std::optional<QueueSettings> TakeSettings(const QueueSettings& input,
                                          std::span<const QueueTest> tests) {
  QueueSettings settings = input;
  settings.fileBytes = settings.fileBytes / kMiB * kMiB;
  const bool settingsValid = kQueueLoops.Holds(settings.loops) &&
                             settings.loopNanoseconds > 0 && settings.pauseNanoseconds >= 0 &&
                             settings.fileBytes >= kMiB && !tests.empty();
  const bool testsFit = std::all_of(tests.begin(), tests.end(), [&](const QueueTest& test) {
    // Every thread needs at least one block of its own.
    return IsValidQueueTest(test) &&
           settings.fileBytes / test.threads >= std::int64_t{test.blockSize};
  });
  if (!settingsValid || !testsFit) return std::nullopt;
  return settings;
}

// Whether the tests can run on the file made: each block size a multiple of the device's
// transfers, and room on the drive for the whole file.
QueueRunError CheckTheFileFits(const sys::DirectFile& file, const QueueSettings& settings,
                               std::span<const QueueTest> tests, QueueRunOutcome* outcome) {
  outcome->transferAlignment = file.TransferAlignment();
  for (const QueueTest& test : tests) {
    if (test.blockSize % outcome->transferAlignment != 0) return QueueRunError::BlockSizeNotAligned;
  }
  if (const std::int64_t free = file.FreeBytes(); free >= 0 && free < settings.fileBytes) {
    return QueueRunError::NotEnoughSpace;
  }
  return QueueRunError::None;
}

// Fills the file made (a leftover's blocks freed first) before anything is timed.
QueueRunError Fill(const sys::DirectFile& file, const QueueSettings& settings,
                   const std::atomic<bool>& stop, const QueueProgressCallback& progress,
                   QueueRunOutcome* outcome) {
  if (progress) progress({QueueProgress::Phase::Filling, 0, 0, 0});
  bool stopped = false;
  if (const int error = FillFile(file, settings.fileBytes, stop, progress, &stopped); error != 0) {
    outcome->errnoValue = error;
    return error == ENOSPC ? QueueRunError::NotEnoughSpace : QueueRunError::TransferFailed;
  }
  return stopped ? QueueRunError::Stopped : QueueRunError::None;
}

// Runs the tests one after the other, with the pause between them, telling each result as its
// test ends.
QueueRunError RunEachTest(const sys::DirectFile& file, const QueueSettings& settings,
                          std::span<const QueueTest> tests, const std::atomic<bool>& stop,
                          const QueueProgressCallback& progress,
                          const QueueTestDoneCallback& testDone, const QueueFactory& openQueue,
                          QueueRunOutcome* outcome) {
  const std::uint64_t seed = settings.seed != 0 ? settings.seed : PickSeed();
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (i > 0 && settings.pauseNanoseconds > 0) {
      if (progress) progress({QueueProgress::Phase::Pausing, i, 0, settings.fileBytes});
      Pause(settings.pauseNanoseconds, stop);
    }
    if (stop.load()) return QueueRunError::Stopped;
    const QueueRunError error =
        RunTest(file, settings, tests[i], i, seed, stop, progress, openQueue, outcome);
    if (error == QueueRunError::DriveNotAnswering && progress) {
      // Told before the file's removal on the way out, which may wait on the drive for good.
      progress({QueueProgress::Phase::NotAnswering, i, 0, settings.fileBytes});
    }
    if (error != QueueRunError::None) return error;
    if (testDone) testDone(outcome->tests.back());
  }
  return QueueRunError::None;
}

}  // namespace

QueueRunOutcome RunQueueTests(const QueueSettings& input, std::span<const QueueTest> tests,
                              const std::atomic<bool>& stop,
                              const QueueProgressCallback& progress,
                              const QueueTestDoneCallback& testDone,
                              const QueueFactory& factory) {
  QueueRunOutcome outcome;
  const QueueFactory openQueue = factory ? factory : QueueFactory(sys::OpenIoQueue);
  const std::optional<QueueSettings> settings = TakeSettings(input, tests);
  if (!settings) {
    outcome.error = QueueRunError::BadSettings;
    return outcome;
  }
  const std::string path = (std::filesystem::path(settings->folder) / kQueueFileName).string();
  QueueFileOpening opening = OpenQueueFile(path, stop);
  outcome.leftoverRemoved = opening.leftoverRemoved;
  if (opening.error != QueueRunError::None) {
    outcome.error = opening.error;
    outcome.errnoValue = opening.errnoValue;
    return outcome;
  }
  sys::DirectFile& file = opening.file;
  // Declared after the file, so it runs first on every way out.
  const FreeingHandover handover{file, settings->freeingDisk, settings->folder};
  outcome.error = CheckTheFileFits(file, *settings, tests, &outcome);
  if (outcome.error != QueueRunError::None) return outcome;
  outcome.error = Fill(file, *settings, stop, progress, &outcome);
  if (outcome.error != QueueRunError::None) return outcome;
  outcome.error =
      RunEachTest(file, *settings, tests, stop, progress, testDone, openQueue, &outcome);
  return outcome;
}

}  // namespace engine
