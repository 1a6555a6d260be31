// A run as the window watched it: each row's plan and end, and every row's phase and transfers at
// each look. Made by the time-left bench from real workers, or by tests; kept as a small text
// file; and replayed through the status strip's estimate as the window feeds it. Header-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/worker_progress.h"
#include "run/time_left.h"

namespace testing_support {

struct TraceRow {
  int number = 0;
  run::RowPlan plan;
  std::int64_t endMs = 0;  // when its last message arrived
};

struct TraceLook {
  std::int64_t ms = 0;
  std::map<int, std::pair<engine::WorkerPhase, std::int64_t>> rows;  // running rows only
};

struct RunTrace {
  std::string scenario;
  std::vector<TraceRow> rows;
  std::vector<TraceLook> looks;

  std::int64_t EndMs() const {
    std::int64_t end = 0;
    for (const TraceRow& row : rows) end = std::max(end, row.endMs);
    return end;
  }

  // The drive kinds' words in a trace.
  static constexpr std::pair<drives::DriveType, const char*> kKinds[] = {
      {drives::DriveType::Fixed, "fixed"},     {drives::DriveType::Removable, "removable"},
      {drives::DriveType::Network, "network"}, {drives::DriveType::CdRom, "cdrom"},
      {drives::DriveType::Ram, "ram"}};

  // One line per row ("row" number planned random block-size device end-ms kind), then one per
  // look ("look" ms, then number phase done for each running row). A row without a kind (traces
  // recorded before rows had one) is on a fixed drive.
  bool Save(const std::filesystem::path& file) const {
    std::ofstream out(file);
    out << "scenario " << scenario << '\n';
    for (const TraceRow& row : rows) {
      const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&row](const auto& k) { return k.first == row.plan.kind; });
      out << "row " << row.number << ' ' << row.plan.planned << ' ' << row.plan.random << ' '
          << row.plan.blockSize << ' ' << row.plan.device << ' ' << row.endMs << ' '
          << (kind != std::end(kKinds) ? kind->second : "fixed") << '\n';
    }
    for (const TraceLook& look : looks) {
      out << "look " << look.ms;
      for (const auto& [number, state] : look.rows) {
        out << ' ' << number << ' ' << static_cast<int>(state.first) << ' ' << state.second;
      }
      out << '\n';
    }
    return static_cast<bool>(out);
  }

  static std::optional<RunTrace> Load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    RunTrace trace;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "scenario") {
        std::getline(words >> std::ws, trace.scenario);
      } else if (kind == "row") {
        TraceRow row;
        if (!(words >> row.number >> row.plan.planned >> row.plan.random >> row.plan.blockSize >>
              row.plan.device >> row.endMs)) {
          return std::nullopt;
        }
        std::string kind;
        if (words >> kind) {
          const auto known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                          [&kind](const auto& k) { return kind == k.second; });
          if (known == std::end(kKinds)) return std::nullopt;
          row.plan.kind = known->first;
        }
        trace.rows.push_back(row);
      } else if (kind == "look") {
        TraceLook look;
        words >> look.ms;
        int number = 0;
        int phase = 0;
        std::int64_t done = 0;
        while (words >> number >> phase >> done) {
          look.rows[number] = {static_cast<engine::WorkerPhase>(phase), done};
        }
        trace.looks.push_back(look);
      }
    }
    if (trace.rows.empty()) return std::nullopt;
    return trace;
  }
};

struct TimeLeftSample {
  std::int64_t ms = 0;
  double truth = 0;  // seconds until the last row ended
  std::optional<double> estimate;
  bool guessed = false;  // the estimate still priced a phase not yet measured
  bool everyRowPastFirstPhase = false;
};

// Feeds the looks to the estimate as the window does (a row leaves it when its last message
// arrives) and notes at each look what it said.
// `prepare` runs on the estimate before the first look (to give it priors, say).
inline std::vector<TimeLeftSample> ReplayTimeLeft(
    const RunTrace& trace, const std::function<void(run::TimeLeftEstimate&)>& prepare = {}) {
  run::TimeLeftEstimate estimate;
  if (prepare) prepare(estimate);
  std::map<int, bool> pastFirstPhase;
  std::map<int, bool> ended;
  for (const TraceRow& row : trace.rows) estimate.AddRow(row.number, row.plan);
  const std::int64_t endMs = trace.EndMs();
  std::vector<TimeLeftSample> samples;
  for (const TraceLook& look : trace.looks) {
    for (const TraceRow& row : trace.rows) {
      if (ended[row.number]) continue;
      if (const auto found = look.rows.find(row.number); found != look.rows.end()) {
        const auto [phase, done] = found->second;
        estimate.Observe(row.number, look.ms, phase, done);
        if (phase != engine::WorkerPhase::Starting && phase != engine::WorkerPhase::Write) {
          pastFirstPhase[row.number] = true;
        }
      }
      if (look.ms >= row.endMs) {
        estimate.RemoveRow(row.number);
        ended[row.number] = pastFirstPhase[row.number] = true;
      }
    }
    TimeLeftSample sample;
    sample.ms = look.ms;
    sample.truth = static_cast<double>(endMs - look.ms) / 1000.0;
    const std::optional<run::TimeLeftEstimate::Left> left = estimate.TimeLeft();
    if (left) sample.estimate = left->seconds;
    sample.guessed = left && left->guessed;
    sample.everyRowPastFirstPhase =
        std::all_of(trace.rows.begin(), trace.rows.end(),
                    [&](const TraceRow& row) { return pastFirstPhase[row.number]; });
    samples.push_back(sample);
  }
  return samples;
}

// The trace's rows as the history keeps them, for TimeLeftEstimate::LearnFromEarlierRows: each
// phase from its first look in it to its last, and how far it had got at each look between, as
// its speed series would say (all the trace's rows started together).
inline std::vector<run::TimeLeftEstimate::EarlierRow> EarlierRowsOf(const RunTrace& trace) {
  std::vector<run::TimeLeftEstimate::EarlierRow> rows;
  for (const TraceRow& row : trace.rows) {
    run::TimeLeftEstimate::EarlierRow earlier;
    earlier.device = row.plan.device;
    earlier.random = row.plan.random;
    earlier.blockSize = row.plan.blockSize;
    // By phase: its first look (ms, done).
    std::map<engine::WorkerPhase, std::pair<std::int64_t, std::int64_t>> first;
    for (const TraceLook& look : trace.looks) {
      const auto found = look.rows.find(row.number);
      if (found == look.rows.end() || !engine::IsMeasured(found->second.first)) continue;
      const auto [phase, done] = found->second;
      const auto [from, inserted] = first.try_emplace(phase, look.ms, done);
      run::TimeLeftEstimate::EarlierRow::Phase& kept = earlier.phases[engine::IndexOf(phase)];
      if (inserted) {
        kept.beginMs = look.ms;
        continue;
      }
      kept.transfers = done - from->second.second;
      kept.ms = look.ms - from->second.first;
      kept.progress.emplace_back(kept.ms, kept.transfers);
    }
    rows.push_back(std::move(earlier));
  }
  return rows;
}

}  // namespace testing_support
