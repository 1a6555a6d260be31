/*
 * Builds the chart's rows from two sources: a live sampler's rows and saved run records. Each row
 * copies its number, label and speed series. The notes come from the same speed-note wording in
 * both cases. Only a record row's phase averages and its dashed `compared` flag come from the
 * record.
 */
#include "ui/chart_rows.h"

#include <utility>

#include "engine/bench_result.h"
#include "wording/chart_text.h"
#include "wording/drive_description.h"
#include "wording/speed_text.h"

namespace ui {

std::string RecordLabel(const run::RunRecord& record, const std::string& when) {
  // Without a drive description, the label falls back to the drive letter and a colon, for example
  // 'D' becomes "D:".
  const std::string drive = record.drive ? wording::DriveItemText(*record.drive)
                                         : std::string(1, record.order.drive) + ":";
  return wording::ChartRowLabel(record.order.number, drive, record.order.blockSize,
                                record.order.count, record.order.random, when);
}

ChartRow LiveChartRow(const run::SampledRow& sampled, std::string label,
                      std::map<engine::WorkerPhase, double> listed) {
  ChartRow row;
  row.number = sampled.number;
  row.label = std::move(label);
  row.speed = sampled.speed;
  row.startSeconds = sampled.startSeconds;
  row.listed = std::move(listed);
  row.notes = wording::SpeedNotes(row.speed);
  return row;
}

ChartRow RecordChartRow(const run::RunRecord& record, const run::RowSpeed& speed,
                        const std::string& when, bool compared) {
  ChartRow row;
  row.number = record.order.number;
  row.label = RecordLabel(record, when);
  row.speed = speed;
  row.compared = compared;
  for (const run::PhaseSpeed& phase : speed.phases) {
    // Only phases the record says ran get an average line. The pointer to member from RateField
    // picks that phase's figure out of the record's result.
    if (record.details.Of(phase.phase).ran) {
      row.listed[phase.phase] = record.result.*engine::RateField(phase.phase);
    }
  }
  row.notes = wording::SpeedNotes(speed);
  return row;
}

}  // namespace ui
