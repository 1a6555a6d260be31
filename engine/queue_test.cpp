#include "engine/queue_test.h"

#include "system/io_buffer.h"
#include "system/io_queue.h"

namespace engine {
namespace {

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
  return test.blockSize >= 512 && test.blockSize % 512 == 0 && test.blockSize <= (64 << 20) &&
         test.depth >= 1 && test.depth <= 256 && test.threads >= 1 && test.threads <= 64 &&
         test.readPercent >= 0 && test.readPercent <= 100;
}

std::size_t QueueSlotBytes(const QueueTest& test) {
  const auto block = static_cast<std::size_t>(test.blockSize > 0 ? test.blockSize : 0);
  return (block + platform::kIoAlignment - 1) / platform::kIoAlignment * platform::kIoAlignment;
}

bool QueueSlotsInHugePages(const QueueTest& test) {
  return platform::SlotsInHugePages(test.depth, QueueSlotBytes(test));
}

}  // namespace engine
