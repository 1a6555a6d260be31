// What the run's owner tells its listeners, noted for a test as a signal spy notes a signal: each
// spy is a listener of the owner for its own life, and keeps every call in order. Header-only; a
// test that includes it links run/.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "run/run_owner.h"

namespace testing_support {

// The base of the spies: a listener of `owner` while it lives. The owner must outlive it.
class RunSpy : public run::RunListener {
 public:
  explicit RunSpy(run::RunOwner& owner) : owner_(owner) { owner_.AddListener(*this); }
  ~RunSpy() override { owner_.RemoveListener(*this); }
  RunSpy(const RunSpy&) = delete;
  RunSpy& operator=(const RunSpy&) = delete;

 protected:
  run::RunOwner& owner_;
};

// The runs that began.
class RunsBegan final : public RunSpy {
 public:
  using RunSpy::RunSpy;
  int count() const { return count_; }
  void RunBegan() override { ++count_; }

 private:
  int count_ = 0;
};

// The rows whose workers ended, however, by number; `then` is called after each is noted.
class RowsEnded final : public RunSpy {
 public:
  explicit RowsEnded(run::RunOwner& owner, std::function<void(int number)> then = {})
      : RunSpy(owner), then_(std::move(then)) {}
  int count() const { return static_cast<int>(rows_.size()); }
  int at(int i) const { return rows_.at(static_cast<std::size_t>(i)); }
  void RowEnded(int number, run::RowEnd /*how*/, bool /*runEnded*/) override {
    rows_.push_back(number);
    if (then_) then_(number);
  }

 private:
  std::function<void(int)> then_;
  std::vector<int> rows_;
};

// The runs that ended, with what the owner's watch told of each then.
class RunsEnded final : public RunSpy {
 public:
  struct Ended {
    int reports = 0;
    std::int64_t elapsedMs = 0;
    bool stopped = false;
  };
  using RunSpy::RunSpy;
  int count() const { return static_cast<int>(runs_.size()); }
  const Ended& at(int i) const { return runs_.at(static_cast<std::size_t>(i)); }
  void RowEnded(int /*number*/, run::RowEnd /*how*/, bool runEnded) override {
    if (!runEnded) return;
    const run::RunWatch& watch = owner_.Watch();
    runs_.push_back({watch.Reports(), watch.ElapsedMs(owner_.NowMs()), watch.Stopped()});
  }

 private:
  std::vector<Ended> runs_;
};

// The run's progress, all rows together from 0 to 1, as the views are told it: at each of the
// owner's ticks while rows run, and at each row's end.
class RunProgress final : public RunSpy {
 public:
  RunProgress(run::RunOwner& owner, std::function<void(double fraction)> told)
      : RunSpy(owner), told_(std::move(told)) {}
  void RunTicked() override {
    if (owner_.Watch().Running()) told_(owner_.Watch().Fraction());
  }
  void RowEnded(int /*number*/, run::RowEnd /*how*/, bool /*runEnded*/) override {
    told_(owner_.Watch().Fraction());
  }

 private:
  std::function<void(double)> told_;
};

// Calls a function at each row's end, in a child program whose window lasts until its process ends:
// declared before the program runs, it never leaves the owner's listeners, and it outlives them.
class RowEndCalls final : public run::RunListener {
 public:
  void Follow(run::RunOwner& owner, std::function<void(int number)> then) {
    then_ = std::move(then);
    owner.AddListener(*this);
  }
  void RowEnded(int number, run::RowEnd /*how*/, bool /*runEnded*/) override { then_(number); }

 private:
  std::function<void(int)> then_;
};

}  // namespace testing_support
