// The deep-queue settings a test or a session may take, once, each with its bounds and what it
// takes when nothing is chosen. The runner and the session check against these, the deep-queue
// window's controls take their ranges and first values from them, and the terminal's parser, its
// messages and its help say them from here.
#pragma once

#include <cstdint>

namespace engine {

template <typename T>
struct QueueBound {
  T least;
  T most;
  T byDefault;
  constexpr bool Holds(T value) const { return value >= least && value <= most; }
};

inline constexpr QueueBound<int> kQueueDepth{1, 256, 1};        // requests in flight per thread
inline constexpr QueueBound<int> kQueueThreads{1, 64, 1};       // threads of a test
inline constexpr QueueBound<int> kQueueLoops{1, 9, 5};          // loops of each test
inline constexpr QueueBound<int> kQueueReadPercent{0, 100, 70};  // a mixed test's reads, %
// Each loop's time, in seconds, as a person chooses it.
inline constexpr QueueBound<double> kQueueLoopSeconds{0.1, 60, 5};
// The test file's size a person may choose, in MiB.
inline constexpr QueueBound<std::int32_t> kQueueFileMiB{1, 1 << 20, 1024};
// A test's block, in bytes; a multiple of 512.
inline constexpr QueueBound<std::int32_t> kQueueBlockSize{512, 64 << 20, 1 << 20};

}  // namespace engine
