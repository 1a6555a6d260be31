/*
 * Checks the bucketed latency histogram against exact statistics of the same values. Values go in
 * through Record or Merge and come out through Percentile, Count and Summary. The tests cover
 * accuracy over several shapes of data, the bucket bounds behind that accuracy, values past the
 * top bucket, negative values, merging, and the zero summary of an empty histogram.
 */
#include "engine/latency_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using engine::LatencyHistogram;

// The nearest-rank percentile of the values themselves, what the histogram approximates.
std::int64_t ExactPercentile(std::vector<std::int64_t> values, double percent) {
  std::sort(values.begin(), values.end());
  // The nearest rank is ceil(p/100 * n), at least 1. With 10 000 values, p99 is rank 9900, and p0
  // is clamped to rank 1, the minimum. The 1e-9 stops a product that floating-point error puts a
  // hair above a whole number from moving up one rank.
  const auto rank = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(values.size()) -
                                            1e-9)));
  return values[rank - 1];
}

struct Distribution {
  std::string name;
  std::function<std::vector<std::int64_t>()> values;
};

const Distribution kDistributions[] = {
    {"uniform 1 us to 10 ms",
     [] {
       std::vector<std::int64_t> v;
       for (std::int64_t i = 0; i < 100000; ++i) v.push_back(1000 + i * 99990);
       return v;
     }},
    {"a single value", [] { return std::vector<std::int64_t>(5000, 123457); }},
    {"two spikes: 99 % at 80 us, 1 % at 25 ms",
     [] {
       std::vector<std::int64_t> v(9900, 80000);
       v.insert(v.end(), 100, 25000000);
       return v;
     }},
    {"small exact values",
     [] {
       std::vector<std::int64_t> v;
       for (std::int64_t i = 0; i < 256; ++i) v.push_back(i);
       return v;
     }},
    {"geometric 1 ns to 2^39 ns",
     [] {
       std::vector<std::int64_t> v;
       for (int i = 0; i < 4000; ++i) v.push_back(static_cast<std::int64_t>(std::pow(2.0, i / 100.0)));
       return v;
     }},
};

constexpr double kPercents[] = {0, 1, 25, 50, 90, 99, 99.9, 99.99, 100};

TEST(LatencyHistogram, PercentilesWithinHalfAPercentOfTheExactOnes) {
  for (const Distribution& d : kDistributions) {
    const std::vector<std::int64_t> values = d.values();
    LatencyHistogram histogram;
    for (const std::int64_t v : values) histogram.Record(v);
    ASSERT_EQ(histogram.Count(), values.size()) << d.name;
    for (const double p : kPercents) {
      const auto exact = static_cast<double>(ExactPercentile(values, p));
      const auto read = static_cast<double>(histogram.Percentile(p));
      // The allowance is 0.4 % of the exact value plus 0.5. For the small values 0 to 255 that is
      // at most about 1.5, so those buckets must be close to exact.
      EXPECT_LE(std::abs(read - exact), exact * 0.004 + 0.5) << d.name << " p" << p;
    }
    const engine::LatencyPercentiles summary = histogram.Summary();
    EXPECT_EQ(summary.min, *std::min_element(values.begin(), values.end())) << d.name;
    EXPECT_EQ(summary.max, *std::max_element(values.begin(), values.end())) << d.name;
    EXPECT_EQ(summary.p9999, histogram.Percentile(99.99)) << d.name;
  }
}

TEST(LatencyHistogram, TwoSpikesPutTheTailOnTheSlowSpike) {
  LatencyHistogram histogram;
  for (int i = 0; i < 9900; ++i) histogram.Record(80000);
  for (int i = 0; i < 100; ++i) histogram.Record(25000000);
  const engine::LatencyPercentiles s = histogram.Summary();
  // Each read back as the middle of its bucket.
  EXPECT_NEAR(s.p50, 80000, 80000 * 0.004);
  EXPECT_NEAR(s.p90, 80000, 80000 * 0.004);
  EXPECT_NEAR(s.p99, 80000, 80000 * 0.004);  // the 9 900th of 10 000 is still fast
  EXPECT_NEAR(s.p999, 25000000, 25000000 * 0.004);
  EXPECT_EQ(s.max, 25000000);
  EXPECT_DOUBLE_EQ(s.mean, (9900.0 * 80000 + 100.0 * 25000000) / 10000);
}

TEST(LatencyHistogram, BucketsCoverEveryValueWithinTheirBound) {
  // Every bucket's range holds exactly the values counted in it, and is narrow enough for the
  // stated error: the middle of a bucket is within 1/256 of any value in it.
  for (int bucket = 0; bucket < LatencyHistogram::kBuckets - 1; ++bucket) {
    // The loop stops before the last bucket, which the test of values beyond the top bucket checks
    // instead.
    const std::int64_t low = LatencyHistogram::BucketLow(bucket);
    const std::int64_t high = LatencyHistogram::BucketHigh(bucket);
    ASSERT_LT(low, high) << bucket;
    EXPECT_EQ(LatencyHistogram::BucketOf(low), bucket);
    EXPECT_EQ(LatencyHistogram::BucketOf(high - 1), bucket);
    // BucketHigh is exclusive, so a bucket holds low to high-1, and its middle is at most
    // (high-1-low)/2 from any member. For example, a bucket starting at 256 may be at most 3
    // values wide.
    EXPECT_LE(static_cast<double>(high - 1 - low) / 2, static_cast<double>(low) / 256 + 0.5)
        << bucket;
  }
}

TEST(LatencyHistogram, ValuesBeyondTheTopBucketReportTheExactMaximum) {
  LatencyHistogram histogram;
  const std::int64_t huge = (std::int64_t{1} << 45) + 12345;  // ten hours
  for (int i = 0; i < 98; ++i) histogram.Record(1000);
  histogram.Record(std::int64_t{1} << 41);
  histogram.Record(huge);
  EXPECT_NEAR(histogram.Percentile(50), 1000, 4);
  EXPECT_EQ(histogram.Percentile(100), huge);
  // With 100 values, p99.5 is rank ceil(99.5) = 100, the largest value, so the answer must be the
  // exact maximum and not a bucket middle.
  EXPECT_EQ(histogram.Percentile(99.5), huge) << "the top bucket answers with the maximum";
  EXPECT_EQ(histogram.Summary().max, huge);
  LatencyHistogram negative;
  negative.Record(-5);  // a clock step backwards counts as 0, never as a huge unsigned value
  EXPECT_EQ(negative.Summary().max, 0);
}

TEST(LatencyHistogram, MergeEqualsRecordingEverythingInOne) {
  LatencyHistogram a, b, all, empty;
  // Multiples of 3 go to a (1000 values) and the rest to b (2000), so only the two parts together
  // match all.
  for (std::int64_t i = 1; i <= 3000; ++i) {
    (i % 3 == 0 ? a : b).Record(i * 997);
    all.Record(i * 997);
  }
  a.Merge(b);
  // Merging an empty histogram into a must change nothing, and merging a into an empty one must
  // reproduce it in full, min and mean included.
  a.Merge(empty);
  empty.Merge(a);
  for (const LatencyHistogram* merged : {&a, &empty}) {
    EXPECT_EQ(merged->Count(), all.Count());
    for (const double p : kPercents) EXPECT_EQ(merged->Percentile(p), all.Percentile(p)) << p;
    EXPECT_EQ(merged->Summary().min, all.Summary().min);
    EXPECT_DOUBLE_EQ(merged->Summary().mean, all.Summary().mean);
  }
}

TEST(LatencyHistogram, EmptyGivesZeros) {
  const LatencyHistogram histogram;
  const engine::LatencyPercentiles s = histogram.Summary();
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.p50, 0);
  EXPECT_EQ(s.max, 0);
}

}  // namespace
