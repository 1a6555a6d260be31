#include "system/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "system/simple_message_loop.h"

namespace {

using namespace sys;
using namespace std::chrono_literals;

class SlowHandler final : public MessageHandler {
 public:
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    handlerThread = std::this_thread::get_id();
    std::this_thread::sleep_for(20ms);
    returned = true;
    return static_cast<LRESULT>(message + wParam + static_cast<WPARAM>(lParam));
  }
  std::thread::id handlerThread;
  bool returned = false;  // written on the owner thread, read by the sender after the send
};

TEST(SendMessage, FromAnotherThreadRunsOnTheOwnerAndBlocksUntilTheHandlerReturns) {
  SimpleMessageLoop loop;
  SlowHandler handler;
  WindowRegistration window(handler, loop);
  std::atomic<bool> sent{false};
  LRESULT result = 0;
  bool returnedBeforeSendEnded = false;
  std::thread sender([&] {
    result = SendMessageA(window.handle(), 0x8190, 3, 4);
    returnedBeforeSendEnded = handler.returned;
    sent = true;
  });
  ASSERT_TRUE(loop.PumpUntil([&] { return handler.returned; }, 10s));
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(returnedBeforeSendEnded);
  EXPECT_EQ(result, 0x8190 + 3 + 4);
  EXPECT_EQ(handler.handlerThread, std::this_thread::get_id());
}

TEST(SendMessage, OnTheOwnerThreadCallsTheHandlerDirectly) {
  SimpleMessageLoop loop;
  SlowHandler handler;
  WindowRegistration window(handler, loop);
  EXPECT_EQ(SendMessageA(window.handle(), 1, 2, 3), 6);
  EXPECT_TRUE(handler.returned);
}

TEST(SendMessage, ADeadOrUnknownHandleAnswersZeroAtOnce) {
  SimpleMessageLoop loop;
  SlowHandler handler;
  HWND stale = RegisterWindow(handler, loop);
  EXPECT_TRUE(IsWindow(stale));
  UnregisterWindow(stale);
  EXPECT_FALSE(IsWindow(stale));
  for (HWND handle : {stale, static_cast<HWND>(nullptr)}) {
    std::thread sender([&] { EXPECT_EQ(SendMessageA(handle, 1, 2, 3), 0); });
    sender.join();  // would hang if the send waited for a handler
  }
  EXPECT_FALSE(handler.returned);
}

TEST(SendMessage, UnregisteringReleasesAWaitingSenderWithZero) {
  SimpleMessageLoop loop;  // never pumped: the send can only end by the unregistration
  SlowHandler handler;
  HWND window = RegisterWindow(handler, loop);
  std::atomic<bool> done{false};
  LRESULT result = -1;
  std::thread sender([&] {
    result = SendMessageA(window, 1, 2, 3);
    done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done);
  UnregisterWindow(window);
  sender.join();
  EXPECT_EQ(result, 0);
  // The queued call still runs on a later pump but must not reach the handler.
  loop.PumpUntil([] { return false; }, 20ms);
  EXPECT_FALSE(handler.returned);
}

class ThrowingHandler final : public MessageHandler {
 public:
  LRESULT WndProc(UINT, WPARAM, LPARAM) override { throw std::runtime_error("handler failed"); }
};

// A handler that throws must not leave its sender waiting forever: the sender gets 0 and the
// exception reaches whoever runs the owner's queue.
TEST(SendMessage, AThrowingHandlerReleasesItsSenderWithZero) {
  SimpleMessageLoop loop;
  ThrowingHandler handler;
  WindowRegistration window(handler, loop);
  // Shared with the sender, which outlives the test if the handler leaves it waiting.
  struct Outcome {
    std::atomic<bool> done{false};
    std::atomic<LRESULT> result{-1};
  };
  const auto outcome = std::make_shared<Outcome>();
  std::thread sender([outcome, handle = window.handle()] {
    outcome->result = SendMessageA(handle, 0x8190, 1, 0);
    outcome->done = true;
  });
  std::string thrown;
  try {
    loop.PumpUntil([&] { return outcome->done.load(); }, 10s);
  } catch (const std::runtime_error& error) {
    thrown = error.what();
  }
  for (int i = 0; i < 500 && !outcome->done; ++i) std::this_thread::sleep_for(10ms);
  if (!outcome->done) {
    sender.detach();  // stuck for good: nothing can release it any more
    FAIL() << "the sender was left waiting";
  }
  sender.join();
  EXPECT_EQ(thrown, "handler failed");
  EXPECT_EQ(outcome->result, 0);
}

}  // namespace
