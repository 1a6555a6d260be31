#include "run/time_left.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <set>
#include <vector>

#include "engine/phase_plan.h"

namespace run {
namespace {

using engine::WorkerPhase;

std::size_t Index(WorkerPhase phase) { return engine::IndexOf(phase); }

// Where `phase` begins among a row's transfers, had every earlier phase made all it planned.
std::int64_t PlannedStart(WorkerPhase phase, bool random, std::int64_t perPhase) {
  const auto phases = engine::PhasesOf(random);
  const auto found = std::find(phases.begin(), phases.end(), phase);
  return found == phases.end() ? 0 : (found - phases.begin()) * perPhase;
}

}  // namespace

void TimeLeftEstimate::AddRow(int number, const RowPlan& plan) {
  Row row;
  row.random = plan.random;
  row.perPhase = std::max<std::int64_t>(plan.planned, 0) /
                 static_cast<std::int64_t>(engine::PhasesOf(plan.random).size());
  row.blockSize = plan.blockSize;
  row.device = plan.device;
  row.kind = plan.kind;
  rows_[number] = row;
}

void TimeLeftEstimate::ClearRows() {
  rows_.clear();
  // Nothing of the rows gone is shared out any more, nor held.
  for (auto& [device, ways] : devices_) ways.ForgetRows();
}

void TimeLeftEstimate::RemoveRow(int number) {
  const auto found = rows_.find(number);
  if (found == rows_.end()) return;
  // Its last look is shared out first, with the others seen in it.
  ShareOutLook(found->second.device);
  const Row& row = found->second;
  // What it moved after its last look is never seen, so the look that covers that does not tell
  // how the device's time went. Seen to end, it moved nothing unseen.
  DeviceWays& ways = devices_[row.device];
  if (row.lastMs && engine::IsMeasured(row.phase)) ways.RowLeft(*row.lastMs);
  // The others' next look, which covers its last moments, is shared out with it at its pace.
  if (row.recentRate > 0) ways.gone.push_back({row.recentRate, row.blockSize, row.writing});
  // What the row measured prices those phases on its disk for the rows still to come to them.
  for (const WorkerPhase phase : engine::PhasesOf(row.random)) {
    if (const double cost = MeasuredCost(row, phase); cost > 0 && row.blockSize > 0) {
      priors_[{row.device, phase, row.blockSize}] = {cost, true, row.cost[Index(phase)].ms};
    }
  }
  rows_.erase(found);
}

void TimeLeftEstimate::Observe(int number, std::int64_t nowMs, WorkerPhase phase,
                               std::int64_t done) {
  const auto found = rows_.find(number);
  if (found == rows_.end()) return;
  Row& row = found->second;
  const std::int64_t elapsed = row.lastMs ? nowMs - *row.lastMs : 0;
  if (phase == row.phase && engine::IsMeasured(phase) && elapsed <= 0) {
    return;  // no time has passed: what moved counts with the next look
  }
  DeviceWays& ways = LookAt(row.device, nowMs);
  const LookSeen seen{nowMs, done, elapsed, std::max<std::int64_t>(done - row.done, 0)};
  if (phase != row.phase) {
    BeginPhase(row, ways, phase, seen);
  } else if (!engine::IsMeasured(phase)) {
    row.recent.clear();
  } else {
    GoOnInPhase(row, ways, phase, seen);
  }
  row.phase = phase;
  row.done = done;
  row.lastMs = nowMs;
  // Once every row of the device has been seen in the look, it is shared out at once.
  if (AllSeenAt(row.device, nowMs)) ShareOutLook(row.device);
}

void TimeLeftEstimate::BeginPhase(Row& row, DeviceWays& ways, WorkerPhase phase,
                                  const LookSeen& seen) {
  // A random phase makes only as many transfers as the phase before it moved whole blocks, so it
  // may begin before its place.
  row.phaseStart = std::clamp(PlannedStart(phase, row.random, row.perPhase), row.done,
                              std::max(row.done, seen.done));
  // Nor does it tell how the device serves each way.
  ways.lookCrossesPhases = true;
  // A stretch across two phases costs neither, but the row kept the device busy all along: the
  // others' shares of it, and of the next stretch, count its pace (a row that has ended keeps its
  // pace of before, for the look after its end).
  if (engine::IsMeasured(phase)) {
    row.recentRate =
        seen.elapsed > 0 ? static_cast<double>(seen.made) / static_cast<double>(seen.elapsed) : 0;
    row.writing = engine::Writes(phase);
  }
  row.recent.assign(1, {seen.nowMs, seen.done});
  row.stillMs = 0;
  row.look = LookMade{seen.elapsed, seen.made, std::nullopt};
}

void TimeLeftEstimate::GoOnInPhase(Row& row, DeviceWays& ways, WorkerPhase phase,
                                   const LookSeen& seen) {
  // Over the last kPaceMs: a look in which a row of large blocks happened to finish none would
  // otherwise give the whole of it to the others.
  row.recent.emplace_back(seen.nowMs, seen.done);
  while (row.recent.size() > 2 && row.recent[1].first <= seen.nowMs - kPaceMs) {
    row.recent.pop_front();
  }
  const auto& [sinceMs, since] = row.recent.front();
  row.recentRate = seen.nowMs > sinceMs
                       ? static_cast<double>(std::max<std::int64_t>(seen.done - since, 0)) /
                             static_cast<double>(seen.nowMs - sinceMs)
                       : 0;
  const std::size_t way = engine::Writes(phase) ? 1 : 0;
  ways.look.ms = std::max(ways.look.ms, seen.elapsed);
  ways.look.moving[way] = true;
  ways.look.bytes[way] += static_cast<double>(seen.made) * row.blockSize;
  ways.look.requests[way] += static_cast<double>(seen.made);
  // Shared out once the look has been seen of every row, at their paces of then.
  row.look = LookMade{seen.elapsed, seen.made, phase};
}

bool TimeLeftEstimate::AllSeenAt(const std::string& device, std::int64_t nowMs) const {
  return std::all_of(rows_.begin(), rows_.end(), [&](const auto& each) {
    return each.second.device != device || each.second.lastMs == nowMs;
  });
}

TimeLeftEstimate::DeviceWays& TimeLeftEstimate::LookAt(const std::string& device,
                                                       std::int64_t nowMs) {
  DeviceWays& ways = devices_[device];
  if (ways.lookMs != nowMs) ShareOutLook(device);
  return ways.LookAt(nowMs);
}

void TimeLeftEstimate::ShareOutLook(const std::string& device) {
  DeviceWays& ways = devices_[device];
  bool moved = false;
  bool measuring = false;
  std::int64_t lookMs = 0;
  double pace = 0;
  for (const auto& [number, row] : rows_) {
    if (row.device != device) continue;
    if (engine::IsMeasured(row.phase)) pace += row.recentRate;
    if (!row.look) continue;
    moved |= row.look->made > 0 || !row.look->in;
    measuring |= row.look->in.has_value();
    lookMs = std::max(lookMs, row.look->ms);
  }
  if (!measuring && !moved) return;
  if (!moved) {
    // Nothing moved: held until the device moves again (the time counts then, as what its
    // transfers took), or turns out to stand still (it counts in no phase).
    ways.stillMs += lookMs;
    const bool stopped = !ways.standingStill && ways.stillMs >= kStillMs &&
                         ways.paceBefore * static_cast<double>(ways.stillMs) >= kStillTransfers;
    ways.standingStill |= stopped;
    for (auto& [number, row] : rows_) {
      if (row.device != device) continue;
      if (!ways.standingStill) {
        if (row.look) row.stillMs += row.look->ms;
        row.look.reset();
        continue;
      }
      row.look.reset();
      row.stillMs = 0;
      // The look in which it stopped moved less than its time's worth: it is taken back.
      if (stopped && row.lastCharge) {
        PhaseCost& cost = row.cost[Index(row.lastCharge->phase)];
        for (std::size_t i = 0; i < kOverheadGrid.size(); ++i) {
          cost.deviceMs[i] -= row.lastCharge->deviceMs[i];
          cost.deviceMsApart[i] -= row.lastCharge->deviceMsApart[i];
        }
        cost.made -= row.lastCharge->made;
        cost.ms -= row.lastCharge->ms;
        row.lastCharge.reset();
      }
    }
    return;
  }
  // So is the look in which it moves again, after standing still: only the paces count.
  const bool again = ways.standingStill;
  for (auto& [number, row] : rows_) {
    if (row.device != device || !row.look) continue;
    const LookMade look = *row.look;
    row.look.reset();
    if (look.in && !again) Charge(row, *look.in, look.ms + row.stillMs, look.made);
    row.stillMs = 0;
  }
  ways.gone.clear();
  ways.stillMs = 0;
  ways.standingStill = false;
  ways.paceBefore = pace;
}

void TimeLeftEstimate::Charge(Row& row, WorkerPhase phase, std::int64_t ms, std::int64_t made) {
  // This row's part of what its device moved meanwhile, the others taken at their recent pace.
  // Shared out among all of them, and among those moving data the same way alone, for a
  // device that serves reads and writes apart.
  // Bytes and transfers per millisecond, with each cost per request of kOverheadGrid added
  // below.
  double all = 0;
  double allRates = 0;
  double alike = 0;
  double alikeRates = 0;
  int sharing = 0;
  int sharingAlike = 0;
  const auto add = [&](double rate, std::int32_t blockSize, bool writes) {
    all += rate * blockSize;
    allRates += rate;
    ++sharing;
    if (writes != engine::Writes(phase)) return;
    alike += rate * blockSize;
    alikeRates += rate;
    ++sharingAlike;
  };
  for (const auto& [other, each] : rows_) {
    if (each.device != row.device || !engine::IsMeasured(each.phase)) continue;
    add(each.recentRate, each.blockSize, engine::Writes(each.phase));
  }
  for (const DeviceWays::Gone& gone : devices_[row.device].gone) {
    add(gone.rate, gone.blockSize, gone.writes);
  }
  PhaseCost& cost = row.cost[Index(phase)];
  Charged& charged = row.lastCharge.emplace();
  charged.phase = phase;
  for (std::size_t i = 0; i < kOverheadGrid.size(); ++i) {
    const double overhead = kOverheadGrid[i];
    const double mine = row.recentRate * (row.blockSize + overhead);
    const auto share = [&](double moved, double rates, int count) {
      const double all = moved + rates * overhead;
      return all > 0 ? mine / all : 1.0 / std::max(count, 1);
    };
    charged.deviceMs[i] = static_cast<double>(ms) * share(all, allRates, sharing);
    charged.deviceMsApart[i] = static_cast<double>(ms) * share(alike, alikeRates, sharingAlike);
    cost.deviceMs[i] += charged.deviceMs[i];
    cost.deviceMsApart[i] += charged.deviceMsApart[i];
  }
  charged.made = made;
  charged.ms = ms;
  cost.made += made;
  cost.ms += ms;
}

std::optional<TimeLeftEstimate::Prior> TimeLeftEstimate::ReportedPrior(double mbPerSecond,
                                                                     std::int32_t blockSize) {
  if (!(mbPerSecond > 0) || blockSize <= 0) return std::nullopt;
  return Prior{static_cast<double>(blockSize) / (mbPerSecond * 1048576.0) * 1000.0, false};
}

void TimeLeftEstimate::SetPrior(const std::string& device, WorkerPhase phase, double mbPerSecond,
                                std::int32_t blockSize) {
  if (const std::optional<Prior> prior = ReportedPrior(mbPerSecond, blockSize)) {
    priors_[{device, phase, blockSize}] = *prior;
  }
}

void TimeLeftEstimate::LearnFromEarlierRows(const std::vector<EarlierRow>& rows) {
  TimeLeftEstimate earlier;
  earlier.PlayBack(rows);
  for (const auto& [key, prior] : earlier.priors_) priors_.try_emplace(key, prior);
  for (auto& [device, ways] : earlier.devices_) {
    ways.ForgetRows();
    devices_.try_emplace(device, ways);
  }
}

struct TimeLeftEstimate::Playback {
  struct Span {
    WorkerPhase phase;
    std::int64_t before;  // transfers planned before the phase
    // Transfers made in the phase by each moment, from its beginning (none made) to its end.
    std::vector<std::pair<std::int64_t, std::int64_t>> made;
    std::int64_t BeginMs() const { return made.front().first; }
    std::int64_t EndMs() const { return made.back().first; }
    std::int64_t MadeAt(std::int64_t ms) const {
      const auto after =
          std::upper_bound(made.begin(), made.end(), ms,
                           [](std::int64_t at, const std::pair<std::int64_t, std::int64_t>& point) {
                             return at < point.first;
                           });
      if (after == made.begin()) return 0;
      if (after == made.end()) return made.back().second;
      const auto& [fromMs, from] = *(after - 1);
      const auto& [toMs, to] = *after;
      return from + (to - from) * (ms - fromMs) / std::max<std::int64_t>(toMs - fromMs, 1);
    }
  };
  std::vector<Span> spans;  // in order, phases that made nothing left out
  std::int64_t endMs = 0;

  // Times as a record may say them: none so far off that milliseconds added to them overflow.
  static bool WithinReach(const EarlierRow& row) {
    constexpr std::int64_t kFarthestMs = std::int64_t{1} << 52;
    const auto far = [](std::int64_t ms) { return ms < -kFarthestMs || ms > kFarthestMs; };
    return !far(row.startMs) && std::none_of(row.phases.begin(), row.phases.end(),
                                             [&far](const EarlierRow::Phase& phase) {
                                               return far(phase.ms) ||
                                                      far(phase.beginMs.value_or(0));
                                             });
  }
  // Transfers planned for each phase: as many as the one that made most.
  static std::int64_t PerPhase(const EarlierRow& row) {
    std::int64_t perPhase = 0;
    for (const WorkerPhase phase : engine::PhasesOf(row.random)) {
      perPhase = std::max(perPhase, row.phases[Index(phase)].transfers);
    }
    return perPhase;
  }
  // The phase's transfers over its time from `beginMs`, as far as its record kept them.
  static Span SpanOf(WorkerPhase phase, std::int64_t before, std::int64_t beginMs,
                     const EarlierRow::Phase& kept) {
    Span span{phase, before, {{beginMs, 0}}};
    for (const auto& [at, made] : kept.progress) {
      // In order of time, as a speed series keeps them; any other point is left out.
      if (at <= 0 || at >= kept.ms || beginMs + at <= span.made.back().first) continue;
      span.made.emplace_back(beginMs + at,
                             std::clamp(made, span.made.back().second, kept.transfers));
    }
    span.made.emplace_back(beginMs + kept.ms, kept.transfers);
    return span;
  }
  // The span `ms` falls in, or the next one; none after the last.
  const Span* SpanUntil(std::int64_t ms) const {
    const auto in = std::find_if(spans.begin(), spans.end(),
                                 [ms](const Span& span) { return ms <= span.EndMs(); });
    return in == spans.end() ? nullptr : &*in;
  }
};

void TimeLeftEstimate::PlayBack(const std::vector<EarlierRow>& run) {
  std::vector<Playback> played(run.size());
  std::set<std::int64_t> looks;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (Playback::WithinReach(run[i])) played[i] = LayOut(static_cast<int>(i), run[i], looks);
  }
  for (const std::int64_t ms : looks) {
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (ms >= run[i].startMs) PlayLook(static_cast<int>(i), ms, played[i]);
    }
  }
  ClearRows();
}

TimeLeftEstimate::Playback TimeLeftEstimate::LayOut(int number, const EarlierRow& row,
                                                    std::set<std::int64_t>& looks) {
  constexpr std::int64_t kLookMs = 250;
  constexpr std::int64_t kMostLooks = 4000;
  const auto phases = engine::PhasesOf(row.random);
  const std::int64_t perPhase = Playback::PerPhase(row);
  AddRow(number, {perPhase * static_cast<std::int64_t>(phases.size()), row.random, row.blockSize,
                  row.device});
  Playback played;
  std::int64_t ms = row.startMs;
  looks.insert(ms);
  for (std::size_t p = 0; p < phases.size(); ++p) {
    const EarlierRow::Phase& phase = row.phases[Index(phases[p])];
    if (phase.transfers <= 0 || phase.ms <= 0) continue;
    // Never before the phase before it has ended.
    const std::int64_t begin = phase.beginMs ? std::max(ms, row.startMs + *phase.beginMs) : ms;
    Playback::Span span =
        Playback::SpanOf(phases[p], static_cast<std::int64_t>(p) * perPhase, begin, phase);
    // A quarter of a second apart, or fewer looks over a phase longer than kMostLooks of them
    // (a record may say a phase took weeks).
    const std::int64_t step = std::max(kLookMs, phase.ms / kMostLooks);
    for (std::int64_t at = begin; at < span.EndMs(); at += step) looks.insert(at);
    looks.insert(span.EndMs());
    ms = span.EndMs() + 1;
    played.spans.push_back(std::move(span));
  }
  played.endMs = ms;
  looks.insert(ms);
  return played;
}

void TimeLeftEstimate::PlayLook(int number, std::int64_t ms, const Playback& played) {
  if (!rows_.contains(number)) return;
  if (ms >= played.endMs) {
    Observe(number, ms, WorkerPhase::Finished, rows_.at(number).done);
    RemoveRow(number);
    return;
  }
  const Playback::Span* in = played.SpanUntil(ms);
  if (in == nullptr || ms < in->BeginMs()) return;
  Observe(number, ms, in->phase, in->before + in->MadeAt(ms));
}

double TimeLeftEstimate::PhaseCost::Of(bool apart, double overheadBytes) const {
  if (made <= 0) return 0.0;
  const auto& shares = apart ? deviceMsApart : deviceMs;
  // Between the two nearest costs per request worked out.
  const auto above = std::upper_bound(kOverheadGrid.begin(), kOverheadGrid.end(), overheadBytes);
  double ms = shares.back();
  if (above != kOverheadGrid.end()) {
    const std::size_t i = static_cast<std::size_t>(above - kOverheadGrid.begin());
    const double within =
        (overheadBytes - kOverheadGrid[i - 1]) / (kOverheadGrid[i] - kOverheadGrid[i - 1]);
    ms = shares[i - 1] + (shares[i] - shares[i - 1]) * within;
  }
  return ms / static_cast<double>(made);
}

double TimeLeftEstimate::CostSoFar(const Row& row, WorkerPhase phase) const {
  return row.cost[Index(phase)].Of(ServesApart(row.device),
                                   OverheadOf(row.device, engine::Writes(phase)));
}

double TimeLeftEstimate::MeasuredCost(const Row& row, WorkerPhase phase) const {
  const PhaseCost& cost = row.cost[Index(phase)];
  const bool over = static_cast<int>(phase) < static_cast<int>(row.phase);
  return cost.ms >= kMeasuringMs || over ? CostSoFar(row, phase) : 0.0;
}

double TimeLeftEstimate::CompletedCost(const Row& row, WorkerPhase phase) const {
  return static_cast<int>(phase) < static_cast<int>(row.phase) ? MeasuredCost(row, phase) : 0.0;
}

bool TimeLeftEstimate::ServesApart(const std::string& device) const {
  const auto found = devices_.find(device);
  if (!ShownHowItServes(device)) return assumedApart_;
  return found->second.apartMs > found->second.togetherMs;
}

bool TimeLeftEstimate::ShownHowItServes(const std::string& device) const {
  const auto found = devices_.find(device);
  return found != devices_.end() && (found->second.apartMs > 0 || found->second.togetherMs > 0);
}

double TimeLeftEstimate::OverheadOf(const std::string& device, bool writes) const {
  const auto found = devices_.find(device);
  return found == devices_.end() ? kOverheadBytes : found->second.OverheadOf(writes ? 1 : 0);
}

double TimeLeftEstimate::DeviceWays::OverheadOf(std::size_t way) const {
  if (const std::optional<double> own = fit[way].OverheadBytes()) return *own;
  // The other way's as it is. A device's ways may differ in what their requests cost (the
  // throttled drive's writes showed none, its small reads from none to twice their bytes from
  // one run to the next), but no better guess held over its runs.
  if (const std::optional<double> other = fit[1 - way].OverheadBytes()) return *other;
  return kOverheadBytes;
}

void TimeLeftEstimate::RequestFit::Add(double ms, double bytes, double requests) {
  bb += bytes * bytes;
  bn += bytes * requests;
  nn += requests * requests;
  eb += ms * bytes;
  en += ms * requests;
  ++windows;
}

std::optional<double> TimeLeftEstimate::RequestFit::OverheadBytes() const {
  // ms = bytes x + requests y. Windows that all moved one mix of sizes tell only their sum, and
  // the jitter of the rows' paces within one mix nothing but noise (on a drive held to a
  // bandwidth, a 64 KiB row beside a 4 MiB one was taken to cost 280 KiB a request, and its time
  // left came out at four times the truth): the mixes must differ by more than that, over five
  // windows or more.
  constexpr double kLeastSpread = 0.1;
  const double det = bb * nn - bn * bn;
  if (windows < 5 || !(det > kLeastSpread * bb * nn)) return std::nullopt;
  const double perByte = (eb * nn - en * bn) / det;
  const double perRequest = (bb * en - bn * eb) / det;
  // A cost per byte of none or less: the windows do not tell the two apart (under load, a drive
  // held to a bandwidth showed one, and was taken to cost a gigabyte a request).
  if (!(perByte > 0)) return std::nullopt;
  constexpr double kMostOverheadBytes = 1 << 30;
  return std::clamp(perRequest / perByte, 0.0, kMostOverheadBytes);
}

void TimeLeftEstimate::Pace::Take(const Pace& look) {
  ms += look.ms;
  for (std::size_t way = 0; way < bytes.size(); ++way) {
    bytes[way] += look.bytes[way];
    requests[way] += look.requests[way];
    moving[way] = moving[way] || look.moving[way];
  }
}

TimeLeftEstimate::DeviceWays& TimeLeftEstimate::DeviceWays::LookAt(std::int64_t nowMs) {
  if (nowMs != lookMs) {
    FoldLook();
    lookMs = nowMs;
    lookCrossesPhases = unseenInNextLook;
    unseenInNextLook = false;
  }
  return *this;
}

void TimeLeftEstimate::DeviceWays::ForgetRows() {
  stillMs = 0;
  standingStill = false;
  gone.clear();
}

void TimeLeftEstimate::DeviceWays::RowLeft(std::int64_t lastSeenMs) {
  if (lookMs > lastSeenMs) {
    lookCrossesPhases = true;
  } else {
    unseenInNextLook = true;
  }
}

void TimeLeftEstimate::DeviceWays::FoldLook() {
  // The device stands still: the window it stopped in (with the look in which it stopped) would
  // take a device that stopped for one that serves its two ways in turn, and so would the look in
  // which it moves again.
  if (standingStill) {
    window = {};
    unseenInNextLook = true;
  }
  if (look.ms <= 0 || lookCrossesPhases || (window.ms > 0 && window.moving != look.moving)) {
    CloseWindow();
  }
  if (look.ms > 0 && !lookCrossesPhases && !standingStill) window.Take(look);
  if (window.ms >= kWindowMs) CloseWindow();
  look = {};
  lookCrossesPhases = false;
}

void TimeLeftEstimate::DeviceWays::CloseWindow() {
  const Pace seen = window;
  window = {};
  if (seen.ms < kWindowMs) return;
  std::array<double, 2> pace{};
  for (std::size_t way = 0; way < pace.size(); ++way) {
    pace[way] = seen.Moved(way, OverheadOf(way)) / static_cast<double>(seen.ms);
  }
  if (seen.moving[0] != seen.moving[1]) {
    // One way alone: the device's pace that way, over every such window. A window far below the
    // best pace seen that way is one in which the device was busy with something else (freeing
    // a deleted file, say): it tells nothing of what a request costs.
    const std::size_t way = seen.moving[1] ? 1 : 0;
    bestPace[way] = std::max(bestPace[way], pace[way]);
    if (pace[way] < kSlowedPace * bestPace[way]) return;
    alone[way].bytes[way] += seen.bytes[way];
    alone[way].requests[way] += seen.requests[way];
    alone[way].ms += seen.ms;
    fit[way].Add(static_cast<double>(seen.ms), seen.bytes[way], seen.requests[way]);
    return;
  }
  if (!seen.moving[0]) return;
  // Both ways at once. Served in turn, each way gets what the other leaves of the device's time:
  // their shares of their paces alone add up to one. Served apart, each way keeps its own.
  double shares = 0;
  int known = 0;
  for (std::size_t way = 0; way < pace.size(); ++way) {
    const double best = alone[way].Moved(way, OverheadOf(way));
    if (alone[way].ms <= 0 || best <= 0) continue;
    shares += pace[way] / (best / static_cast<double>(alone[way].ms));
    ++known;
  }
  if (known == 0) return;
  // With one way's best pace known, that way's share alone: near all of it only served apart.
  const double apart = known == 2 ? kApartShares : kApartShare;
  const double together = known == 2 ? kTogetherShares : kTogetherShare;
  if (shares >= apart) apartMs += static_cast<double>(seen.ms);
  if (shares <= together) togetherMs += static_cast<double>(seen.ms);
  // Served apart, each way had the whole time.
  if (apartMs > togetherMs) {
    for (std::size_t way = 0; way < fit.size(); ++way) {
      fit[way].Add(static_cast<double>(seen.ms), seen.bytes[way], seen.requests[way]);
    }
  }
}

double TimeLeftEstimate::DeviceRatio(const std::string& device, WorkerPhase phase,
                                     WorkerPhase earlier,
                                     std::optional<std::int32_t> blockSize) const {
  for (const auto& [number, row] : rows_) {
    if (row.device != device || (blockSize && row.blockSize != *blockSize)) continue;
    const double later = CompletedCost(row, phase);
    const double before = CompletedCost(row, earlier);
    if (later > 0 && before > 0) return later / before;
  }
  // Earlier rows' measures of both at one block size.
  for (auto later = priors_.lower_bound({device, phase, 0});
       later != priors_.end() && later->first.device == device && later->first.phase == phase;
       ++later) {
    if (blockSize && later->first.blockSize != *blockSize) continue;
    const auto before = priors_.find({device, earlier, later->first.blockSize});
    if (before != priors_.end() && before->second.msPerTransfer > 0) {
      return later->second.msPerTransfer / before->second.msPerTransfer;
    }
  }
  return 0.0;
}

double TimeLeftEstimate::SizedCost(const Row& row, WorkerPhase phase) const {
  // What a transfer of the phase cost the device, by block size: this run's other rows first,
  // then the priors.
  std::map<std::int32_t, double> costs;
  for (const auto& [number, other] : rows_) {
    if (&other == &row || other.device != row.device || other.blockSize <= 0) continue;
    if (const double cost = MeasuredCost(other, phase); cost > 0) {
      costs.try_emplace(other.blockSize, cost);
    }
  }
  for (auto prior = priors_.lower_bound({row.device, phase, 0});
       prior != priors_.end() && prior->first.device == row.device && prior->first.phase == phase;
       ++prior) {
    if (prior->first.blockSize > 0 && prior->second.msPerTransfer > 0) {
      costs.try_emplace(prior->first.blockSize, prior->second.msPerTransfer);
    }
  }
  if (costs.empty() || row.blockSize <= 0) return 0.0;
  if (const auto same = costs.find(row.blockSize); same != costs.end()) return same->second;
  // The sizes nearest the row's, by how many times larger or smaller they are.
  std::vector<std::pair<std::int32_t, double>> nearest(costs.begin(), costs.end());
  const auto apart = [&row](std::int32_t size) {
    return std::abs(std::log(static_cast<double>(size) / static_cast<double>(row.blockSize)));
  };
  std::sort(nearest.begin(), nearest.end(),
            [&apart](const auto& a, const auto& b) { return apart(a.first) < apart(b.first); });
  const auto [size, cost] = nearest.front();
  // A transfer costs its bytes at the disk's bandwidth plus a cost per request, which two sizes
  // far enough apart tell (in bytes at that bandwidth); else what the device showed of its
  // requests.
  const double deviceOverhead = OverheadOf(row.device, engine::Writes(phase));
  double overhead = deviceOverhead;
  for (std::size_t i = 1; i < nearest.size(); ++i) {
    const auto [other, otherCost] = nearest[i];
    const double small = std::min(size, other);
    const double large = std::max(size, other);
    if (large < small * kSizesApart) continue;
    const double smallCost = size < other ? cost : otherCost;
    const double largeCost = size < other ? otherCost : cost;
    // smallCost / (small + overhead) = largeCost / (large + overhead). A larger transfer that
    // costs no more than a smaller one costs by the request alone.
    constexpr double kMostOverheadBytes = 1 << 30;
    const double learned =
        largeCost > smallCost
            ? std::clamp((smallCost * large - largeCost * small) / (largeCost - smallCost), 0.0,
                         kMostOverheadBytes)
            : kMostOverheadBytes;
    // Two large sizes, both paced by the bandwidth, hardly tell a small cost per request from
    // none: beyond them it is taken at least as what the device's mixes of sizes showed
    // (kOverheadBytes until they show it). A drive held to its bandwidth shows none, and reads its
    // small blocks as fast as its large ones; taken as a common disk's, a 64 KiB read beside
    // reads of 256 KiB and 1 MiB came out at two thirds of its pace.
    const bool between = row.blockSize >= small && row.blockSize <= large;
    overhead = between ? learned : std::max(learned, deviceOverhead);
    break;
  }
  return cost * (static_cast<double>(row.blockSize) + overhead) /
         (static_cast<double>(size) + overhead);
}

TimeLeftEstimate::UsualPace TimeLeftEstimate::UsualPaceOf(drives::DriveType kind) {
  // Each the middle of what such drives showed, so that either end of it stays within a factor of
  // two of the truth.
  switch (kind) {
    // Read after its first write, a disk went 1.1 to 2.9 times as fast (the development machine's
    // virtual disk; a drive held to 40 MB/s writing and 80 reading, 2).
    case drives::DriveType::Fixed: return {1.7, 1.0};
    // A stick or a card reads from half again to several times as fast as it writes.
    case drives::DriveType::Removable: return {3.0, 1.0};
    // A RAM drive's write fills new pages: what follows went 1.5 to 8 times as fast.
    case drives::DriveType::Ram: return {4.0, 4.0};
    case drives::DriveType::Network:
    case drives::DriveType::CdRom: return {1.0, 1.0};
  }
  return {};
}

TimeLeftEstimate::Cost TimeLeftEstimate::PriorCostOf(const Row& row, WorkerPhase phase) const {
  const auto known = [](double ms, std::int64_t watchedMs) {
    return Cost{ms, false,
                static_cast<double>(std::clamp<std::int64_t>(watchedMs, 0, kMostPriorWeightMs))};
  };
  const auto guess = [](double ms) { return Cost{ms, true, 0}; };
  // The same kind of transfer, of the same size, on the same disk: what another row's whole phase
  // of it cost, in this run, else before it.
  for (const auto& [number, other] : rows_) {
    if (&other == &row || other.device != row.device || other.blockSize != row.blockSize) continue;
    if (const double cost = CompletedCost(other, phase); cost > 0) {
      return known(cost, other.cost[Index(phase)].ms);
    }
  }
  const auto prior = priors_.find({row.device, phase, row.blockSize});
  if (prior != priors_.end() && prior->second.sharedOut) {
    return known(prior->second.msPerTransfer, prior->second.watchedMs);
  }
  // An earlier phase of the row, scaled by how the two compare on this disk (in another row of
  // this run, else in the priors): the random phases from the sequential ones in the same
  // direction; the read from the write only so, by how reads compared with writes there. For the
  // read, a comparison at the row's block size comes first; at another size, the disk's reads
  // at other sizes come first.
  const WorkerPhase scaledFrom =
      phase == WorkerPhase::Read ? WorkerPhase::Write : engine::CountSourceOf(phase);
  const double scaled = scaledFrom != phase && static_cast<int>(scaledFrom) <= static_cast<int>(row.phase)
                            ? CostOf(row, scaledFrom).ms
                            : 0.0;
  if (scaled > 0) {
    if (const double ratio = DeviceRatio(row.device, phase, scaledFrom, row.blockSize); ratio > 0) {
      return guess(scaled * ratio);
    }
    if (phase == WorkerPhase::Read) {
      if (const double sized = SizedCost(row, phase); sized > 0) return guess(sized);
    }
    if (const double ratio = DeviceRatio(row.device, phase, scaledFrom); ratio > 0) {
      return guess(scaled * ratio);
    }
  }
  if (const double sized = SizedCost(row, phase); sized > 0) return guess(sized);
  if (const double asItIs = AsItIs(row, phase); asItIs > 0) {
    return guess(phase == WorkerPhase::RandomWrite
                     ? asItIs / UsualPaceOf(row.kind).randomWritesFaster
                     : asItIs);
  }
  // A read of which the disk has shown nothing: the write as the kind of drive usually compares.
  if (phase == WorkerPhase::Read) {
    if (const double write = CostOf(row, WorkerPhase::Write).ms; write > 0) {
      return guess(write / UsualPaceOf(row.kind).readsFaster);
    }
  }
  return {};
}

TimeLeftEstimate::Cost TimeLeftEstimate::CostOf(const Row& row, WorkerPhase phase) const {
  if (static_cast<int>(phase) < static_cast<int>(row.phase)) {
    if (const double own = MeasuredCost(row, phase); own > 0) return {own, false, 0};
  }
  const Cost before = PriorCostOf(row, phase);
  if (phase != row.phase) return {before.ms, true, before.weightMs};
  // The phase in progress: a guess until it has been watched for a glimpse, then its own pace;
  // what is known of it from an earlier row, weighed against its own pace by how long each was
  // watched, the earlier row's worth fading as the phase shows more of itself.
  const PhaseCost& seen = row.cost[Index(phase)];
  const double own = seen.made > 0 ? CostSoFar(row, phase) : 0.0;
  const bool guessed = seen.ms < kMeasuringMs;
  if (before.ms <= 0 || before.guessed) {
    // A glimpse far dearer than the guess waits until the phase counts as measured: a phase's
    // first quarter second may go at a tenth of its pace, or a drive stop in it.
    const bool believable = before.ms <= 0 || own < kGlimpseTrust * before.ms;
    const bool glimpsed = seen.ms >= (believable ? kGlimpseMs : kMeasuringMs);
    if (glimpsed && seen.made >= kGlimpseTransfers) return {own, guessed, 0};
    return {before.ms, true, 0};
  }
  if (own <= 0) return {before.ms, guessed, 0};
  const double watched = static_cast<double>(seen.ms);
  const double worth =
      before.weightMs * std::max(0.0, 1.0 - watched / (kPriorFading * before.weightMs));
  return {(before.ms * worth + own * watched) / (worth + watched), guessed, 0};
}

double TimeLeftEstimate::AsItIs(const Row& row, WorkerPhase phase) const {
  return engine::IsRandom(phase) ? CostOf(row, engine::CountSourceOf(phase)).ms : 0.0;
}

std::optional<TimeLeftEstimate::Work> TimeLeftEstimate::WorkLeft(const Row& row) const {
  Work left;
  if (row.phase == WorkerPhase::Finished) return left;
  if (row.phase == WorkerPhase::Starting) return std::nullopt;
  const auto phases = engine::PhasesOf(row.random);
  const auto current = std::find(phases.begin(), phases.end(), row.phase);
  if (current == phases.end()) return std::nullopt;
  const std::int64_t inPhase = std::clamp<std::int64_t>(row.done - row.phaseStart, 0, row.perPhase);
  for (auto phase = current; phase != phases.end(); ++phase) {
    const std::int64_t transfers = phase == current ? row.perPhase - inPhase : row.perPhase;
    if (transfers <= 0) continue;
    const Cost cost = CostOf(row, *phase);
    if (cost.ms <= 0) return std::nullopt;
    left.stages.push_back({static_cast<double>(transfers), cost.ms, engine::Writes(*phase)});
    left.guessed |= cost.guessed;
  }
  return left;
}

double TimeLeftEstimate::DeviceMsLeft(std::vector<Work> rows, bool apart) {
  // The rows take turns at the device, one transfer each, so each moves at one transfer per the
  // costs of all their transfers. Where reads and writes are served apart, the rows moving data
  // the same way take turns; else all of the device's rows.
  const auto pool = [apart](const Work::Stage& stage) { return apart && stage.writes ? 1 : 0; };
  double ms = 0;
  for (;;) {
    std::array<double, 2> turn{};  // milliseconds per turn, by pool
    for (const Work& row : rows) {
      if (!row.stages.empty()) turn[pool(row.stages.front())] += row.stages.front().cost;
    }
    if (turn[0] + turn[1] <= 0) return ms;
    // Until the next stage ends.
    double step = std::numeric_limits<double>::infinity();
    for (const Work& row : rows) {
      if (row.stages.empty()) continue;
      const Work::Stage& stage = row.stages.front();
      step = std::min(step, stage.transfers * turn[pool(stage)]);
    }
    ms += step;
    for (Work& row : rows) {
      if (row.stages.empty()) continue;
      Work::Stage& stage = row.stages.front();
      stage.transfers -= step / turn[pool(stage)];
      if (stage.transfers <= 1e-6) row.stages.erase(row.stages.begin());
    }
  }
}

std::optional<TimeLeftEstimate::Left> TimeLeftEstimate::TimeLeft() const {
  if (rows_.empty()) return std::nullopt;
  std::set<std::string> devices;
  for (const auto& [number, row] : rows_) devices.insert(row.device);
  // The run ends with its last disk; the estimate is a guess where that disk's is.
  Left longest;
  for (const std::string& device : devices) {
    // Until the disk has shown how it serves its two ways, the middle of the two: served apart, a
    // row writing beside rows reading has the writing time to itself, and they take no longer
    // than the slower way; in turn, each row's share is of all the disk's time, and they take as
    // long as both ways together.
    const bool shown = ShownHowItServes(device);
    double product = 1;
    bool guessed = false;
    std::optional<double> first;
    for (const bool apart : shown ? std::vector<bool>{ServesApart(device)}
                                  : std::vector<bool>{false, true}) {
      assumedApart_ = apart;
      std::vector<Work> rows;
      bool known = true;
      for (const auto& [number, row] : rows_) {
        if (row.device != device) continue;
        std::optional<Work> left = WorkLeft(row);
        if (!left) {
          known = false;
          break;
        }
        guessed |= left->guessed;
        rows.push_back(std::move(*left));
      }
      assumedApart_ = false;
      if (!known) return std::nullopt;
      const double ms = DeviceMsLeft(std::move(rows), apart);
      // The two ways told apart by more than a hair: a guess.
      if (first && std::abs(ms - *first) > 1e-3 * std::max(ms, *first)) guessed = true;
      first = first.value_or(ms);
      product *= ms;
    }
    const double seconds = (shown ? product : std::sqrt(product)) / 1000.0;
    if (seconds < longest.seconds) continue;
    longest.seconds = seconds;
    longest.guessed = guessed;
  }
  return longest;
}

}  // namespace run
