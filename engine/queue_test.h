// One deep-queue test: what is read or written, in which order, in what blocks, with how many
// requests in flight on how many threads. Named by order, block size, depth and threads:
// "SEQ1M Q8T1", "RND4K Q32T16".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// The order in which a thread goes through its region of the file: block after block, or at
// random offsets.
enum class OffsetOrder { Sequential, Random };
enum class QueueMix { Read, Write, Mixed };

struct QueueTest {
  OffsetOrder order = OffsetOrder::Sequential;
  QueueMix mix = QueueMix::Read;
  int readPercent = 70;  // of the requests of a Mixed test, 0-100; ignored otherwise
  std::int32_t blockSize = 1 << 20;
  int depth = 1;    // Q: requests in flight per thread
  int threads = 1;  // T: threads, each with its own queue

  bool operator==(const QueueTest&) const = default;
};

// "SEQ1M Q8T1", "RND4K Q32T16": the order, the block size (K or M where it divides evenly), the
// depth and the threads. The mix is not part of the name: a line of tests shows a read and a
// write of the same name.
std::string QueueTestName(const QueueTest& test);

// Whether the test can run at all: a block size that is a positive multiple of 512 and at most
// 64 MiB, a depth of 1-256, 1-64 threads and a read share of 0-100 %.
bool IsValidQueueTest(const QueueTest& test);

// The bytes of one slot of a thread's queue: the block, rounded up to the unbuffered transfers'
// alignment.
std::size_t QueueSlotBytes(const QueueTest& test);

// Whether the test's slots lie in huge pages, each request's buffer in one piece.
bool QueueSlotsInHugePages(const QueueTest& test);

}  // namespace engine
