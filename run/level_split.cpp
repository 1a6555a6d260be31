#include "run/level_split.h"

#include <algorithm>
#include <cstddef>

namespace run {

double LevelFit::Sums::Mean() const { return weight > 0 ? sum / weight : 0; }

double LevelFit::Sums::SquaredError() const {
  return weight > 0 ? std::max(0.0, squares - sum * sum / weight) : 0;
}

LevelFit::LevelFit(std::span<const RateSpan> spans) : spans_(spans), prefix_(spans.size() + 1) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const RateSpan& span = spans[i];
    prefix_[i + 1] = {prefix_[i].weight + span.width, prefix_[i].sum + span.width * span.rate,
                      prefix_[i].squares + span.width * span.rate * span.rate};
  }
}

LevelFit::Sums LevelFit::Range(std::size_t first, std::size_t last) const {
  return {prefix_[last].weight - prefix_[first].weight, prefix_[last].sum - prefix_[first].sum,
          prefix_[last].squares - prefix_[first].squares};
}

double LevelFit::Seconds(std::size_t first, std::size_t last) const {
  return Range(first, last).weight;
}

// The squared error left by the time-weighted least-squares line through the spans' middles.
double LevelFit::LineSquaredError(std::size_t first, std::size_t last) const {
  return LineSquaredError(first, last, {last, last});
}

double LevelFit::LineSquaredError(std::size_t first, std::size_t last, Gap gap) const {
  const auto skipped = [&](std::size_t i) { return i >= gap.first && i < gap.last; };
  double w = 0, x = 0, y = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (skipped(i)) continue;
    const RateSpan& span = spans_[i];
    w += span.width;
    x += span.width * (span.from + span.width / 2);
    y += span.width * span.rate;
  }
  if (!(w > 0)) return 0;
  const double meanX = x / w;
  const double meanY = y / w;
  double sxx = 0, sxy = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (skipped(i)) continue;
    const RateSpan& span = spans_[i];
    const double dx = span.from + span.width / 2 - meanX;
    sxx += span.width * dx * dx;
    sxy += span.width * dx * (span.rate - meanY);
  }
  const double slope = sxx > 0 ? sxy / sxx : 0;
  double error = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (skipped(i)) continue;
    const RateSpan& span = spans_[i];
    const double fitted = meanY + slope * (span.from + span.width / 2 - meanX);
    error += span.width * (span.rate - fitted) * (span.rate - fitted);
  }
  return error;
}

std::optional<LevelCut> LevelFit::BestCut(std::size_t first, std::size_t last,
                                          const LevelThresholds& thresholds) const {
  const std::size_t minPart = std::max<std::size_t>(thresholds.minPartPoints, 1);
  if (last < first + 2 * minPart) return std::nullopt;
  std::optional<std::size_t> best;
  double bestError = 0;
  for (std::size_t k = first + minPart; k + minPart <= last; ++k) {
    const Sums before = Range(first, k);
    const Sums after = Range(k, last);
    if (before.weight < thresholds.minPartSeconds || after.weight < thresholds.minPartSeconds) {
      continue;
    }
    const double error = before.SquaredError() + after.SquaredError();
    if (!best || error < bestError) {
      best = k;
      bestError = error;
    }
  }
  if (!best) return std::nullopt;
  const Sums before = Range(first, *best);
  const Sums after = Range(*best, last);
  if (!IsChange(before.Mean(), after.Mean(), thresholds)) return std::nullopt;
  return LevelCut{*best, before.Mean(), after.Mean(), before.sum};
}

std::optional<std::size_t> LevelFit::LeastErrorCut(std::size_t first, std::size_t last) const {
  constexpr LevelThresholds kAnyCut{0, 1, 0, 0, false};
  const std::optional<LevelCut> cut = BestCut(first, last, kAnyCut);
  if (!cut) return std::nullopt;
  return cut->at;
}

bool LevelFit::IsChange(double rateBefore, double rateAfter, const LevelThresholds& thresholds) {
  const double faster = thresholds.fallsOnly ? rateBefore : std::max(rateBefore, rateAfter);
  const double slower = thresholds.fallsOnly ? rateAfter : std::min(rateBefore, rateAfter);
  return faster > 0 && faster >= thresholds.minRatio * slower;
}

bool LevelFit::StepBeatsLine(std::size_t first, std::size_t at, std::size_t last,
                             const LevelThresholds& thresholds) const {
  const double stepError = Range(first, at).SquaredError() + Range(at, last).SquaredError();
  return stepError <= thresholds.maxStepToLine * LineSquaredError(first, last);
}

std::optional<LevelCut> LevelFit::Cut(std::size_t first, std::size_t last,
                                      const LevelThresholds& thresholds) const {
  std::optional<LevelCut> cut = BestCut(first, last, thresholds);
  if (cut && !StepBeatsLine(first, cut->at, last, thresholds)) return std::nullopt;
  return cut;
}

void LevelFit::CutAgain(std::size_t first, std::size_t last, const LevelThresholds& thresholds,
                        std::vector<std::size_t>& starts) const {
  const std::optional<LevelCut> cut = BestCut(first, last, thresholds);
  if (!cut) return;
  CutAgain(first, cut->at, thresholds, starts);
  starts.push_back(cut->at);
  CutAgain(cut->at, last, thresholds, starts);
}

LevelFit::Part LevelFit::Inner(std::size_t first, std::size_t last, bool afterCut, bool beforeCut) {
  Part part{first, last};
  if (afterCut && part.last >= part.first + 3) ++part.first;
  if (beforeCut && part.last >= part.first + 3) --part.last;
  return part;
}

std::vector<std::size_t> LevelFit::Levels(std::size_t first, std::size_t last,
                                          const LevelThresholds& thresholds) const {
  // Every cut whose parts differ enough, found again within each part; then, one at a time, the
  // cut that does worst against its neighbours goes, until each cut is a change of level between
  // the two levels beside it: the line test needs the stretch of just those two, since over a
  // stretch of three levels a line may do nearly as well as two of them.
  std::vector<std::size_t> starts{first};
  CutAgain(first, last, thresholds, starts);
  starts.push_back(last);
  while (starts.size() > 2) {
    std::optional<std::size_t> worst;
    double worstMargin = 0;
    for (std::size_t i = 1; i + 1 < starts.size(); ++i) {
      // A change falls within the span before its cut or the one after it, which then holds both
      // rates: neither fit is judged on the spans beside a cut, where each part keeps two spans
      // without them.
      const Part before = Inner(starts[i - 1], starts[i], i > 1);
      const Part after = Inner(starts[i], starts[i + 1], true, i + 2 < starts.size());
      const Sums beforeSums = Range(before.first, before.last);
      const Sums afterSums = Range(after.first, after.last);
      const double stepError = beforeSums.SquaredError() + afterSums.SquaredError();
      const double lineError =
          LineSquaredError(before.first, after.last, Gap{before.last, after.first});
      const bool holds = IsChange(beforeSums.Mean(), afterSums.Mean(), thresholds) &&
                         stepError <= thresholds.maxStepToLine * lineError;
      // How far the cut is from holding: its step's error over what the line test allows.
      const double margin = holds ? 0 : (lineError > 0 ? stepError / lineError : 1e300);
      if (!holds && (!worst || margin > worstMargin)) {
        worst = i;
        worstMargin = margin;
      }
    }
    if (!worst) break;
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(*worst));
  }
  starts.pop_back();
  return starts;
}

}  // namespace run
