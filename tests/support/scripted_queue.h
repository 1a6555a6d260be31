// A deep-queue test's queue without a kernel behind it, for RunQueueTests' queue factory: each
// request it is given comes back at the next reap, whole unless a script says otherwise for that
// submission (the first, the second, ... counted over the queue's life). What a kernel or a queue
// may hand back: a short transfer, an error, EAGAIN, a completion with a tag no request has, a
// completion twice, or nothing at all (a drive that stopped answering); and a submission the
// kernel does not take for now.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/queue_runner.h"
#include "system/io_queue.h"

namespace testing_support {

struct QueueStep {
  enum class Answer {
    Whole,       // the request's length
    Short,       // `bytes` of it
    Error,       // -`error`
    Again,       // -EAGAIN
    UnknownTag,  // whole, and a completion besides for a slot beyond the queue's depth
    Twice,       // whole, twice in one reap: the second for a request no longer in flight
    Silent,      // never comes back
    NotTaken,    // the submission takes nothing (the next one takes it)
    AgainForGood,  // -EAGAIN, and so for every request after it
  };
  Answer answer = Answer::Whole;
  std::int64_t bytes = 0;
  int error = 0;
};

// What every queue a factory made was given, in order.
struct SubmissionLog {
  std::mutex mutex;
  std::vector<sys::IoRequest> requests;  // the first kMaxKept of them
  static constexpr std::size_t kMaxKept = 4096;

  void Add(const sys::IoRequest& request) {
    const std::lock_guard lock(mutex);
    if (requests.size() < kMaxKept) requests.push_back(request);
  }
};

class ScriptedQueue final : public sys::IoQueue {
 public:
  ScriptedQueue(int depth, std::size_t slotBytes, sys::IoQueueKind kind,
                std::vector<QueueStep> script, SubmissionLog* log)
      : ScriptedQueue(depth, slotBytes, kind, std::move(script), log,
                      std::make_unique<std::byte[]>(slotBytes * static_cast<std::size_t>(depth))) {}

  sys::IoQueueKind Kind() const override { return kind_; }

  int Submit(std::span<const sys::IoRequest> requests) override {
    int taken = 0;
    for (const sys::IoRequest& request : requests) {
      QueueStep step = next_ < script_.size() ? script_[next_] : QueueStep{};
      if (step.answer == QueueStep::Answer::AgainForGood) forGood_ = true;
      if (forGood_) step.answer = QueueStep::Answer::Again;
      ++next_;
      if (step.answer == QueueStep::Answer::NotTaken) return taken;
      if (log_ != nullptr) log_->Add(request);
      ++taken;
      const std::int64_t whole = request.length;
      switch (step.answer) {
        case QueueStep::Answer::Whole:
        case QueueStep::Answer::NotTaken:
          ready_.push_back({request.slot, whole});
          break;
        case QueueStep::Answer::Short:
          ready_.push_back({request.slot, step.bytes});
          break;
        case QueueStep::Answer::Error:
          ready_.push_back({request.slot, -step.error});
          break;
        case QueueStep::Answer::Again:
          ready_.push_back({request.slot, -EAGAIN});
          break;
        case QueueStep::Answer::UnknownTag:
          ready_.push_back({request.slot, whole});
          ready_.push_back({Depth() + 5, whole});
          break;
        case QueueStep::Answer::Twice:
          ready_.push_back({request.slot, whole});
          ready_.push_back({request.slot, whole});
          break;
        case QueueStep::Answer::Silent:
        case QueueStep::Answer::AgainForGood:
          break;
      }
    }
    return taken;
  }

  int Reap(std::span<sys::IoCompletion> out, int timeoutMs) override {
    if (ready_.empty()) {
      // A short wait stands for the kernel's: enough that a silent drive costs no CPU.
      if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    }
    std::size_t stored = 0;
    while (stored < out.size() && !ready_.empty()) {
      out[stored++] = ready_.front();
      ready_.pop_front();
    }
    return static_cast<int>(stored);
  }

  // Made through the factory only, buffers first.
  ScriptedQueue(int depth, std::size_t slotBytes, sys::IoQueueKind kind,
                std::vector<QueueStep> script, SubmissionLog* log,
                std::unique_ptr<std::byte[]> buffers)
      : IoQueue(depth, slotBytes, buffers.get()),
        buffers_(std::move(buffers)),
        kind_(kind),
        script_(std::move(script)),
        log_(log) {}

 private:
  std::unique_ptr<std::byte[]> buffers_;
  sys::IoQueueKind kind_;
  std::vector<QueueStep> script_;
  std::size_t next_ = 0;
  bool forGood_ = false;
  SubmissionLog* log_;
  std::deque<sys::IoCompletion> ready_;
};

// A factory of scripted queues: the first queue it makes follows `script`, the others answer
// everything whole. Each is of the kind asked for.
inline engine::QueueFactory ScriptedQueues(std::vector<QueueStep> script, SubmissionLog* log) {
  auto first = std::make_shared<bool>(true);
  return [script = std::move(script), log, first](const sys::DirectFile&,
                                                  const sys::IoQueueOptions& options) {
    sys::IoQueueOpening opening;
    opening.queue = std::make_unique<ScriptedQueue>(
        options.depth, options.slotBytes, options.best,
        *first ? script : std::vector<QueueStep>{}, log);
    *first = false;
    return opening;
  };
}

// A real queue whose requests are noted as the kernel takes them (offsets only), for tests of what
// the runner asks of the drive.
class RecordingQueue final : public sys::IoQueue {
 public:
  RecordingQueue(std::unique_ptr<sys::IoQueue> inner, std::vector<std::int64_t>* offsets)
      : IoQueue(inner->Depth(), inner->SlotBytes(), inner->SlotBuffer(0)),
        inner_(std::move(inner)),
        offsets_(offsets) {}

  sys::IoQueueKind Kind() const override { return inner_->Kind(); }
  int Submit(std::span<const sys::IoRequest> requests) override {
    const int taken = inner_->Submit(requests);
    for (int i = 0; i < taken; ++i) offsets_->push_back(requests[static_cast<std::size_t>(i)].offset);
    return taken;
  }
  int Reap(std::span<sys::IoCompletion> out, int timeoutMs) override {
    return inner_->Reap(out, timeoutMs);
  }

 private:
  std::unique_ptr<sys::IoQueue> inner_;
  std::vector<std::int64_t>* offsets_;
};

// The real factory, each queue's requests noted in a list of its own, in the order the queues
// were made (a test's threads in order: thread 0 first).
inline engine::QueueFactory RecordingQueues(std::deque<std::vector<std::int64_t>>* made) {
  return [made](const sys::DirectFile& file, const sys::IoQueueOptions& options) {
    sys::IoQueueOpening opening = sys::OpenIoQueue(file, options);
    if (opening.queue) {
      opening.queue =
          std::make_unique<RecordingQueue>(std::move(opening.queue), &made->emplace_back());
    }
    return opening;
  };
}

// Queues that answer whole, each reap a moment after it is asked, writing nothing: a drive that
// is written for as long as a test needs.
inline engine::QueueFactory PacedQueues() {
  return [](const sys::DirectFile& file, const sys::IoQueueOptions& options) {
    class Paced final : public sys::IoQueue {
     public:
      explicit Paced(std::unique_ptr<sys::IoQueue> inner)
          : IoQueue(inner->Depth(), inner->SlotBytes(), inner->SlotBuffer(0)),
            inner_(std::move(inner)) {}
      sys::IoQueueKind Kind() const override { return inner_->Kind(); }
      int Submit(std::span<const sys::IoRequest> requests) override {
        return inner_->Submit(requests);
      }
      int Reap(std::span<sys::IoCompletion> out, int timeoutMs) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return inner_->Reap(out, timeoutMs);
      }

     private:
      std::unique_ptr<sys::IoQueue> inner_;
    };
    sys::IoQueueOpening opening = ScriptedQueues({}, nullptr)(file, options);
    opening.queue = std::make_unique<Paced>(std::move(opening.queue));
    return opening;
  };
}

}  // namespace testing_support
