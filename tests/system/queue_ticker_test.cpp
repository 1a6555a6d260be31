// The ticker of a program without a toolkit: its ticks run on the thread that serves its message
// queue, and none runs once it is stopped, not even one already queued.
#include "system/queue_ticker.h"

#include <gtest/gtest.h>

#include <thread>

#include "system/simple_message_loop.h"

namespace {

using std::chrono::milliseconds;

TEST(QueueTickerTest, TicksRunOnTheQueuesThreadUntilStopped) {
  sys::SimpleMessageLoop loop;
  sys::QueueTicker ticker(loop);
  int ticks = 0;
  bool elsewhere = false;
  const std::thread::id here = std::this_thread::get_id();
  EXPECT_FALSE(ticker.Running());
  ticker.Start(milliseconds(10), [&] {
    elsewhere |= std::this_thread::get_id() != here;
    if (++ticks == 3) ticker.Stop();  // from within a tick, as the run's owner does
  });
  EXPECT_TRUE(ticker.Running());
  EXPECT_TRUE(loop.PumpUntil([&] { return ticks >= 3; }, milliseconds(30000)));
  EXPECT_FALSE(ticker.Running());
  loop.PumpUntil([] { return false; }, milliseconds(100));
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(elsewhere);
}

// Ticks posted while the owner's thread was busy are dropped once it stops the ticker.
TEST(QueueTickerTest, TicksQueuedBeforeAStopAreDropped) {
  sys::SimpleMessageLoop loop;
  int ticks = 0;
  {
    sys::QueueTicker ticker(loop);
    ticker.Start(milliseconds(5), [&] { ++ticks; });
    std::this_thread::sleep_for(milliseconds(100));  // busy: several ticks queue up meanwhile
    ticker.Stop();
  }
  // Something to find in the queue: the ticks are there, and only the last task ends the pump.
  bool pumped = false;
  loop.Post([&] { pumped = true; });
  EXPECT_TRUE(loop.PumpUntil([&] { return pumped; }, milliseconds(30000)));
  EXPECT_EQ(ticks, 0);
}

}  // namespace
