/*
 * Holds each preset's tests as constant arrays of read tests, built by two helpers that differ
 * only in offset order, and returns the chosen one as a span over that static array, so the span
 * never dangles.
 */
#include "engine/queue_presets.h"

namespace engine {
namespace {

constexpr std::int32_t k4K = 4 << 10;
constexpr std::int32_t k128K = 128 << 10;
constexpr std::int32_t k1M = 1 << 20;

constexpr QueueTest Seq(std::int32_t blockSize, int depth, int threads) {
  return {OffsetOrder::Sequential, QueueMix::Read, kQueueReadPercent.byDefault, blockSize, depth,
          threads};
}
constexpr QueueTest Rnd(std::int32_t blockSize, int depth, int threads) {
  return {OffsetOrder::Random, QueueMix::Read, kQueueReadPercent.byDefault, blockSize, depth,
          threads};
}

constexpr QueueTest kStandard[] = {Seq(k1M, 8, 1), Seq(k1M, 1, 1), Rnd(k4K, 32, 1),
                                   Rnd(k4K, 1, 1)};
constexpr QueueTest kNvme[] = {Seq(k1M, 8, 1), Seq(k128K, 32, 1), Rnd(k4K, 32, 16),
                               Rnd(k4K, 1, 1)};
constexpr QueueTest kRealUse[] = {Seq(k1M, 1, 1), Rnd(k4K, 1, 1)};

}  // namespace

std::span<const QueueTest> QueuePresetTests(QueuePreset preset) {
  switch (preset) {
    case QueuePreset::Standard:
      return kStandard;
    case QueuePreset::Nvme:
      return kNvme;
    case QueuePreset::RealUse:
      return kRealUse;
  }
  // Reached only for a value outside the three presets; an empty span is what RunQueueTests
  // refuses as BadSettings.
  return {};
}

}  // namespace engine
