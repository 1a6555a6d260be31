#include "engine/queue_offsets.h"

namespace engine {

QueueOffsets::QueueOffsets(const QueueTest& test, int thread, std::int64_t fileBytes,
                           std::uint64_t seed)
    : test_(test) {
  const std::int64_t block = test.blockSize;
  const std::int64_t share = fileBytes / test.threads / block * block;
  regionStart_ = share * thread;
  regionEnd_ = regionStart_ + share;
  next_ = regionStart_;
  blocks_ = static_cast<std::uint64_t>(fileBytes / block);
  // Each thread its own stream: the seed and the thread number mixed by the first draw.
  state_ = seed ^ (0x9e3779b97f4a7c15u * static_cast<std::uint64_t>(thread + 1));
}

// splitmix64: one add and three mixes per draw, and every 64-bit seed gives a full-period stream.
std::uint64_t QueueOffsets::Draw() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

bool QueueOffsets::Next(QueueRequestPlace* place) {
  if (test_.order == OffsetOrder::Sequential) {
    if (regionEnd_ - regionStart_ < test_.blockSize) return false;
    if (next_ + test_.blockSize > regionEnd_) next_ = regionStart_;
    place->offset = next_;
    next_ += test_.blockSize;
  } else {
    if (blocks_ == 0) return false;
    // The modulo's bias is below blocks / 2^64: nothing for any file that fits on a drive.
    const std::uint64_t block = Draw() % blocks_;
    place->offset = static_cast<std::int64_t>(block) * test_.blockSize;
  }
  switch (test_.mix) {
    case QueueMix::Read:
      place->write = false;
      break;
    case QueueMix::Write:
      place->write = true;
      break;
    case QueueMix::Mixed:
      place->write = static_cast<int>(Draw() % 100) >= test_.readPercent;
      break;
  }
  return true;
}

}  // namespace engine
