// A run trace's rows as the history would have kept them: for feeding the history's own choice of
// earlier records (LatestRuns) and its playback of them (EarlierRowsOf) from a recorded or
// simulated run. Header-only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "history/history_record.h"
#include "tests/support/run_trace.h"

namespace testing_support {

// Each row of `trace` as its record: its settings, its drive (known by `device`, as a drive is by
// its file system's UUID), started at `startedUnixMs` with the others, and each phase's
// transfers, time and speed series from its first look in the phase to its last, as the sampler
// would have seen them.
inline std::vector<history::HistoryRecord> HistoryRecordsOf(const RunTrace& trace,
                                                            std::int64_t startedUnixMs) {
  std::vector<history::HistoryRecord> records;
  for (const TraceRow& row : trace.rows) {
    history::HistoryRecord& record = records.emplace_back();
    record.id = history::NewRecordId();
    const std::int64_t perPhase =
        row.plan.planned / static_cast<std::int64_t>(engine::PhasesOf(row.plan.random).size());
    record.run.order = {row.number, 't', "t:\\bench00" + std::to_string(row.number) + ".tmp",
                        row.plan.blockSize, static_cast<std::int32_t>(perPhase), row.plan.random};
    drives::Drive drive;
    drive.letter = 't';
    drive.type = row.plan.kind;
    drive.disk = row.plan.device;
    record.run.drive = drive;
    record.identity.fsUuid = "trace-" + row.plan.device;
    record.run.startedUnixMs = startedUnixMs;
    record.run.endedUnixMs = startedUnixMs + row.endMs;
    record.run.details.blockSize = row.plan.blockSize;
    record.run.details.count = static_cast<std::int32_t>(perPhase);
    record.run.details.opened = true;
    record.run.speed.emplace();
    // By phase: its first look (ms, done) and its last.
    std::map<engine::WorkerPhase, std::pair<std::int64_t, std::int64_t>> first;
    std::map<engine::WorkerPhase, std::pair<std::int64_t, std::int64_t>> last;
    for (const TraceLook& look : trace.looks) {
      const auto found = look.rows.find(row.number);
      if (found == look.rows.end() || !engine::IsMeasured(found->second.first)) continue;
      const auto [phase, done] = found->second;
      const bool begins = first.try_emplace(phase, look.ms, done).second;
      if (begins) {
        run::PhaseSpeed& speed = record.run.speed->phases.emplace_back();
        speed.phase = phase;
        speed.startSeconds = static_cast<double>(look.ms) / 1000.0;
      } else {
        const auto& [fromMs, from] = last.at(phase);
        const double seconds = static_cast<double>(look.ms - fromMs) / 1000.0;
        run::PhaseSpeed& speed = record.run.speed->phases.back();
        speed.points.push_back(
            {static_cast<double>(look.ms - first.at(phase).first) / 1000.0,
             seconds > 0 ? static_cast<double>(done - from) * row.plan.blockSize / 1048576.0 /
                               seconds
                         : 0.0});
      }
      last[phase] = {look.ms, done};
    }
    for (const auto& [phase, begun] : first) {
      engine::PhaseDetails& details = record.run.details.Of(phase);
      details.ran = true;
      details.whole = static_cast<std::int32_t>(last.at(phase).second - begun.second);
      details.attempted = details.whole;
      details.ticks = static_cast<std::int32_t>(last.at(phase).first - begun.first);
    }
  }
  return records;
}

}  // namespace testing_support
