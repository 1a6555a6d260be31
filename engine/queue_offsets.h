// Where a thread's next request goes and whether it reads: in order through the thread's own
// region for a sequential test, from its start again once it is through (a loop lasts its time,
// however small the file), anywhere in the file (block-aligned) from a seeded generator for a
// random one. The same seed gives the same requests, so a run can be repeated.
#pragma once

#include <cstdint>

#include "engine/queue_test.h"

namespace engine {

struct QueueRequestPlace {
  std::int64_t offset = 0;
  bool write = false;
};

class QueueOffsets {
 public:
  // For thread `thread` of test.threads on a file of fileBytes, with the run's seed. A sequential
  // thread's region is its share of the file, in whole blocks.
  QueueOffsets(const QueueTest& test, int thread, std::int64_t fileBytes, std::uint64_t seed);

  // Back to the start of the region (each loop reads or writes the region afresh). The random
  // sequence goes on: a loop does not repeat the one before it.
  void Rewind() { next_ = regionStart_; }
  // False only where there is no whole block to go to.
  bool Next(QueueRequestPlace* place);

  std::int64_t RegionBytes() const { return regionEnd_ - regionStart_; }

 private:
  std::uint64_t Draw();

  QueueTest test_;
  std::int64_t regionStart_ = 0;
  std::int64_t regionEnd_ = 0;
  std::int64_t next_ = 0;
  std::uint64_t blocks_ = 0;  // whole blocks in the file, for random offsets
  std::uint64_t state_ = 0;
};

}  // namespace engine
