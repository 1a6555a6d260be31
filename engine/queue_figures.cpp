/*
 * Reduces a test's loops to the figures shown for it. For each loop it derives the rate, requests
 * per second, a request-weighted mean latency and the mean depth, then takes the median of each
 * list on its own, so one test's figures may come from different loops. DirectionFigures does the
 * same for one direction, reaching each loop's fields through member pointers.
 */
#include "engine/queue_figures.h"

#include <cmath>
#include <vector>

#include "engine/loop_spread.h"

namespace engine {
namespace {

double PerSecond(double count, std::int64_t nanoseconds) {
  // A loop of zero or negative length counts as 0. Example: 4000 requests in 2,000,000,000 ns give
  // 2000 per second.
  return nanoseconds > 0 ? count * 1e9 / static_cast<double>(nanoseconds) : 0.0;
}

double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

std::int64_t MedianNanoseconds(const std::vector<double>& values) {
  // Rounds halves away from zero, so a median between 100 and 101 ns is reported as 101.
  return std::llround(Median(values));
}

// A latency field's values over the loops where the direction had requests.
template <typename Field>
std::vector<double> Values(const std::vector<const LatencyPercentiles*>& loops, Field field) {
  std::vector<double> values;
  for (const LatencyPercentiles* latency : loops) {
    values.push_back(static_cast<double>(latency->*field));
  }
  return values;
}

QueueDirectionFigures DirectionFigures(const QueueTestResult& result,
                                       QueueDirection QueueLoop::*direction) {
  QueueDirectionFigures figures;
  std::vector<double> rates, iops;
  std::vector<const LatencyPercentiles*> measured;
  for (const QueueLoop& loop : result.loops) {
    const QueueDirection& d = loop.*direction;
    // Every loop enters the rate and request medians, and one with no requests in this direction
    // counts as 0; the latency medians use only the loops gathered in measured.
    rates.push_back(PerSecond(static_cast<double>(d.bytes), loop.nanoseconds));
    iops.push_back(PerSecond(static_cast<double>(d.requests), loop.nanoseconds));
    if (d.latency.count > 0) measured.push_back(&d.latency);
    figures.latency.count += d.latency.count;
  }
  figures.bytesPerSecond = Median(rates);
  figures.iops = Median(iops);
  // Without any request in this direction, the percentiles and the mean stay 0.
  if (measured.empty()) return figures;
  LatencyPercentiles& l = figures.latency;
  l.min = MedianNanoseconds(Values(measured, &LatencyPercentiles::min));
  l.p50 = MedianNanoseconds(Values(measured, &LatencyPercentiles::p50));
  l.p90 = MedianNanoseconds(Values(measured, &LatencyPercentiles::p90));
  l.p99 = MedianNanoseconds(Values(measured, &LatencyPercentiles::p99));
  l.p999 = MedianNanoseconds(Values(measured, &LatencyPercentiles::p999));
  l.p9999 = MedianNanoseconds(Values(measured, &LatencyPercentiles::p9999));
  l.max = MedianNanoseconds(Values(measured, &LatencyPercentiles::max));
  l.mean = Median(Values(measured, &LatencyPercentiles::mean));
  return figures;
}

}  // namespace

QueueFigures FiguresOf(const QueueTestResult& result) {
  QueueFigures figures;
  std::vector<double> rates, iops, latencies, depths;
  for (const QueueLoop& loop : result.loops) {
    rates.push_back(loop.BytesPerSecond());
    iops.push_back(
        PerSecond(static_cast<double>(loop.read.requests + loop.write.requests), loop.nanoseconds));
    const auto counted = static_cast<double>(loop.read.latency.count + loop.write.latency.count);
    // Weights each direction's mean by its request count: a read mean of 100 ns over 3 requests
    // and a write mean of 200 ns over 1 give 125 ns. A loop with no requests enters the median as
    // 0.
    latencies.push_back(counted > 0 ? (loop.read.latency.mean *
                                           static_cast<double>(loop.read.latency.count) +
                                       loop.write.latency.mean *
                                           static_cast<double>(loop.write.latency.count)) /
                                          counted
                                    : 0.0);
    depths.push_back(loop.meanDepth);
    if (QueueLoopTooShort(loop, result.test)) ++figures.shortLoops;
  }
  figures.bytesPerSecond = Median(rates);
  figures.iops = Median(iops);
  figures.meanLatencyNanoseconds = Median(latencies);
  figures.meanDepth = Median(depths);
  figures.read = DirectionFigures(result, &QueueLoop::read);
  figures.write = DirectionFigures(result, &QueueLoop::write);
  return figures;
}

bool QueueLoopTooShort(const QueueLoop& loop, const QueueTest& test) {
  // Widened to 64 bits before multiplying. Example: a test at depth 32 with 1 thread needs at
  // least 128 completed requests in a loop of at least 100 ms.
  const std::uint64_t inFlight =
      static_cast<std::uint64_t>(test.depth) * static_cast<std::uint64_t>(test.threads);
  return loop.nanoseconds < kShortestTrustedLoopNanoseconds ||
         loop.read.requests + loop.write.requests < kTrustedRequestsPerSlot * inFlight;
}

}  // namespace engine
