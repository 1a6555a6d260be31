// A run's owner on the test thread's message loop, where its workers' end messages come, as a
// program without a window runs one, and a listener that notes what the owner tells.
// Header-only; a test that includes it links run/.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/run_owner.h"
#include "system/simple_message_loop.h"

namespace testing_support {

// A switched-on row's settings: its drive and the positions of its lists' items.
inline run::RowSettings Row(int number, char drive, int repeatItem, int blockSizeItem,
                            bool random) {
  run::RowSettings row;
  row.number = number;
  row.drive = drive;
  row.repeatItem = repeatItem;
  row.blockSizeItem = blockSizeItem;
  row.random = random;
  return row;
}

class OwnerOnLoop final : public run::RunListener {
 public:
  struct Event {
    enum Kind { Began, Reported, Ended } kind;
    int number = 0;
    run::RowEnd how = run::RowEnd::Reported;
    bool runEnded = false;
  };
  // Called when a row reports, while its work file is still there.
  using OnReport = std::function<void(const run::RunRecord&)>;

  explicit OwnerOnLoop(run::RunOwner::SteadyClock clock = {}, run::OwnerBounds bounds = {},
                       OnReport onReport = {}, sys::Ticker* ticker = nullptr)
      : onReport_(std::move(onReport)),
        owner_(std::make_unique<run::RunOwner>(loop_, std::move(clock), bounds, ticker)) {
    owner_->AddListener(*this);
  }

  run::RunOwner& owner() { return *owner_; }
  sys::MessageQueue& queue() { return loop_; }
  // The owner's ticks told so far.
  int ticks() const { return ticks_; }
  const std::vector<Event>& events() const { return events_; }
  int Count(Event::Kind kind) const {
    int n = 0;
    for (const Event& event : events_) n += event.kind == kind ? 1 : 0;
    return n;
  }

  // Runs `task` on this thread at its next pump; from any thread.
  void Post(std::function<void()> task) { loop_.Post(std::move(task)); }
  // Handles messages on this thread until `predicate` holds or `limit` passes.
  bool PumpUntil(const std::function<bool()>& predicate,
                 std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    return loop_.PumpUntil(predicate, limit);
  }
  // Until every started worker has ended.
  bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    return PumpUntil([this] { return owner_->Outstanding() == 0; }, limit);
  }

  void RunBegan() override { events_.push_back({Event::Began}); }
  void RowReported(const run::RunRecord& record) override {
    events_.push_back({Event::Reported, record.order.number});
    if (onReport_) onReport_(record);
  }
  void RowEnded(int number, run::RowEnd how, bool runEnded) override {
    events_.push_back({Event::Ended, number, how, runEnded});
  }
  void RunTicked() override { ++ticks_; }

 private:
  OnReport onReport_;
  sys::SimpleMessageLoop loop_;
  std::vector<Event> events_;
  int ticks_ = 0;
  std::unique_ptr<run::RunOwner> owner_;
};

}  // namespace testing_support
