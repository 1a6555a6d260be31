#include "system/drive_answer.h"

#include <atomic>

namespace sys {
namespace {

// Read by the GUI thread and the look-ups it starts.
std::atomic<int> g_testDeadlineMs{0};

}  // namespace

int DriveAnswerMs() {
  const int set = g_testDeadlineMs.load(std::memory_order_relaxed);
  return set > 0 ? set : kDriveAnswerMs;
}

void SetDriveAnswerMsForTesting(int ms) { g_testDeadlineMs.store(ms, std::memory_order_relaxed); }

}  // namespace sys
