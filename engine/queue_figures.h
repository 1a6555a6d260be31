// The figures that stand for a deep-queue test, wherever they are shown (the window's cells and
// tooltips, the terminal's table and JSON, the history, its exports): each is the median over the
// test's loops of what that loop measured (its rate, requests per second, mean latency, each
// latency percentile, its mean depth), by the one definition of a median (loop_spread.h). For an
// odd count that is the middle loop's own figure, for an even count the mean of the two middle
// loops'. Every request is one block, so the loops rank alike by rate and by requests per second.
#pragma once

#include <cstdint>

#include "engine/latency_histogram.h"
#include "engine/queue_result.h"

namespace engine {

struct QueueDirectionFigures {
  double bytesPerSecond = 0;
  double iops = 0;
  // Each percentile and the mean the median over the loops of that loop's (over the loops where
  // the direction had requests); count: the requests over all loops. All 0 without requests.
  LatencyPercentiles latency;
};

struct QueueFigures {
  double bytesPerSecond = 0;  // both directions
  double iops = 0;
  double meanLatencyNanoseconds = 0;  // of both directions' requests
  double meanDepth = 0;
  QueueDirectionFigures read;
  QueueDirectionFigures write;
  int shortLoops = 0;  // loops too short to trust (QueueLoopTooShort)
};

QueueFigures FiguresOf(const QueueTestResult& result);

// A loop too short to trust as a measurement: under kShortestTrustedLoopNanoseconds, or fewer
// requests completed than kTrustedRequestsPerSlot times those the test keeps in flight (the
// queue's filling and draining then weigh on the figure as much as the time between).
inline constexpr std::int64_t kShortestTrustedLoopNanoseconds = 100'000'000;
inline constexpr int kTrustedRequestsPerSlot = 4;
bool QueueLoopTooShort(const QueueLoop& loop, const QueueTest& test);

}  // namespace engine
