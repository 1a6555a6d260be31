#include "history/earlier_rows.h"

#include <cmath>
#include <set>

#include "engine/phase_plan.h"

namespace history {
namespace {

// When each phase of an earlier row began and how it went, from its speed series, for playing it
// back as it ran: the rows that shared its disk moved faster as it slowed.
void TakeProgress(const std::vector<run::PhaseSpeed>& speeds,
                  run::TimeLeftEstimate::EarlierRow& row) {
  for (const run::PhaseSpeed& speed : speeds) {
    if (!engine::IsMeasured(speed.phase) || !(speed.Megabytes() > 0)) continue;
    run::TimeLeftEstimate::EarlierRow::Phase& phase = row.phases[engine::IndexOf(speed.phase)];
    // Seconds as a record may say them: none beyond a few years, as milliseconds must hold them.
    constexpr double kLongestSeconds = 1e8;
    const auto sane = [](double seconds) { return seconds >= 0 && seconds < kLongestSeconds; };
    if (phase.transfers <= 0 || !sane(speed.startSeconds)) continue;
    phase.beginMs = std::llround(speed.startSeconds * 1000.0);
    // The points' megabytes, scaled to the transfers the phase made.
    const double perMegabyte = static_cast<double>(phase.transfers) / speed.Megabytes();
    double megabytes = 0;
    double from = 0;
    for (const run::SpeedPoint& point : speed.points) {
      if (!sane(point.seconds) || point.seconds <= from) break;
      megabytes += point.mbPerSecond * (point.seconds - from);
      from = point.seconds;
      phase.progress.emplace_back(std::llround(point.seconds * 1000.0),
                                  std::llround(megabytes * perMegabyte));
    }
  }
}

}  // namespace

std::vector<run::TimeLeftEstimate::EarlierRow> EarlierRowsOf(
    const std::vector<std::string>& disks, const std::vector<std::vector<HistoryRecord>>& found) {
  // Each earlier row once: played back twice, it would seem to have shared its disk with itself.
  std::set<std::string> taken;
  std::vector<run::TimeLeftEstimate::EarlierRow> rows;
  for (std::size_t i = 0; i < found.size() && i < disks.size(); ++i) {
    for (const HistoryRecord& record : found[i]) {
      if (!taken.insert(record.id).second) continue;
      run::TimeLeftEstimate::EarlierRow& row = rows.emplace_back();
      row.device = disks[i];
      row.random = record.run.order.random;
      row.blockSize = record.run.order.blockSize;
      row.startMs = record.run.startedUnixMs;
      for (const engine::WorkerPhase phase : engine::PhasesOf(row.random)) {
        const engine::PhaseDetails& details = record.Phase(phase);
        if (!details.Measured()) continue;
        row.phases[engine::IndexOf(phase)] = {details.whole, details.ticks, std::nullopt, {}};
      }
      if (record.run.speed) TakeProgress(record.run.speed->phases, row);
    }
  }
  return rows;
}

}  // namespace history
