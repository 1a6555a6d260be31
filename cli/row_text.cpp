/*
 * Turns a history record into what the terminal prints. RowText joins the window's report lines, a
 * block of drive, settings, date and optional host, and a table of the phases that ran; RowJson
 * gives the history's own JSON line. The locale's decimal separator and a host's table cell are
 * worked out here for the callers.
 */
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

std::string RowText(const history::HistoryRecord& record, char decimalSeparator, bool withId,
                    wording::Language language) {
  const run::RunRecord& run = record.run;
  const auto say = [language](std::string_view japanese, std::string_view english) {
    return wording::Pick(language, japanese, english);
  };
  std::string out;
  for (const std::string& line :
       wording::ReportLines(run.order.number, run.result, decimalSeparator, language)) {
    // Each report line gets its own LF, so the block ends with one before the blank line that
    // opens the drive block.
    out += line;
    out += '\n';
  }
  const std::string mountPoint = run.drive ? wording::DisplayPath(run.drive->mountPoint) : "";
  const std::string fsType = run.drive ? wording::DisplayPath(run.drive->fsType) : "";
  std::string drive = history::DriveName(record);
  // The mount point is added only when it differs from the drive's name, so a drive named by its
  // mount point shows it once.
  if (!mountPoint.empty() && mountPoint != drive) drive += " (" + mountPoint + ")";
  if (!fsType.empty()) drive += " " + fsType;
  out += "\n" + wording::DriveColumn(language) + ": " + drive + "\n" +
         wording::SettingsRow(language) + ": " +
         wording::SettingsWithRandomText(run.order.blockSize, run.order.count, run.order.random,
                                         language) +
         "\n" + wording::DateColumn(language) + ": " +
         wording::DateTimeText(sys::LocalCivilTime(run.startedUnixMs)) + "\n";
  if (!record.provenance.host.empty()) {
    out += wording::HostRow(language) + ": " + wording::DisplayPath(record.provenance.host) + "\n";
  }
  TextTable phases{{{""},
                    {say("秒", "s"), Align::Right},
                    {say("MiB/秒", "MiB/s"), Align::Right},
                    {say("転送", "transfers"), Align::Right}},
                   {}};
  // Only the phases that the record's mode runs, random or not, get a row.
  for (const engine::WorkerPhase phase : engine::PhasesOf(run.order.random)) {
    const engine::PhaseDetails& details = record.Phase(phase);
    // The last cell is whole transfers over attempted ones, e.g. 30/32.
    phases.rows.push_back({{wording::PhaseName(phase, language),
                            wording::NumberText(record.Seconds(phase), decimalSeparator),
                            wording::NumberText(record.Rate(phase), decimalSeparator),
                            std::to_string(details.whole) + "/" + std::to_string(details.attempted)}});
  }
  out += phases.Render();
  if (withId) out += "ID: " + record.id + "\n";
  return out;
}

std::string RowJson(const history::HistoryRecord& record) {
  return history::RecordLine(record) + "\n";
}

char LocaleDecimalSeparator() {
  try {
    // An empty name asks for the locale the environment names; building this object leaves the
    // global locale as it is, and an unknown name throws, which gives '.'.
    const std::locale user("");
    return std::use_facet<std::numpunct<char>>(user).decimal_point();
  } catch (const std::exception&) {
    return '.';
  }
}

std::string HostText(const std::string& host) {
  return host.empty() ? std::string("-") : wording::DisplayPath(host);
}

}  // namespace cli
