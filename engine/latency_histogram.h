// Request latencies in nanoseconds, counted in fixed log-linear buckets: exact below 256 ns, then
// 128 buckets per power of two, so a value read back (the middle of its bucket) is within 0.4 %
// of what was recorded. Recording is an add and a compare, never an allocation, so a worker can
// count every request while it measures. Values from 2^40 ns (about 18 minutes) up share one top
// bucket; the largest value is kept exactly.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

struct LatencyPercentiles {
  std::uint64_t count = 0;
  // Nanoseconds; all 0 when nothing was recorded.
  std::int64_t min = 0;
  std::int64_t p50 = 0;
  std::int64_t p90 = 0;
  std::int64_t p99 = 0;
  std::int64_t p999 = 0;
  std::int64_t p9999 = 0;
  std::int64_t max = 0;
  double mean = 0;
};

class LatencyHistogram {
 public:
  static constexpr int kSubBucketBits = 8;
  static constexpr int kTopBits = 40;  // values from 2^kTopBits ns go to the top bucket
  static constexpr int kBuckets =
      (1 << kSubBucketBits) + (kTopBits - kSubBucketBits) * (1 << (kSubBucketBits - 1)) + 1;

  void Record(std::int64_t nanoseconds);
  void Merge(const LatencyHistogram& other);
  void Clear();

  std::uint64_t Count() const { return count_; }
  // The value below which `percent` of the recorded values lie (the nearest-rank value: the
  // smallest recorded one with at least that share at or below it), as the middle of its bucket
  // held within the recorded minimum and maximum. 0 when empty.
  std::int64_t Percentile(double percent) const;
  LatencyPercentiles Summary() const;

  // The bucket a value counts in, and the range [low, high) of values it holds; for tests.
  static int BucketOf(std::int64_t nanoseconds);
  static std::int64_t BucketLow(int bucket);
  static std::int64_t BucketHigh(int bucket);

 private:
  std::array<std::uint64_t, kBuckets> counts_{};
  std::uint64_t count_ = 0;
  std::int64_t min_ = 0;
  std::int64_t max_ = 0;
  // The sum for the mean: 2^64 ns is 584 years of requests, out of reach.
  std::uint64_t sum_ = 0;
};

}  // namespace engine
