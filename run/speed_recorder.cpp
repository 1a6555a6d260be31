#include "run/speed_recorder.h"

#include <algorithm>
#include <utility>

namespace run {
namespace {

constexpr double kBytesPerMB = 1048576.0;

}  // namespace

ThinnedSteps::ThinnedSteps(std::size_t maxPoints) : maxPoints_(std::max<std::size_t>(maxPoints, 2)) {}

void ThinnedSteps::Add(double endSeconds, double amount) {
  gathering_.amount += amount;
  if (endSeconds <= gathering_.end) return;
  gathering_.end = endSeconds;
  if (++gathered_ < perSpan_) return;
  Keep(gathering_);
  gatheringFrom_ = gathering_.end;
  gathering_.amount = 0;
  gathered_ = 0;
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

std::vector<SpeedPoint> ThinnedSteps::Points() const {
  std::vector<SpeedPoint> points;
  points.reserve(spans_.size() + 1);
  double from = 0;
  for (const Span& span : spans_) {
    points.push_back({span.end, span.amount / (span.end - from)});
    from = span.end;
  }
  if (gathering_.end > gatheringFrom_) {
    points.push_back({gathering_.end, gathering_.amount / (gathering_.end - gatheringFrom_)});
  } else if (gathering_.amount > 0 && !points.empty()) {
    // An amount without any time of its own joins the last span.
    const double before = points.size() > 1 ? points[points.size() - 2].seconds : 0;
    points.back().mbPerSecond += gathering_.amount / (points.back().seconds - before);
  }
  return points;
}

RowSpeedRecorder::RowSpeedRecorder(RowShape shape, std::size_t maxPoints)
    : shape_(shape), maxPoints_(maxPoints) {}

std::optional<std::size_t> RowSpeedRecorder::PlanIndex(engine::WorkerPhase phase) const {
  if (phase == engine::WorkerPhase::Starting) return 0;
  const auto plan = engine::PhasesOf(shape_.random);
  if (phase == engine::WorkerPhase::Finished) return plan.size() + 1;
  const auto found = std::find(plan.begin(), plan.end(), phase);
  if (found == plan.end()) return std::nullopt;
  return static_cast<std::size_t>(found - plan.begin()) + 1;
}

engine::WorkerPhase RowSpeedRecorder::PlanPhase(std::size_t index) const {
  const auto plan = engine::PhasesOf(shape_.random);
  if (index == 0) return engine::WorkerPhase::Starting;
  if (index > plan.size()) return engine::WorkerPhase::Finished;
  return plan[index - 1];
}

std::int64_t RowSpeedRecorder::PlannedBase(std::size_t index) const {
  const std::int64_t measuredBefore = index == 0 ? 0 : static_cast<std::int64_t>(index) - 1;
  return measuredBefore * engine::PlannedPerPhase(shape_.count);
}

void RowSpeedRecorder::Begin(engine::WorkerPhase phase, double seconds) {
  if (!engine::IsMeasured(phase)) return;
  phases_.push_back({phase, seconds, ThinnedSteps(maxPoints_)});
}

void RowSpeedRecorder::Credit(double endSeconds, std::int64_t transfers) {
  if (phases_.empty() || !engine::IsMeasured(last_->phase)) return;
  Current& current = phases_.back();
  current.steps.Add(endSeconds - current.startSeconds,
                    static_cast<double>(transfers) * shape_.blockSize / kBytesPerMB);
}

void RowSpeedRecorder::Observe(double seconds, engine::WorkerPhase phase,
                               std::int64_t attempted) {
  if (!last_) {
    // Transfers made before the first look have no time to go with: the series starts here.
    last_ = Look{seconds, phase, attempted};
    Begin(phase, seconds);
    return;
  }
  if (seconds <= last_->seconds) return;
  const std::size_t from = PlanIndex(last_->phase).value_or(0);
  std::size_t to = PlanIndex(phase).value_or(from);
  if (to < from) to = from;
  attempted = std::max(attempted, last_->attempted);

  const double t0 = last_->seconds;
  const std::int64_t a0 = last_->attempted;
  const double span = seconds - t0;
  const std::int64_t moved = attempted - a0;
  double at = t0;
  std::int64_t count = a0;
  for (std::size_t index = from + 1; index <= to; ++index) {
    const std::int64_t base = std::clamp(PlannedBase(index), count, attempted);
    double boundary = t0 + span / 2;
    if (base > a0 && base < attempted) {
      boundary = t0 + span * static_cast<double>(base - a0) / static_cast<double>(moved);
    }
    boundary = std::max(boundary, at);
    Credit(boundary, base - count);
    at = boundary;
    count = base;
    last_->phase = PlanPhase(index);
    Begin(last_->phase, boundary);
  }
  Credit(seconds, attempted - count);
  *last_ = Look{seconds, PlanPhase(to), attempted};
}

std::vector<PhaseSpeed> RowSpeedRecorder::Phases() const {
  std::vector<PhaseSpeed> phases;
  phases.reserve(phases_.size());
  const double origin = phases_.empty() ? 0 : phases_.front().startSeconds;
  for (const Current& current : phases_) {
    phases.push_back({current.phase, current.startSeconds - origin, current.steps.Points()});
  }
  return phases;
}

std::optional<double> RowSpeedRecorder::FirstPhaseStart() const {
  if (phases_.empty()) return std::nullopt;
  return phases_.front().startSeconds;
}

}  // namespace run
