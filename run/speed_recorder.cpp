#include "run/speed_recorder.h"

#include <algorithm>
#include <utility>

namespace run {
namespace {

constexpr double kBytesPerMB = 1048576.0;

}  // namespace

ThinnedSteps::ThinnedSteps(std::size_t maxPoints, WholeSpans whole)
    : maxPoints_(std::max<std::size_t>(maxPoints, 2)), whole_(whole) {}

bool ThinnedSteps::Stalled(double endSeconds) const {
  // Amounts are sums of whole transfers: a hair below the mark is the mark.
  return lastPace_ * (endSeconds - movedEnd_) >= whole_.minAmount * (1 - 1e-9);
}

bool ThinnedSteps::PartEndsAt(double endSeconds, double amount) const {
  if (!Whole()) return true;
  if (amount > 0) {
    return part_.amount >= whole_.minAmount * (1 - 1e-9) ||
           endSeconds - partFrom_ >= whole_.minSeconds;
  }
  return part_.amount == 0 && Stalled(endSeconds);
}

void ThinnedSteps::Add(double endSeconds, double amount) {
  if (endSeconds <= gathering_.end) {
    gathering_.amount += amount;
    part_.amount += amount;
    return;
  }
  if (Whole() && amount == 0 && part_.amount > 0 && Stalled(endSeconds)) {
    // Nothing has moved for a while since the part under way last moved: it ends there, and the
    // time after it is the stop's.
    gathering_.end = movedEnd_;
    part_.end = movedEnd_;
    EndPart(false);
  } else if (amount > 0 && stopped_ && part_.amount == 0 && part_.end > partFrom_) {
    // The drive moves again: the stop ends at the look before.
    EndPart(false);
  }
  if (Whole() && !idle_ && spans_.empty() && gathered_ == 0 && part_.amount == 0 && Gathering() &&
      amount > 0) {
    idle_ = Idle{endSeconds, amount};
  }
  gathering_.amount += amount;
  gathering_.end = endSeconds;
  part_.amount += amount;
  part_.end = endSeconds;
  if (amount > 0) movedEnd_ = endSeconds;
  if (PartEndsAt(endSeconds, amount)) EndPart(true);
}

void ThinnedSteps::EndPart(bool whole) {
  const double end = part_.end;
  movedEnd_ = end;
  stopped_ = part_.amount == 0;
  if (idle_) {
    // The first whole span began with time in which nothing moved: the phase's file being opened,
    // or its first transfer under way. Where the pace after the first look that saw transfers puts
    // their start well after the span's, the time before is a span of its own, at 0.
    const Idle idle = *std::exchange(idle_, std::nullopt);
    if (end > idle.firstMoved) {
      const double pace = (part_.amount - idle.amount) / (end - idle.firstMoved);
      const double began =
          pace > 0 ? std::max(partFrom_, idle.firstMoved - idle.amount / pace) : partFrom_;
      if ((began - partFrom_) * pace > idle.amount) {
        Keep({began, 0});
        gatheringFrom_ = began;
        partFrom_ = began;
      }
    }
  }
  if (whole && part_.amount > 0) lastPace_ = part_.amount / (end - partFrom_);
  part_ = {end, 0};
  partFrom_ = end;
  if (++gathered_ < perSpan_) return;
  Keep(gathering_);
  gatheringFrom_ = gathering_.end;
  gathering_.amount = 0;
  gathered_ = 0;
}

void ThinnedSteps::Extend(double endSeconds, double amount) {
  if (Gathering() || spans_.empty()) {
    Add(endSeconds, amount);
    return;
  }
  // The last kept span reaches further; the next one gathers from its new end.
  Span& last = spans_.back();
  last.amount += amount + gathering_.amount;
  last.end = std::max(last.end, endSeconds);
  gathering_ = {last.end, 0};
  gatheringFrom_ = last.end;
  part_ = {last.end, 0};
  partFrom_ = last.end;
  movedEnd_ = last.end;
}

void ThinnedSteps::Keep(const Span& span) {
  spans_.push_back(span);
  if (spans_.size() < maxPoints_) return;
  // Full: each pair of neighbours becomes one span, and twice as many new spans make one.
  std::size_t kept = 0;
  for (std::size_t i = 0; i + 1 < spans_.size(); i += 2) {
    spans_[kept++] = {spans_[i + 1].end, spans_[i].amount + spans_[i + 1].amount};
  }
  if (spans_.size() % 2 != 0) spans_[kept++] = spans_.back();
  spans_.resize(kept);
  perSpan_ *= 2;
}

std::vector<SpeedPoint> ThinnedSteps::Points(bool underWay) const {
  std::vector<Span> spans = spans_;
  Span gathering = gathering_;
  if (underWay && Whole()) gathering.end = std::max(gatheringFrom_, std::min(gathering.end, movedEnd_));
  if (gathering.end > gatheringFrom_) {
    if (Whole() && gathered_ == 0 && !spans.empty()) {
      // Not whole yet: shown with the span before it, whose rate it moves by little.
      spans.back() = {gathering.end, spans.back().amount + gathering.amount};
    } else {
      spans.push_back(gathering);
    }
  } else if (gathering.amount > 0 && !spans.empty()) {
    // An amount without any time of its own joins the last span.
    spans.back().amount += gathering.amount;
  }
  std::vector<SpeedPoint> points;
  points.reserve(spans.size());
  double from = 0;
  for (const Span& span : spans) {
    points.push_back({span.end, span.amount / (span.end - from)});
    from = span.end;
  }
  return points;
}

RowSpeedRecorder::RowSpeedRecorder(std::int32_t blockSize, std::size_t maxPoints,
                                   double lookSeconds)
    : blockSize_(std::max(blockSize, 0)),
      maxPoints_(maxPoints),
      whole_{kWholeTransfers * blockSize_ / kBytesPerMB,
             kWholeLooks * std::max(lookSeconds, 0.0)} {}

void RowSpeedRecorder::Begin(engine::WorkerPhase phase, double seconds) {
  open_ = engine::IsMeasured(phase);
  carried_ = 0;
  if (open_) phases_.push_back({phase, seconds, ThinnedSteps(maxPoints_, whole_)});
}

void RowSpeedRecorder::Credit(double endSeconds, std::int64_t transfers, Join join) {
  if (!open_) return;
  Current& current = phases_.back();
  const double amount = static_cast<double>(transfers) * blockSize_ / kBytesPerMB;
  const double end = endSeconds - current.startSeconds;
  switch (join) {
    case Join::None:
      current.steps.Add(end, amount + std::exchange(carried_, 0.0));
      break;
    case Join::Before:
      current.steps.Extend(end, amount + std::exchange(carried_, 0.0));
      break;
    case Join::After:
      carried_ += amount;
      break;
  }
}

void RowSpeedRecorder::Observe(double seconds, const engine::ProgressLook& look) {
  if (!last_) {
    // Transfers made before the first look have no time to go with: the series starts here.
    last_ = Look{seconds, look.phase, look.attempted};
    Begin(look.phase, seconds);
    return;
  }
  if (seconds <= last_->seconds) return;
  const Interval interval{last_->seconds, seconds, last_->attempted,
                          std::max(look.attempted, last_->attempted)};
  const std::vector<Entered> entered = PhasesEntered(interval, look);
  if (entered.empty()) {
    CreditWithinPhase(interval);
  } else {
    CreditAcrossPhases(interval, entered);
  }
  *last_ = Look{seconds, entered.empty() ? last_->phase : entered.back().phase, interval.toCount};
}

std::vector<RowSpeedRecorder::Entered> RowSpeedRecorder::PhasesEntered(
    const Interval& interval, const engine::ProgressLook& look) const {
  std::vector<Entered> entered;
  for (int p = static_cast<int>(last_->phase) + 1; p <= static_cast<int>(look.phase); ++p) {
    const auto phase = static_cast<engine::WorkerPhase>(p);
    const std::optional<std::int64_t> from = look.From(phase);
    if (!from && phase != look.phase) continue;
    const std::int64_t at = entered.empty() ? interval.fromCount : entered.back().from;
    entered.push_back({phase, std::clamp(from.value_or(at), at, interval.toCount)});
  }
  return entered;
}

void RowSpeedRecorder::CreditWithinPhase(const Interval& interval) {
  if (interval.Moved() > 0 && unsureStart_ && open_) PlaceUnsureStart(interval);
  unsureStart_.reset();
  Credit(interval.to, interval.Moved());
  pace_ = interval.Moved() > 0 ? std::optional(interval.Pace()) : std::nullopt;
}

void RowSpeedRecorder::PlaceUnsureStart(const Interval& interval) {
  const double start =
      std::clamp(interval.from - static_cast<double>(unsureStart_->transfers) / interval.Pace(),
                 unsureStart_->earliest, interval.from);
  if (start >= interval.from) return;
  Current& current = phases_.back();
  current.startSeconds = start;
  current.steps = ThinnedSteps(maxPoints_, whole_);
  carried_ = 0;
  Credit(interval.from, unsureStart_->transfers);
}

void RowSpeedRecorder::CreditAcrossPhases(const Interval& interval,
                                          const std::vector<Entered>& entered) {
  const Change change{engine::IsMeasured(last_->phase), entered.front().from == interval.fromCount,
                      entered.back().from == interval.toCount};
  CreditParts(interval, entered, BoundaryTimes(interval, entered, change));
  pace_.reset();
  unsureStart_.reset();
  if (!change.leftMeasured && change.leftIdle && entered.size() == 1 && !change.enteredIdle) {
    // The worker was starting and its first phase has made transfers: when it began, the next
    // look's pace tells better.
    unsureStart_ = UnsureStart{interval.from, interval.toCount - entered.back().from};
  }
}

RowSpeedRecorder::Window RowSpeedRecorder::TransfersWindow(const Interval& interval,
                                                           const Change& change) const {
  const double span = interval.Span();
  Window window{interval.from, interval.to};
  if (change.leftIdle && !change.leftMeasured) {
    window.from = interval.from + span * (change.enteredIdle ? 0.25 : 0.5);
  }
  if (change.enteredIdle && !(pace_ && !change.leftIdle)) {
    window.to = interval.to - span * (change.leftIdle ? 0.25 : 0.5);
  }
  return window;
}

std::vector<double> RowSpeedRecorder::BoundaryTimes(const Interval& interval,
                                                    const std::vector<Entered>& entered,
                                                    const Change& change) const {
  const Window window = TransfersWindow(interval, change);
  std::vector<double> times;
  const std::int64_t firstAt = entered.front().from;
  for (const Entered& boundary : entered) {
    const std::int64_t at = boundary.from;
    double time = window.from;
    const double paced =
        pace_ ? interval.from + static_cast<double>(at - interval.fromCount) / *pace_ : interval.to;
    if (times.empty() && !change.leftIdle && pace_ &&
        (paced < window.to || at == interval.toCount)) {
      // The phase left ends where its own pace says its last transfers were made. (A pace from a
      // few transfers may be slow by one; where it would leave the transfers after the boundary
      // no time, the boundaries share the interval by transfers instead.)
      time = std::clamp(paced, interval.from, interval.to);
    } else if (!times.empty() && firstAt < interval.toCount) {
      // Later boundaries share what is left after the first by their transfers.
      const double first = times.front();
      time = first + (std::max(window.to, first) - first) * static_cast<double>(at - firstAt) /
                         static_cast<double>(interval.toCount - firstAt);
    } else if (interval.Moved() > 0) {
      time = window.from + (window.to - window.from) *
                               static_cast<double>(at - interval.fromCount) /
                               static_cast<double>(interval.Moved());
    }
    times.push_back(std::max(time, times.empty() ? interval.from : times.back()));
  }
  return times;
}

void RowSpeedRecorder::CreditParts(const Interval& interval, const std::vector<Entered>& entered,
                                   const std::vector<double>& times) {
  // A phase's first or last span much shorter than a look would show a rate from a few transfers
  // over a sliver of time: it joins the span after or before it.
  const double sliver = interval.Span() / 2;
  std::int64_t credited = interval.fromCount;
  for (std::size_t j = 0; j < entered.size(); ++j) {
    const bool last = j == 0 && times[0] - interval.from < sliver && !phases_.empty() &&
                      !phases_.back().steps.Empty();
    Credit(times[j], entered[j].from - credited, last ? Join::Before : Join::None);
    credited = entered[j].from;
    const bool passed = j + 1 < entered.size();
    const std::int64_t next = passed ? entered[j + 1].from : interval.toCount;
    // A phase passed over without a transfer (a random one after a phase without a whole block)
    // is left out.
    if (passed && next == entered[j].from) {
      open_ = false;
      continue;
    }
    Begin(entered[j].phase, times[j]);
  }
  Credit(interval.to, interval.toCount - credited,
         interval.to - times.back() < sliver ? Join::After : Join::None);
}

std::vector<PhaseSpeed> RowSpeedRecorder::Phases() const {
  std::vector<PhaseSpeed> phases;
  phases.reserve(phases_.size());
  const double origin = phases_.empty() ? 0 : phases_.front().startSeconds;
  for (const Current& current : phases_) {
    const bool underWay = open_ && &current == &phases_.back();
    phases.push_back(
        {current.phase, current.startSeconds - origin, current.steps.Points(underWay)});
  }
  return phases;
}

std::optional<double> RowSpeedRecorder::FirstPhaseStart() const {
  if (phases_.empty()) return std::nullopt;
  return phases_.front().startSeconds;
}

}  // namespace run
