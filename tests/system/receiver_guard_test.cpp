// Calls posted back to a receiver from other threads: they run on it while it is there, and never
// once it has gone, whether they were posted before it went or after.
#include "system/receiver_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The receiver's thread's queue, served by hand.
class Queue {
 public:
  void Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  std::size_t RunAll() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (const std::function<void()>& task : tasks) task();
    return tasks.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

struct Receiver {
  explicit Receiver(Queue& queue)
      : guard(*this, [&queue](Receiver& receiver, std::function<void()> task) {
          receiver.postedTo = &receiver;
          queue.Post(std::move(task));
        }) {}
  Receiver* postedTo = nullptr;
  int calls = 0;
  sys::ReceiverGuard<Receiver> guard;
};

struct GoneCase {
  const char* name;
  bool goneBeforePost;
  bool goneBeforeRun;
  bool posted;  // what the sender answers
  bool runs;
};

class ReceiverGuardTest : public ::testing::TestWithParam<GoneCase> {};

TEST_P(ReceiverGuardTest, ACallRunsOnlyWhileItsReceiverIsThere) {
  const GoneCase& c = GetParam();
  Queue queue;
  auto receiver = std::make_unique<Receiver>(queue);
  const auto send = receiver->guard.MakeSender();
  Receiver* const address = receiver.get();
  bool ran = false;
  if (c.goneBeforePost) receiver.reset();
  EXPECT_EQ(send([&ran, address](Receiver& r) {
              ran = true;
              EXPECT_EQ(&r, address);
              ++r.calls;
            }),
            c.posted);
  if (c.posted) {
    EXPECT_EQ(receiver->postedTo, address) << "the post function was not given it";
  }
  if (c.goneBeforeRun) receiver.reset();
  EXPECT_EQ(queue.RunAll(), c.posted ? 1u : 0u);
  EXPECT_EQ(ran, c.runs);
  if (receiver) {
    EXPECT_EQ(receiver->calls, c.runs ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReceiverGuardTest,
    ::testing::Values(GoneCase{"ThereThroughout", false, false, true, true},
                      GoneCase{"GoneBetweenPostAndRun", false, true, true, false},
                      GoneCase{"GoneBeforeThePost", true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A call may post another: the guard holds no lock while a call runs.
TEST(ReceiverGuardChainTest, ACallMayPostAnother) {
  Queue queue;
  Receiver receiver(queue);
  const auto send = receiver.guard.MakeSender();
  ASSERT_TRUE(send([send](Receiver& r) {
    ++r.calls;
    send([](Receiver& again) { ++again.calls; });
  }));
  EXPECT_EQ(queue.RunAll(), 1u);
  EXPECT_EQ(queue.RunAll(), 1u);
  EXPECT_EQ(receiver.calls, 2);
}

// Threads posting while the receiver goes: each learns it has gone, and of what they posted
// nothing runs once it has.
TEST(ReceiverGuardThreadsTest, ThreadsPostingAsTheReceiverGoesReachNothingAfter) {
  Queue queue;
  auto receiver = std::make_unique<Receiver>(queue);
  std::atomic<int> posted{0};
  std::atomic<int> ranAfterGone{0};
  std::atomic<bool> gone{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([send = receiver->guard.MakeSender(), &posted, &ranAfterGone, &gone] {
      while (send([&ranAfterGone, &gone](Receiver&) {
        if (gone) ++ranAfterGone;
      })) {
        ++posted;
        std::this_thread::yield();
      }
    });
  }
  while (posted < 100) std::this_thread::yield();
  queue.RunAll();
  receiver.reset();
  gone = true;
  for (std::thread& thread : threads) thread.join();
  queue.RunAll();
  EXPECT_EQ(ranAfterGone, 0);
}

}  // namespace
