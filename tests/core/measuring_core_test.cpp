// The measuring core as its front ends use it: listeners registered and ended while rows run, and
// the history's recorder hearing a run after every view. Rows are scripted workers that make no
// file; the core runs on the test thread's plain message loop.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/measuring_core.h"
#include "run/run_listener.h"
#include "support/owner_on_loop.h"
#include "support/scripted_worker.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/simple_message_loop.h"

namespace {

using testing_support::Row;
using testing_support::ScriptedWorker;

// A view that notes what it is told, by name, in a log shared with other views.
class NotingView final : public run::RunListener {
 public:
  NotingView(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void RunBegan() override {
    log_.push_back(name_ + " began");
    if (onBegan) onBegan();
  }
  void RowReported(const run::RunRecord& /*record*/) override { log_.push_back(name_ + " reported"); }

  std::function<void()> onBegan;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// A core whose rows are scripted workers on drive c, a temporary folder.
class MeasuringCoreTest : public ::testing::Test {
 protected:
  MeasuringCoreTest() {
    core_->Owner().SetWorkerFactory(
        ScriptedWorker::Factory([](const run::WorkOrder&) { return ScriptedWorker::Report{}; }));
  }

  // Starts row 1 and serves the loop until it has ended.
  void RunOneRow() {
    ASSERT_EQ(core_->Owner().Start({Row(1, 'c', 0, 0, false)}).started, 1);
    ASSERT_TRUE(loop_.PumpUntil([this] { return core_->Owner().Outstanding() == 0; },
                                std::chrono::seconds(60)));
  }

  const testing_support::TempDir drive_;
  const testing_support::ScopedDriveTable table_{{{'c', drive_.str()}}};
  sys::SimpleMessageLoop loop_;
  std::unique_ptr<core::MeasuringCore> core_ = std::make_unique<core::MeasuringCore>(loop_);
};

// Each view is told for as long as its registration lives, whichever goes first: the registration
// ended by hand, ended by another view in the middle of a call, or outliving the core.
TEST_F(MeasuringCoreTest, ViewsAreToldWhileTheirRegistrationLives) {
  std::vector<std::string> log;
  NotingView first("first", log);
  NotingView second("second", log);
  NotingView third("third", log);
  core::Listening firstListening = core_->Listen(first);
  core::Listening secondListening = core_->Listen(second);
  core::Listening thirdListening = core_->Listen(third);

  RunOneRow();
  EXPECT_EQ(log, (std::vector<std::string>{"first began", "second began", "third began",
                                           "first reported", "second reported",
                                           "third reported"}));

  // The second ended by hand; the first ends the third's registration while it is told a run
  // began: the third hears nothing of this run, not even the call under way.
  log.clear();
  secondListening.End();
  first.onBegan = [&thirdListening] { thirdListening.End(); };
  RunOneRow();
  EXPECT_EQ(log, (std::vector<std::string>{"first began", "first reported"}));

  // A registration that outlives the core ends with nothing left to remove.
  core_.reset();
  firstListening.End();
}

// The history's recorder hears a run after every view, even one registered after the history was
// kept: a view has what it shows of a run in place before the history's view is told of it.
TEST_F(MeasuringCoreTest, TheHistoryHearsARunAfterEveryView) {
  const testing_support::TempDir data;
  std::vector<std::string> log;
  struct HistoryView final : history::RecordListener {
    explicit HistoryView(std::vector<std::string>& log) : log_(log) {}
    void RecordingBegan() override { log_.push_back("history began"); }
    std::vector<std::string>& log_;
  } historyView(log);
  history::RunRecorder& recorder = core_->KeepHistory(
      {(data.path() / "history.jsonl").string(), {"0.5.0.28", "host", "6.1.0"}, std::nullopt, {}});
  recorder.SetListener(&historyView);
  NotingView view("view", log);
  const core::Listening listening = core_->Listen(view);

  RunOneRow();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "view began");
  EXPECT_EQ(log[1], "history began");
  recorder.WriteOutstanding();
}

}  // namespace
