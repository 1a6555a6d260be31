#include "engine/sustained_write.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <thread>

#include "engine/queue_file.h"
#include "engine/queue_test.h"
#include "engine/write_pattern.h"
#include "system/block_freeing.h"
#include "system/drive_answer.h"

namespace engine {
namespace {

// How long the writer waits for a completion before it looks at the stop flag and the clock again.
constexpr int kReapWaitMs = 100;
constexpr std::int64_t kProgressEveryNs = 50'000'000;
// The stretch given to the file ahead of its writes: a thirty-second of the most it may hold,
// from 256 MiB to 4 GiB. Giving one waits for the writes in flight on most file systems, so the
// stretches are few.
constexpr std::int64_t kMinStretch = std::int64_t{256} << 20;
constexpr std::int64_t kMaxStretch = std::int64_t{4} << 30;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t RoundDown(std::int64_t bytes, std::int64_t unit) {
  return bytes > 0 ? bytes / unit * unit : 0;
}

// Writes the file front to back with the queue's slots, one block each, until the cap, the time,
// a stop, the caller's say-so or a failure; makes the points as it goes.
class Writer {
 public:
  Writer(const sys::DirectFile& file, sys::IoQueue& queue, const SustainedSettings& settings,
         const std::atomic<bool>& stop, const SustainedPointCallback& point,
         const SustainedProgressCallback& progress, SustainedOutcome& outcome)
      : file_(file),
        queue_(queue),
        settings_(settings),
        stop_(stop),
        point_(point),
        progress_(progress),
        outcome_(outcome),
        block_(settings.blockSize),
        pointBytes_((settings.pointBytes + block_ - 1) / block_ * block_),
        floor_(SustainedFloorBytes(settings.limit, outcome.totalBytes)),
        answerNs_(std::int64_t{sys::DriveAnswerMs()} * 1'000'000),
        sent_(static_cast<std::size_t>(queue.Depth())),
        inFlight_(static_cast<std::size_t>(queue.Depth()), 0),
        done_(static_cast<std::size_t>(queue.Depth())) {
    freeSlots_.reserve(sent_.size());
    for (int slot = queue.Depth() - 1; slot >= 0; --slot) freeSlots_.push_back(slot);
    toSend_.reserve(sent_.size());
    outcome_.points.reserve(static_cast<std::size_t>(outcome.capBytes / pointBytes_ + 2));
  }

  // Gives the file its first stretch before the clock starts; false when the write cannot begin
  // (the outcome says why).
  bool Prepare() {
    cap_ = outcome_.capBytes;
    allocateAhead_ = true;
    AllocateNext();
    if (failed()) {
      outcome_.error = QueueRunError::TransferFailed;
      outcome_.errnoValue = error_;
      return false;
    }
    if (cap_ < block_) {
      outcome_.error = QueueRunError::NotEnoughSpace;
      return false;
    }
    outcome_.allocatedAhead = allocateAhead_;
    return true;
  }

  void Run() {
    start_ = Now();
    lastAnswer_ = start_;
    Send();
    while (true) {
      if (failed() || callbackFailure_ || stop_.load(std::memory_order_relaxed)) {
        more_ = false;
        toSend_.clear();
      }
      if (inFlight() == 0 && toSend_.empty() && !more_) break;
      if (inFlight() == 0 && !toSend_.empty()) {
        // The kernel took nothing with nothing in flight: asks again a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Send();
        if (Now() - lastAnswer_ >= answerNs_) {
          abandoned_ = true;
          break;
        }
        continue;
      }
      const int got = queue_.Reap(done_, kReapWaitMs);
      const std::int64_t now = Now();
      if (got < 0) {
        // The queue cannot tell what completed: its buffers must not be reused.
        Fail(-got);
        break;
      }
      for (int i = 0; i < got; ++i) Complete(done_[static_cast<std::size_t>(i)]);
      if (written_ >= lastPoint_ + pointBytes_) AddPoint(now);
      if (got > 0) {
        lastAnswer_ = now;
      } else if (now - lastAnswer_ >= answerNs_) {
        // Nothing completed for the drive-answer limit: what is in flight stays so.
        abandoned_ = true;
        break;
      }
      if (settings_.limit.nanoseconds && now - start_ >= *settings_.limit.nanoseconds && more_) {
        more_ = false;
        End(SustainedEnd::TimeLimit);
      }
      Tell(now, false);
      Send();
    }
    Finish();
  }

  bool Abandoned() const { return abandoned_; }
  // What a callback threw, kept until the requests in flight are done: the caller's to rethrow.
  std::exception_ptr CallbackFailure() const { return callbackFailure_; }

 private:
  int inFlight() const { return inFlightCount_; }
  bool failed() const { return error_ != 0; }

  // Gives the file its next stretch, within the cap and what must stay free; where the file system
  // cannot, from then on the free space is checked at each point.
  void AllocateNext() {
    if (!allocateAhead_ || allocatedEnd_ >= cap_) return;
    const std::int64_t stretch = RoundDown(std::clamp(cap_ / 32, kMinStretch, kMaxStretch), block_);
    std::int64_t bytes = std::min(stretch, cap_ - allocatedEnd_);
    if (const std::int64_t free = file_.FreeBytes(); free >= 0 && floor_ > 0) {
      bytes = std::min(bytes, RoundDown(free - floor_, block_));
    }
    if (bytes < block_) {
      // Others took the room meanwhile: the file holds what it has.
      cap_ = allocatedEnd_;
      return;
    }
    const int error = file_.Allocate(allocatedEnd_, bytes);
    if (error == EOPNOTSUPP) {
      allocateAhead_ = false;
    } else if (error == ENOSPC) {
      cap_ = allocatedEnd_;
      diskFull_ = true;
    } else if (error != 0) {
      Fail(error);
    } else {
      allocatedEnd_ += bytes;
    }
  }

  // Gives the kernel every request waiting to go and new ones for the free slots while the write
  // wants more, each as soon as its slot is free, up to where the kernel takes no more.
  void Send() {
    while (true) {
      if (toSend_.empty()) {
        if (!more_ || freeSlots_.empty()) return;
        if (allocateAhead_ && next_ + block_ > allocatedEnd_ - AheadBytes()) {
          AllocateNext();
          if (failed()) return;
        }
        if (next_ + block_ > cap_ || (allocateAhead_ && next_ + block_ > allocatedEnd_)) {
          more_ = false;
          End(diskFull_ ? SustainedEnd::DiskFull : SustainedEnd::SizeLimit);
          return;
        }
        const int slot = freeSlots_.back();
        freeSlots_.pop_back();
        sent_[static_cast<std::size_t>(slot)] = {slot, true, next_,
                                                 static_cast<std::uint32_t>(block_), 0};
        next_ += block_;
        toSend_.push_back(slot);
      }
      const int slot = toSend_.back();
      const int taken = queue_.Submit(std::span(&sent_[static_cast<std::size_t>(slot)], 1));
      if (taken < 0) {
        Fail(-taken);
        return;
      }
      if (taken == 0) return;  // none for now: room comes as what is in flight completes
      toSend_.pop_back();
      inFlight_[static_cast<std::size_t>(slot)] = 1;
      ++inFlightCount_;
    }
  }

  // The next stretch is given once the writes come within half a stretch of the given end.
  std::int64_t AheadBytes() const {
    return RoundDown(std::clamp(cap_ / 64, kMinStretch / 2, kMaxStretch / 2), block_);
  }

  void Complete(const sys::IoCompletion& completion) {
    const int slot = completion.slot;
    const auto at = static_cast<std::size_t>(slot);
    if (slot < 0 || slot >= queue_.Depth() || inFlight_[at] == 0) {
      Fail(EPROTO);
      return;
    }
    inFlight_[at] = 0;
    --inFlightCount_;
    sys::IoRequest& request = sent_[at];
    const std::int64_t result = completion.result;
    if (result > 0 && result < request.length) {
      // A short transfer: the rest goes as a request of its own.
      request.offset += result;
      request.length -= static_cast<std::uint32_t>(result);
      request.bufferOffset += static_cast<std::uint32_t>(result);
      toSend_.push_back(slot);
      return;
    }
    if (result == -EAGAIN && more_) {
      toSend_.push_back(slot);
      return;
    }
    freeSlots_.push_back(slot);
    // Not taken for now, and no more is wanted: the write ends before this block.
    if (result == -EAGAIN) return;
    if (result == -ENOSPC) {
      // The file system is full before the limit: no failure of the drive.
      if (more_) End(SustainedEnd::DiskFull);
      more_ = false;
      return;
    }
    if (result != request.length) {
      Fail(result < 0 ? static_cast<int>(-result) : EIO);
      return;
    }
    written_ += block_;
  }

  // A point at `now` of what was written by then: the completions of a reap all count at its time,
  // so a point may hold a little more than pointBytes.
  void AddPoint(std::int64_t now) {
    lastPoint_ = written_;
    const std::int64_t after = outcome_.points.empty() ? 0 : outcome_.points.back().nanoseconds;
    outcome_.points.push_back({written_, std::max(after + 1, now - start_)});
    if (point_ && !callbackFailure_ && more_) {
      bool more = true;
      try {
        more = point_(outcome_.points.back());
      } catch (...) {
        Throw();
      }
      if (!more && more_) {
        more_ = false;
        outcome_.enoughAfterPoints = outcome_.points.size();
        End(SustainedEnd::Enough);
      }
    }
    if (!allocateAhead_ && floor_ > 0 && more_) {
      // Without blocks given ahead, the free space is what keeps the limit: checked at each point,
      // so what a point and the requests in flight add must fit above what stays free.
      const std::int64_t free = file_.FreeBytes();
      if (free >= 0 && free - floor_ < pointBytes_ + std::int64_t{queue_.Depth()} * block_) {
        more_ = false;
        End(SustainedEnd::SizeLimit);
      }
    }
  }

  void Tell(std::int64_t now, bool force) {
    if (!progress_ || callbackFailure_ || (!force && now - lastTold_ < kProgressEveryNs)) return;
    lastTold_ = now;
    try {
      progress_({SustainedProgress::Phase::Writing, written_, cap_, now - start_});
    } catch (...) {
      Throw();
    }
  }

  // A callback threw: the write ends as on a stop, and the caller gets it once nothing is in
  // flight (the buffers the kernel still writes from are the queue's).
  void Throw() {
    callbackFailure_ = std::current_exception();
    more_ = false;
  }

  void End(SustainedEnd end) {
    if (outcome_.end == SustainedEnd::None) outcome_.end = end;
  }

  void Fail(int error) {
    if (error_ == 0) error_ = error;
    more_ = false;
  }

  void Finish() {
    if (!abandoned_ && written_ > lastPoint_) AddPoint(Now());
    outcome_.capBytes = cap_;
    if (abandoned_) {
      outcome_.error = QueueRunError::DriveNotAnswering;
    } else if (error_ != 0) {
      outcome_.error = QueueRunError::TransferFailed;
      outcome_.errnoValue = error_;
    } else if (outcome_.end == SustainedEnd::None && (stop_.load() || callbackFailure_)) {
      outcome_.error = QueueRunError::Stopped;
    } else if (outcome_.end == SustainedEnd::None) {
      outcome_.end = SustainedEnd::SizeLimit;
    }
    if (outcome_.error != QueueRunError::None) outcome_.end = SustainedEnd::None;
    Tell(Now(), true);
  }

  const sys::DirectFile& file_;
  sys::IoQueue& queue_;
  const SustainedSettings& settings_;
  const std::atomic<bool>& stop_;
  const SustainedPointCallback& point_;
  const SustainedProgressCallback& progress_;
  SustainedOutcome& outcome_;
  const std::int64_t block_;
  const std::int64_t pointBytes_;
  const std::int64_t floor_;
  const std::int64_t answerNs_;

  std::vector<sys::IoRequest> sent_;  // each slot's request, or what is left of it
  std::vector<char> inFlight_;        // the slot's request is with the kernel
  std::vector<sys::IoCompletion> done_;
  std::vector<int> freeSlots_;
  std::vector<int> toSend_;  // slots whose request goes (again)
  int inFlightCount_ = 0;

  std::int64_t cap_ = 0;
  bool allocateAhead_ = false;
  bool diskFull_ = false;  // a stretch could not be given for want of space
  std::int64_t allocatedEnd_ = 0;
  std::int64_t next_ = 0;     // the next request's offset
  std::int64_t written_ = 0;  // whole requests completed
  std::int64_t lastPoint_ = 0;
  std::int64_t start_ = 0;
  std::int64_t lastAnswer_ = 0;
  std::int64_t lastTold_ = 0;
  bool more_ = true;  // new requests still wanted
  bool abandoned_ = false;
  int error_ = 0;
  std::exception_ptr callbackFailure_;
};

}  // namespace

std::int64_t SustainedFloorBytes(const SustainedLimit& limit, std::int64_t totalBytes) {
  const auto share = totalBytes > 0 ? static_cast<std::int64_t>(std::ceil(
                                          limit.keepFreeShare * static_cast<double>(totalBytes)))
                                    : 0;
  return std::max<std::int64_t>({0, limit.keepFreeBytes, share});
}

std::int64_t SustainedCapBytes(const SustainedLimit& limit, std::int64_t freeBytes,
                               std::int64_t totalBytes, std::int32_t blockSize) {
  std::int64_t cap = limit.bytes.value_or(std::numeric_limits<std::int64_t>::max());
  if (freeBytes >= 0) {
    const double share = limit.shareOfFree ? *limit.shareOfFree
                         : limit.bytes     ? 1.0
                                           : kDefaultShareOfFree;
    cap = std::min(cap, static_cast<std::int64_t>(share * static_cast<double>(freeBytes)));
    cap = std::min(cap, freeBytes - SustainedFloorBytes(limit, totalBytes));
  } else if (!limit.bytes) {
    return 0;  // no size, and a share of nothing known
  }
  return RoundDown(cap, blockSize);
}

bool IsValidSustainedSettings(const SustainedSettings& settings) {
  const SustainedLimit& limit = settings.limit;
  const QueueTest asTest{OffsetOrder::Sequential, QueueMix::Write, 0,
                         settings.blockSize,      settings.depth,  1};
  return IsValidQueueTest(asTest) && settings.pointBytes >= settings.blockSize &&
         !settings.fileName.empty() && (!limit.bytes || *limit.bytes >= settings.blockSize) &&
         (!limit.shareOfFree || (*limit.shareOfFree > 0 && *limit.shareOfFree <= 1)) &&
         (!limit.nanoseconds || *limit.nanoseconds > 0) && limit.keepFreeShare >= 0 &&
         limit.keepFreeShare < 1 && limit.keepFreeBytes >= 0;
}

SustainedOutcome RunSustainedWrite(const SustainedSettings& settings, const std::atomic<bool>& stop,
                                   const SustainedPointCallback& point,
                                   const SustainedProgressCallback& progress,
                                   const QueueFactory& factory) {
  SustainedOutcome outcome;
  if (!IsValidSustainedSettings(settings)) {
    outcome.error = QueueRunError::BadSettings;
    return outcome;
  }
  const QueueFactory openQueue = factory ? factory : QueueFactory(sys::OpenIoQueue);
  if (progress) progress({SustainedProgress::Phase::Preparing, 0, 0, 0});
  const std::string path = (std::filesystem::path(settings.folder) / settings.fileName).string();
  QueueFileOpening opening = OpenQueueFile(path, stop);
  outcome.leftoverRemoved = opening.leftoverRemoved;
  if (opening.error != QueueRunError::None) {
    outcome.error = opening.error;
    outcome.errnoValue = opening.errnoValue;
    return outcome;
  }
  sys::DirectFile& file = opening.file;
  // Declared after the file, so it runs first on every way out.
  const FreeingHandover handover{file, settings.freeingDisk, settings.folder};
  outcome.transferAlignment = file.TransferAlignment();
  if (settings.blockSize % outcome.transferAlignment != 0) {
    outcome.error = QueueRunError::BlockSizeNotAligned;
    return outcome;
  }
  // What an earlier measurement there deleted is freed before this one times anything.
  if (!settings.freeingDisk.empty()) {
    sys::WaitForFreedBlocks(settings.freeingDisk, std::chrono::milliseconds(sys::DriveAnswerMs()));
  }
  outcome.freeBytesBefore = file.FreeBytes();
  outcome.totalBytes = file.TotalBytes();
  outcome.capBytes = SustainedCapBytes(settings.limit, outcome.freeBytesBefore, outcome.totalBytes,
                                       settings.blockSize);
  if (outcome.capBytes < settings.blockSize) {
    outcome.error = QueueRunError::NotEnoughSpace;
    return outcome;
  }

  sys::IoQueueOptions options;
  options.depth = settings.depth;
  options.slotBytes = QueueSlotBytes(
      {OffsetOrder::Sequential, QueueMix::Write, 0, settings.blockSize, settings.depth, 1});
  sys::IoQueueOpening queue = openQueue(file, options);
  outcome.ioUringError = queue.ioUringError;
  outcome.libAioError = queue.libAioError;
  if (!queue.queue) {
    outcome.error = QueueRunError::NoQueue;
    return outcome;
  }
  outcome.engine = queue.queue->Engine();
  outcome.registeredBuffers = queue.queue->Kind() == sys::IoQueueKind::RegisteredIoUring;
  if (queue.queue->Kind() == sys::IoQueueKind::RegisteredIoUring) outcome.ioUringError = 0;
  // Each slot writes its own incompressible block.
  for (int slot = 0; slot < settings.depth; ++slot) {
    FillIncompressible(queue.queue->SlotBuffer(slot), queue.queue->SlotBytes());
  }

  Writer writer(file, *queue.queue, settings, stop, point, progress, outcome);
  if (!writer.Prepare()) return outcome;
  if (stop.load()) {
    outcome.error = QueueRunError::Stopped;
    return outcome;
  }
  writer.Run();
  if (writer.Abandoned()) {
    sys::AbandonIoQueue(std::move(queue.queue));
    // Told before the file's removal on the way out, which may wait on the drive for good.
    if (progress && !writer.CallbackFailure()) {
      progress({SustainedProgress::Phase::NotAnswering, outcome.Bytes(), outcome.capBytes,
                outcome.Nanoseconds()});
    }
  }
  if (writer.CallbackFailure()) std::rethrow_exception(writer.CallbackFailure());
  return outcome;
}

}  // namespace engine
