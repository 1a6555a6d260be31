// The speed chart's rows, made from what the run and its records know.
#pragma once

#include <map>
#include <string>

#include "engine/phase_plan.h"
#include "run/run_record.h"
#include "run/speed_sampler.h"
#include "run/speed_series.h"
#include "ui/speed_chart.h"

namespace ui {

// A row's legend label from its record: its number, its drive as the picker shows it, its block
// size and count, random or not, and `when` where given.
std::string RecordLabel(const run::RunRecord& record, const std::string& when = {});

// A row of the run going on, as the sampler last saw it: `label` for its legend, `listed` the
// list's figures of the phases it has reported (none while it runs).
ChartRow LiveChartRow(const run::SampledRow& sampled, std::string label,
                      std::map<engine::WorkerPhase, double> listed = {});

// A record's row: its label, the list's figure of each phase it ran as that phase's average line,
// and the notes on its speed and temperature. `compared`: the earlier of two records shown
// together, drawn dashed; `when` then tells them apart in the legend.
ChartRow RecordChartRow(const run::RunRecord& record, const run::RowSpeed& speed,
                        const std::string& when = {}, bool compared = false);

}  // namespace ui
