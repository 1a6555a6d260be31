// One deep-queue test: what is read or written, in which order, in what blocks, with how many
// requests in flight on how many threads. Named by order, block size, depth and threads:
// "SEQ1M Q8T1", "RND4K Q32T16".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/queue_bounds.h"

namespace engine {

// The order in which a thread goes through its region of the file: block after block, or at
// random offsets.
enum class OffsetOrder { Sequential, Random };
enum class QueueMix { Read, Write, Mixed };

// A line of tests (one name) runs as a read, then a write, then mixed where asked: the order of
// the window's columns and of the terminal's tests and table.
inline constexpr QueueMix kQueueLineMixes[] = {QueueMix::Read, QueueMix::Write, QueueMix::Mixed};
inline constexpr std::span<const QueueMix> QueueLineMixes(bool mixed) {
  return std::span<const QueueMix>(kQueueLineMixes).first(mixed ? 3 : 2);
}

// Their keys in records and exports, in the enums' order.
inline constexpr std::string_view kOffsetOrderKeys[] = {"sequential", "random"};
inline constexpr std::string_view kQueueMixKeys[] = {"read", "write", "mixed"};
inline constexpr std::string_view OffsetOrderKey(OffsetOrder order) {
  return kOffsetOrderKeys[static_cast<std::size_t>(order)];
}
inline constexpr std::string_view QueueMixKey(QueueMix mix) {
  return kQueueMixKeys[static_cast<std::size_t>(mix)];
}

struct QueueTest {
  OffsetOrder order = OffsetOrder::Sequential;
  QueueMix mix = QueueMix::Read;
  // Of the requests of a Mixed test; ignored otherwise.
  int readPercent = kQueueReadPercent.byDefault;
  std::int32_t blockSize = kQueueBlockSize.byDefault;
  int depth = kQueueDepth.byDefault;      // Q: requests in flight per thread
  int threads = kQueueThreads.byDefault;  // T: threads, each with its own queue

  bool operator==(const QueueTest&) const = default;
};

// "SEQ1M Q8T1", "RND4K Q32T16": the order, the block size (K or M where it divides evenly), the
// depth and the threads. The mix is not part of the name: a line of tests shows a read and a
// write of the same name.
std::string QueueTestName(const QueueTest& test);

// Whether the test can run at all: a block size, depth, threads and read share within their bounds
// (queue_bounds.h), the block a multiple of 512.
bool IsValidQueueTest(const QueueTest& test);

// The bytes of one slot of a thread's queue: the block, rounded up to the unbuffered transfers'
// alignment.
std::size_t QueueSlotBytes(const QueueTest& test);

// Whether the test's slots lie in huge pages, each request's buffer in one piece.
bool QueueSlotsInHugePages(const QueueTest& test);

}  // namespace engine
