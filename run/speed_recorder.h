// Turns what a row's worker shows at each look (its phase, where each phase began and the
// transfers it has attempted in all phases) into MB/s over time for each phase. Pure: the caller
// gives the times. Not thread-safe; the speed sampler calls it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/phase_plan.h"
#include "engine/worker_progress.h"
#include "run/speed_series.h"

namespace run {

// How long a kept span must be for its rate to say something: a look sees only whole transfers,
// so a span shorter than a few transfers shows 0 or a multiple of the pace (a slow drive's saw).
// A span is whole where one transfer more or less, or one look's time more or less, moves its rate
// by little: it ends at a look that saw transfers, once it holds `minAmount` or has lasted
// `minSeconds`. A span in which nothing moved ends as a zero at a look once it has lasted as long
// as `minAmount` took at the pace of the span before: the drive stalled. The time before the first
// transfers is a span of its own where, at the pace after it, more would have moved in it than the
// first look saw (a file being opened), and part of the first span where not (the first transfer
// under way). The default takes every span as it comes.
struct WholeSpans {
  double minAmount = 0;
  double minSeconds = 0;
  bool operator==(const WholeSpans&) const = default;
};

// Steps (each an amount over a span of time) thinned evenly as they come: once `maxPoints` spans
// are kept, neighbours are merged two by two and from then on twice as many new whole spans make
// one. Merging adds amounts and joins spans, so the total and every average over merged spans stay.
class ThinnedSteps {
 public:
  explicit ThinnedSteps(std::size_t maxPoints = kMaxSpeedPoints, WholeSpans whole = {});
  // `amount` moved over the span from the end of the one before (0 at first) to `endSeconds`.
  // A span of no length adds its amount to the next span.
  void Add(double endSeconds, double amount);
  // Adds `amount` to the span before instead, which then reaches to `endSeconds`.
  void Extend(double endSeconds, double amount);
  bool Empty() const { return spans_.empty() && !Gathering(); }
  // The steps as rates: amount per second over each kept span, the one still gathering last; a
  // last span not yet whole is shown joined to the one before it. `underWay`: more is to come, so
  // the time since the last look that saw something move (a transfer under way) is left out.
  std::vector<SpeedPoint> Points(bool underWay = false) const;

 private:
  struct Span {
    double end = 0;
    double amount = 0;
  };
  void Keep(const Span& span);
  bool Whole() const { return whole_.minAmount > 0 || whole_.minSeconds > 0; }
  // Whether the gathering span reaches past the last kept one.
  bool Gathering() const { return gathering_.end > gatheringFrom_; }
  // Whether nothing has moved since the last movement for as long as a whole span took at the
  // last pace.
  bool Stalled(double endSeconds) const;
  // Whether the whole span under way ends at `endSeconds`, the look that saw `amount` move.
  bool PartEndsAt(double endSeconds, double amount) const;
  // Ends the span under way where it reaches; `whole` where it is whole, so its pace is the last.
  void EndPart(bool whole);

  std::size_t maxPoints_;
  WholeSpans whole_;
  std::vector<Span> spans_;
  Span gathering_;
  double gatheringFrom_ = 0;  // where the gathering span begins: the end of the last kept one
  std::size_t gathered_ = 0;  // whole spans in the gathering one
  std::size_t perSpan_ = 1;   // whole spans that make one kept span
  Span part_;                 // the whole span under way, the last part of the gathering one
  double partFrom_ = 0;       // where it begins
  double lastPace_ = 0;       // amount per second of the last whole span that moved some; 0 before
  bool stopped_ = false;      // the last span ended was a stop's
  // The end of the last span added that moved something, or ended a whole span.
  double movedEnd_ = 0;
  // Before the first whole span is kept, where it began with time in which nothing moved: the
  // first look that saw transfers and what it saw.
  struct Idle {
    double firstMoved = 0;
    double amount = 0;
  };
  std::optional<Idle> idle_;
};

// A kept span of a row's phase holds this many transfers, or lasts this many looks: one transfer
// more or less, or a look's time more or less, then moves its rate by at most 5 %.
inline constexpr double kWholeTransfers = 20;
inline constexpr double kWholeLooks = 20;

class RowSpeedRecorder {
 public:
  // `blockSize`: the row's, in bytes, for the MB a transfer moves. `lookSeconds`: the time between
  // two looks, as the caller means to look. Each phase keeps whole spans (WholeSpans):
  // kWholeTransfers blocks, or kWholeLooks looks.
  explicit RowSpeedRecorder(std::int32_t blockSize, std::size_t maxPoints = kMaxSpeedPoints,
                            double lookSeconds = 0.1);

  // A look at `seconds` (a steady clock, any origin) at the row's worker. Each transfer counts a
  // whole block: the worker publishes no other count, so a transfer that failed counts as moved
  // here, while the list's rate leaves it out. A look no later than the last one, a phase before
  // the last one seen, or fewer transfers than before are taken as the last look's.
  //
  // The transfers between two looks belong to the phases the worker went through between them,
  // split at the counts where the look shows each phase began. Where the phase changed, the
  // boundary's time:
  //   - a measured phase that made no transfer in the interval ended at the last look (after its
  //     last transfer it only reads the clock; the pause before the next phase's first transfer,
  //     closing and opening the file, is timed in that next phase);
  //   - else where the phase left would have made its last transfers at its own pace of the
  //     interval before;
  //   - the first phase, begun after a look that saw the worker starting, begins where its first
  //     transfers would have begun at the pace the next look shows;
  //   - else at the count's share of the interval, leaving half of it (a quarter each when both)
  //     to an unknown wait before the first or after the last transfer.
  // Either way a boundary's time is off by less than the time between two looks; each phase holds
  // its own transfers exactly, and every transfer counts once. A phase passed over without a
  // transfer between two looks is left out. A phase's first or last span shorter than half a look
  // joins its neighbour.
  void Observe(double seconds, const engine::ProgressLook& look);

  // The phases begun so far, in order; the current one up to the last look. Their start times
  // count from the first phase's start.
  std::vector<PhaseSpeed> Phases() const;
  // When the first phase began, on the caller's clock; none before it began.
  std::optional<double> FirstPhaseStart() const;

 private:
  struct Current {
    engine::WorkerPhase phase;
    double startSeconds;  // on the caller's clock
    ThinnedSteps steps;
  };
  struct Look {
    double seconds = 0;
    engine::WorkerPhase phase = engine::WorkerPhase::Starting;
    std::int64_t attempted = 0;
  };

  // From the last look to this one, on the caller's clock, and the transfers attempted by each.
  struct Interval {
    double from = 0;
    double to = 0;
    std::int64_t fromCount = 0;
    std::int64_t toCount = 0;  // never fewer than fromCount
    double Span() const { return to - from; }
    std::int64_t Moved() const { return toCount - fromCount; }
    // Transfers per second.
    double Pace() const { return static_cast<double>(Moved()) / Span(); }
  };
  struct Entered {
    engine::WorkerPhase phase;
    std::int64_t from;  // transfers attempted before it began
  };
  // What two looks tell of a change of phase between them.
  struct Change {
    bool leftMeasured = false;
    // The phase left made no transfer in the interval: it had ended by the last look (a measured
    // phase does nothing after its last transfer but read the clock), or the worker was starting
    // and began its first phase at some moment that the next look tells better.
    bool leftIdle = false;
    // The phase entered has made no transfer yet: it began after the last one.
    bool enteredIdle = false;
  };
  // The part of an interval in which its transfers were made.
  struct Window {
    double from = 0;
    double to = 0;
  };
  // How a span is kept: on its own, joined to the span before it, or carried into the next one.
  enum class Join { None, Before, After };

  // The phases entered since the last look, in order, each where it began within what the looks
  // saw; a phase the worker did not enter (not in its plan, or skipped after a stop) is not there.
  std::vector<Entered> PhasesEntered(const Interval& interval,
                                     const engine::ProgressLook& look) const;
  // The worker stayed in its phase: all of the interval's transfers are that phase's.
  void CreditWithinPhase(const Interval& interval);
  // The phase under way began after a look that saw the worker starting: its start is placed
  // where its first transfers began at the pace this interval shows.
  void PlaceUnsureStart(const Interval& interval);
  // The worker entered one or more phases: the interval's transfers are split among them at the
  // counts where each began, and each part is credited up to its boundary's time.
  void CreditAcrossPhases(const Interval& interval, const std::vector<Entered>& entered);
  Window TransfersWindow(const Interval& interval, const Change& change) const;
  // When each phase entered began, in order.
  std::vector<double> BoundaryTimes(const Interval& interval, const std::vector<Entered>& entered,
                                    const Change& change) const;
  // Credits the phase left up to the first boundary, each phase entered up to the next boundary
  // (the last up to the look), and begins each phase entered.
  void CreditParts(const Interval& interval, const std::vector<Entered>& entered,
                   const std::vector<double>& times);
  // Credits `transfers` made up to `endSeconds` to the phase under way.
  void Credit(double endSeconds, std::int64_t transfers, Join join = Join::None);
  void Begin(engine::WorkerPhase phase, double seconds);

  std::int32_t blockSize_;
  std::size_t maxPoints_;
  WholeSpans whole_;
  std::optional<Look> last_;
  std::vector<Current> phases_;
  bool open_ = false;  // the last of phases_ is under way
  double carried_ = 0;  // MB of a sliver at the phase's start, for its next span
  // Transfers per second over the last interval, when it lay within one phase and moved some.
  std::optional<double> pace_;
  // The phase under way began in the last interval, after a look that saw the worker starting:
  // its start is placed again once its pace is known.
  struct UnsureStart {
    double earliest = 0;  // the look that saw the worker starting
    std::int64_t transfers = 0;  // made in that interval
  };
  std::optional<UnsureStart> unsureStart_;
};

}  // namespace run
