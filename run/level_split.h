// Levels in a series of rates: where a step function of time is best cut in two, and whether the
// cut is a real change of level rather than noise, a swing or a steady decline. The cliff of a
// row's write (speed_cliff.h) is one such cut; a sustained write's levels (sustained_levels.h) are
// the cuts found again within each part, each judged between the two levels beside it.
//
// A cut is where the two parts' squared error about their own averages (weighted by time) is
// least, each part being long enough to count. It is a change of level only where
//   - the faster part's rate is at least minRatio times the slower's;
//   - two levels leave at most maxStepToLine times the squared error that the best straight line
//     through the same stretch leaves. A steady decline is a line, not two levels; and where the
//     rate swings or is noisy, the spread within the parts is much of what any fit leaves, so two
//     levels cannot do twice as well as a line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace run {

// One step of the series: `rate` (any unit per second) held for `width` seconds from `from`.
struct RateSpan {
  double from = 0;
  double width = 0;
  double rate = 0;
};

struct LevelThresholds {
  double minPartSeconds = 1.5;
  // The times above say how long is enough; the count only keeps a level from resting on a single
  // point.
  std::size_t minPartPoints = 2;
  double minRatio = 1.5;
  double maxStepToLine = 0.5;
  // Only a fall counts (a cache that fills); else a rise as well (a drive that recovers).
  bool fallsOnly = true;
};

struct LevelCut {
  std::size_t at = 0;     // the first span of the second part
  double rateBefore = 0;  // each part's time-weighted average
  double rateAfter = 0;
  double amountBefore = 0;  // rate times seconds: what the first part moved
};

// Time-weighted sums over the spans, for any stretch [first, last) of them.
class LevelFit {
 public:
  explicit LevelFit(std::span<const RateSpan> spans);

  // The best cut of [first, last) that is a change of level, if there is one.
  std::optional<LevelCut> Cut(std::size_t first, std::size_t last,
                              const LevelThresholds& thresholds) const;
  // The starts of the levels in [first, last), cut again and again while a part's halves differ
  // enough, and each cut kept only where it is a change of level between the two levels beside it:
  // first is always the first start.
  std::vector<std::size_t> Levels(std::size_t first, std::size_t last,
                                  const LevelThresholds& thresholds) const;

  // The cut of [first, last) that leaves the least error, whether or not it is a change of level:
  // where a change found at a coarser grain lies within these spans.
  std::optional<std::size_t> LeastErrorCut(std::size_t first, std::size_t last) const;

  double Seconds(std::size_t first, std::size_t last) const;

 private:
  struct Sums {
    double weight = 0;
    double sum = 0;
    double squares = 0;

    double Mean() const;
    double SquaredError() const;
  };

  // Spans [first, last): a part judged, or a gap left out of a fit.
  struct Part {
    std::size_t first = 0;
    std::size_t last = 0;
  };
  using Gap = Part;
  // A level's spans less the one beside a cut on either side, where two or more remain.
  static Part Inner(std::size_t first, std::size_t last, bool afterCut, bool beforeCut = true);

  Sums Range(std::size_t first, std::size_t last) const;
  double LineSquaredError(std::size_t first, std::size_t last) const;
  double LineSquaredError(std::size_t first, std::size_t last, Gap gap) const;
  // The cut of [first, last) that leaves the least error, if its parts differ enough.
  std::optional<LevelCut> BestCut(std::size_t first, std::size_t last,
                                  const LevelThresholds& thresholds) const;
  static bool IsChange(double rateBefore, double rateAfter, const LevelThresholds& thresholds);
  bool StepBeatsLine(std::size_t first, std::size_t at, std::size_t last,
                     const LevelThresholds& thresholds) const;
  void CutAgain(std::size_t first, std::size_t last, const LevelThresholds& thresholds,
                std::vector<std::size_t>& starts) const;

  std::span<const RateSpan> spans_;
  std::vector<Sums> prefix_;
};

}  // namespace run
