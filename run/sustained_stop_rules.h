// When a sustained write has seen enough, judged live from its series with the levels found in it
// (sustained_levels.h), not a rule of its own:
//   - the default write (no size, share or time given) ends once its rate has been steady below
//     the starting rate for a while after a fall: the last level is slower than the first and has
//     lasted the rule's bytes or seconds, so the level after the cache is measured and no more;
//   - the recovery's second write ends at its first fall: how much of the fast part came back.
// A fall is taken once the level after it is one level, its halves alike: while the slow part is
// still shorter than a level can be, the cut lands early, wherever the rest is long enough.
// Finding the levels goes over the whole series, so the live judge does it again only once the
// write has gone on a while since it last did, which keeps a long write's cost linear in practice.
#pragma once

#include <cstdint>
#include <span>

#include "engine/sustained_write.h"
#include "run/sustained_levels.h"

namespace run {

struct SteadyRule {
  std::int64_t bytes = std::int64_t{8} << 30;
  double seconds = 60;
  bool operator==(const SteadyRule&) const = default;
};

// A fall, and since it a level below the starting rate held for the rule's bytes or seconds.
bool SteadyAfterFall(const SustainedLevels& levels, const SteadyRule& rule);

// Judges a growing series: Enough is called with the series after each point, and finds the
// levels again once the write has gone on judgeEvery seconds since it last did.
class LiveLevelJudge {
 public:
  enum class Until { SteadyAfterFall, FirstFall };
  static constexpr double kJudgeEverySeconds = 0.5;

  LiveLevelJudge(Until until, SteadyRule rule = {}) : until_(until), rule_(rule) {}

  bool Enough(std::span<const engine::SustainedPoint> points);

 private:
  Until until_;
  SteadyRule rule_;
  std::int64_t judgedAtNs_ = 0;
};

}  // namespace run
