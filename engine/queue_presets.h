// The sets of deep-queue tests offered by name. Each line runs as a read and as a write.
#pragma once

#include <span>

#include "engine/queue_test.h"

namespace engine {

enum class QueuePreset {
  Standard,  // 標準: large sequential and small random transfers, each deep and shallow
  Nvme,      // NVMe: deeper queues and more threads, to reach what a fast drive can do
  RealUse,   // 実使用: one request at a time, as most programs read and write
};

// The tests of a preset, in the order they run; reads (QueueMix::Read). Run each also with
// QueueMix::Write for the write column.
std::span<const QueueTest> QueuePresetTests(QueuePreset preset);

}  // namespace engine
