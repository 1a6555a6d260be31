/*
 * Builds a deep-queue test's display name from its order, block size, depth and threads, checks a
 * test against its bounds, and sizes one queue slot from its block, which also decides whether the
 * slots lie in huge pages.
 */
#include "engine/queue_test.h"

#include "system/io_buffer.h"
#include "system/io_queue.h"

namespace engine {
namespace {

// Uses the largest unit that divides evenly: 1048576 gives "1M", 4096 gives "4K", 1536 gives
// "1536".
std::string SizeName(std::int32_t bytes) {
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + "M";
  if (bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + "K";
  return std::to_string(bytes);
}

}  // namespace

std::string QueueTestName(const QueueTest& test) {
  return std::string(test.order == OffsetOrder::Sequential ? "SEQ" : "RND") +
         SizeName(test.blockSize) + " Q" + std::to_string(test.depth) + "T" +
         std::to_string(test.threads);
}

bool IsValidQueueTest(const QueueTest& test) {
  return kQueueBlockSize.Holds(test.blockSize) && test.blockSize % 512 == 0 &&
         kQueueDepth.Holds(test.depth) && kQueueThreads.Holds(test.threads) &&
         kQueueReadPercent.Holds(test.readPercent);
}

std::size_t QueueSlotBytes(const QueueTest& test) {
  // A negative block size counts as zero, so the slot is zero bytes rather than a huge wrapped
  // size.
  const auto block = static_cast<std::size_t>(test.blockSize > 0 ? test.blockSize : 0);
  return (block + sys::kIoAlignment - 1) / sys::kIoAlignment * sys::kIoAlignment;
}

bool QueueSlotsInHugePages(const QueueTest& test) {
  return sys::SlotsInHugePages(test.depth, QueueSlotBytes(test));
}

}  // namespace engine
