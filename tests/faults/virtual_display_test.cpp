// Virtual displays for the fault tests, started side by side as ctest -j starts tests: each must
// be a server of its own, or one test's program draws on, and dies with, another test's display.
#include "faults/virtual_display.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/root_sandbox.h"

namespace {

TEST(VirtualDisplay, DisplaysStartedTogetherAreEachTheirOwn) {
  if (!testing_support::HaveProgram("Xvfb")) {
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  }
  constexpr int kTogether = 3;
  std::vector<std::unique_ptr<faults::VirtualDisplay>> displays(kTogether);
  std::vector<std::string> why(kTogether);
  // Each server is started from a thread of its own, and ends with the thread that started it:
  // the threads wait until the displays have been looked at and taken down.
  std::latch started(kTogether);
  std::promise<void> checked;
  const std::shared_future<void> done = checked.get_future().share();
  std::vector<std::thread> starts;
  for (int i = 0; i < kTogether; ++i) {
    starts.emplace_back([&displays, &why, &started, done, i] {
      displays[i] = faults::VirtualDisplay::Start(&why[i]);
      started.count_down();
      done.wait();
    });
  }
  started.wait();
  std::set<std::string> names;
  for (int i = 0; i < kTogether; ++i) {
    EXPECT_TRUE(displays[i]) << why[i];
    if (!displays[i]) continue;
    EXPECT_TRUE(displays[i]->Running()) << displays[i]->Name() << "'s server has ended";
    names.insert(displays[i]->Name());
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kTogether));
  displays.clear();
  checked.set_value();
  for (std::thread& start : starts) start.join();
}

}  // namespace
