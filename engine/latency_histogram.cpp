/*
 * Maps each latency to one of kBuckets counters and reads percentiles back from those counts, with
 * count, sum, minimum and maximum kept alongside to give the mean and to clamp results. BucketLow
 * inverts BucketOf at each bucket's lower edge, and BucketHigh is the next bucket's low.
 */
#include "engine/latency_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine {
namespace {

constexpr int kSubBuckets = 1 << LatencyHistogram::kSubBucketBits;
constexpr int kHalf = kSubBuckets / 2;
constexpr int kTop = LatencyHistogram::kBuckets - 1;

}  // namespace

int LatencyHistogram::BucketOf(std::int64_t nanoseconds) {
  const auto value = static_cast<std::uint64_t>(std::max<std::int64_t>(nanoseconds, 0));
  if (value < static_cast<std::uint64_t>(kSubBuckets)) return static_cast<int>(value);
  if (value >> kTopBits != 0) return kTop;
  // shift >= 1: the value's top kSubBucketBits bits pick one of kHalf buckets of its octave.
  const int shift = std::bit_width(value) - kSubBucketBits;
  const int top = static_cast<int>(value >> shift);  // kHalf .. kSubBuckets-1
  // Example: 1000 ns has bit width 10, so shift 2 and top 250, giving bucket 256 + 128 + 122 =
  // 506; BucketLow(506) gives 250 << 2 = 1000 back, and BucketHigh gives 1004.
  return kSubBuckets + (shift - 1) * kHalf + (top - kHalf);
}

std::int64_t LatencyHistogram::BucketLow(int bucket) {
  if (bucket < kSubBuckets) return bucket;
  if (bucket >= kTop) return std::int64_t{1} << kTopBits;
  const int shift = (bucket - kSubBuckets) / kHalf + 1;
  const int top = (bucket - kSubBuckets) % kHalf + kHalf;
  return std::int64_t{top} << shift;
}

std::int64_t LatencyHistogram::BucketHigh(int bucket) {
  if (bucket >= kTop) return INT64_MAX;
  return BucketLow(bucket + 1);
}

void LatencyHistogram::Record(std::int64_t nanoseconds) {
  nanoseconds = std::max<std::int64_t>(nanoseconds, 0);
  ++counts_[static_cast<std::size_t>(BucketOf(nanoseconds))];
  // Testing count_ first lets the first value set both extremes, since min_ and max_ start at 0.
  if (count_ == 0 || nanoseconds < min_) min_ = nanoseconds;
  if (count_ == 0 || nanoseconds > max_) max_ = nanoseconds;
  ++count_;
  sum_ += static_cast<std::uint64_t>(nanoseconds);
}

void LatencyHistogram::Merge(const LatencyHistogram& other) {
  // Returning early keeps an empty histogram's zero minimum from lowering this one's.
  if (other.count_ == 0) return;
  for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
  min_ = count_ == 0 ? other.min_ : std::min(min_, other.min_);
  max_ = count_ == 0 ? other.max_ : std::max(max_, other.max_);
  count_ += other.count_;
  sum_ += other.sum_;
}

void LatencyHistogram::Clear() { *this = LatencyHistogram(); }

std::int64_t LatencyHistogram::Percentile(double percent) const {
  if (count_ == 0) return 0;
  const double share = std::clamp(percent, 0.0, 100.0) / 100.0;
  const auto rank = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(count_) - 1e-9)));
  std::uint64_t seen = 0;
  for (int bucket = 0; bucket < kBuckets; ++bucket) {
    seen += counts_[static_cast<std::size_t>(bucket)];
    if (seen < rank) continue;
    if (bucket >= kTop) return max_;
    const std::int64_t low = BucketLow(bucket);
    const std::int64_t middle = low + (BucketHigh(bucket) - 1 - low) / 2;
    // Because of this clamp, a single recorded 1000 ns reads back as 1000, not as its bucket's
    // middle, 1001.
    return std::clamp(middle, min_, max_);
  }
  return max_;
}

LatencyPercentiles LatencyHistogram::Summary() const {
  LatencyPercentiles summary;
  summary.count = count_;
  if (count_ == 0) return summary;
  summary.min = min_;
  summary.p50 = Percentile(50);
  summary.p90 = Percentile(90);
  summary.p99 = Percentile(99);
  summary.p999 = Percentile(99.9);
  summary.p9999 = Percentile(99.99);
  summary.max = max_;
  summary.mean = static_cast<double>(sum_) / static_cast<double>(count_);
  return summary;
}

}  // namespace engine
