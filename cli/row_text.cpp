#include "cli/row_text.h"

#include <locale>

#include "cli/text_table.h"
#include "history/record_line.h"
#include "system/local_time.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/number_text.h"
#include "wording/phase_names.h"
#include "wording/report_lines.h"

namespace cli {

std::string RowText(const history::HistoryRecord& record, char decimalSeparator, bool withId) {
  const run::RunRecord& run = record.run;
  std::string out;
  for (const std::string& line :
       wording::ReportLines(run.order.number, run.result, decimalSeparator)) {
    out += line;
    out += '\n';
  }
  const std::string mountPoint = run.drive ? wording::DisplayPath(run.drive->mountPoint) : "";
  const std::string fsType = run.drive ? wording::DisplayPath(run.drive->fsType) : "";
  out += "\n" + wording::DriveColumn() + ": " + history::DriveName(record);
  if (!mountPoint.empty() && mountPoint != history::DriveName(record))
    out += " (" + mountPoint + ")";
  if (!fsType.empty()) out += " " + fsType;
  out += "\n" + wording::SettingsRow() + ": " +
         wording::SettingsWithRandomText(run.order.blockSize, run.order.count, run.order.random) +
         "\n" + wording::DateColumn() + ": " +
         wording::DateTimeText(platform::LocalCivilTime(run.startedUnixMs)) + "\n";
  std::vector<std::vector<std::string>> rows = {{"", "秒", "MB/秒", "転送"}};
  for (const engine::WorkerPhase phase : engine::PhasesOf(run.order.random)) {
    const engine::PhaseDetails& details = record.Phase(phase);
    rows.push_back({wording::PhaseName(phase),
                    wording::NumberText(record.Seconds(phase), decimalSeparator),
                    wording::NumberText(record.Rate(phase), decimalSeparator),
                    std::to_string(details.whole) + "/" + std::to_string(details.attempted)});
  }
  out += TextTable(rows);
  if (withId) out += "ID: " + record.id + "\n";
  return out;
}

std::string RowJson(const history::HistoryRecord& record) {
  return history::RecordLine(record) + "\n";
}

char LocaleDecimalSeparator() {
  try {
    const std::locale user("");
    return std::use_facet<std::numpunct<char>>(user).decimal_point();
  } catch (const std::exception&) {
    return '.';
  }
}

}  // namespace cli
