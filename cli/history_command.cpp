#include "cli/history_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/say.h"
#include "cli/exit_status.h"
#include "cli/row_text.h"
#include "cli/text_table.h"
#include "history/comparison.h"
#include "history/exports.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "history/queue_exports.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "system/local_time.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/number_text.h"
#include "wording/queue_texts.h"

namespace cli {
namespace {


void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The record an ID names: the whole ID, or a prefix that names one record only.
const history::HistoryRecord* Find(const std::vector<history::HistoryRecord>& records,
                                   const std::string& id, std::string* problem) {
  const history::HistoryRecord* found = nullptr;
  for (const history::HistoryRecord& record : records) {
    if (record.id == id) return &record;
    if (!id.empty() && record.id.starts_with(id)) {
      if (found != nullptr) {
        *problem = "'" + id + "' names more than one record: give more of it";
        return nullptr;
      }
      found = &record;
    }
  }
  if (found == nullptr) *problem = "no record '" + id + "' in the history";
  return found;
}

std::string Date(const history::HistoryRecord& record) {
  return wording::DateTimeText(platform::LocalCivilTime(record.run.startedUnixMs));
}

std::string ListText(const std::vector<history::HistoryRecord>& records, char separator) {
  std::vector<std::vector<std::string>> rows = {{"ID", wording::DateColumn(),
                                                 wording::DriveColumn(), wording::SettingsColumn(),
                                                 wording::RandomColumn()}};
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
    rows[0].push_back(wording::RateColumn(phase));
  }
  for (const history::HistoryRecord& record : records) {
    const run::WorkOrder& order = record.run.order;
    std::vector<std::string> row = {
        record.id.substr(0, 12), Date(record), history::DriveName(record),
        wording::SettingsText(order.blockSize, order.count), wording::YesNoText(order.random)};
    for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
      row.push_back(record.Phase(phase).ran ? wording::NumberText(record.Rate(phase), separator)
                                            : std::string("—"));
    }
    rows.push_back(std::move(row));
  }
  return TextTable(rows);
}

// The deep-queue tests kept, after the rows: one line per test and direction, its median loop's
// figures as the queue window shows them.
std::string QueueListText(const std::vector<history::QueueRecord>& records) {
  std::vector<std::vector<std::string>> rows = {
      {"ID", wording::DateColumn(), wording::DriveColumn(), "テスト", "",
       wording::QueueUnitName(wording::QueueUnit::MegabytesPerSecond),
       wording::QueueUnitName(wording::QueueUnit::Iops)}};
  for (const history::QueueRecord& record : records) {
    rows.push_back({record.id.substr(0, 12),
                    wording::DateTimeText(platform::LocalCivilTime(record.startedUnixMs)),
                    history::DriveName(record), engine::QueueTestName(record.result.test),
                    wording::QueueMixName(record.result.test.mix),
                    wording::QueueFigureText(record.result, wording::QueueUnit::MegabytesPerSecond),
                    wording::QueueFigureText(record.result, wording::QueueUnit::Iops)});
  }
  return TextTable(rows);
}

// The history window's comparison: the same rows, then what differs between the two records.
std::string ComparisonText(const history::HistoryRecord& before,
                           const history::HistoryRecord& after, char separator) {
  std::vector<std::vector<std::string>> rows = {
      {wording::ItemColumn(), wording::EarlierColumn(), wording::LaterColumn(),
       wording::ChangeColumn()},
      {"ID", before.id.substr(0, 12), after.id.substr(0, 12), ""},
      {wording::DateColumn(), Date(before), Date(after), ""},
  };
  for (history::ComparisonRow& row : history::ComparisonRows(before, after, separator)) {
    rows.push_back({std::move(row.item), std::move(row.before), std::move(row.after),
                    std::move(row.change)});
  }
  std::string text = TextTable(rows);
  for (const std::string& note : history::ComparisonNotes(before, after)) text += note + "\n";
  return text;
}

}  // namespace

void NewestFirst(std::vector<history::HistoryRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const history::HistoryRecord& a, const history::HistoryRecord& b) {
                     return a.run.startedUnixMs > b.run.startedUnixMs;
                   });
}

std::string ExportBytes(const std::vector<history::HistoryRecord>& records,
                        const std::vector<history::QueueRecord>& queueRecords, ExportFormat format,
                        bool includeIdentity) {
  std::vector<const history::HistoryRecord*> rows;
  for (const history::HistoryRecord& record : records) rows.push_back(&record);
  std::vector<const history::QueueRecord*> tests;
  for (const history::QueueRecord& record : queueRecords) tests.push_back(&record);
  const history::LineOptions options{includeIdentity, includeIdentity};
  history::ExportFormat kind = history::ExportFormat::JsonLines;
  switch (format) {
    case ExportFormat::Csv: kind = history::ExportFormat::Csv; break;
    case ExportFormat::Markdown: kind = history::ExportFormat::Markdown; break;
    case ExportFormat::JsonLines: break;
  }
  // Rows and deep-queue tests, each kind in its own table, as the history window exports them.
  return history::ExportRecords(kind, rows, tests, options);
}

int RunHistoryCommand(const HistoryCommand& command) {
  const std::string path = history::HistoryFilePath();
  if (path.empty()) {
    Say("no data folder ($XDG_DATA_HOME, $HOME): there is no history");
    return kRowFailed;
  }
  history::ReadOutcome read = history::ReadHistoryFile(path, false);
  // No file yet: an empty history.
  if (read.error != 0 && read.error != ENOENT) {
    Say(wording::DisplayPath(path) + ": " + std::strerror(read.error));
    return kRowFailed;
  }
  if (read.skippedLines > 0) {
    Say(std::to_string(read.skippedLines) + " line(s) of " + wording::DisplayPath(path) +
        " hold no record and were skipped");
  }
  std::vector<history::HistoryRecord>& records = read.records;
  NewestFirst(records);
  std::vector<history::QueueRecord>& queueRecords = read.queueRecords;
  std::stable_sort(queueRecords.begin(), queueRecords.end(),
                   [](const history::QueueRecord& a, const history::QueueRecord& b) {
                     return a.startedUnixMs > b.startedUnixMs;
                   });
  const char separator = LocaleDecimalSeparator();

  switch (command.action) {
    case HistoryCommand::Action::List:
      if (command.json) {
        for (const history::HistoryRecord& record : records) Print(RowJson(record));
        for (const history::QueueRecord& record : queueRecords) {
          Print(history::QueueRecordLine(record) + "\n");
        }
      } else {
        Print(ListText(records, separator));
        if (!queueRecords.empty()) Print("\n" + QueueListText(queueRecords));
      }
      return kAllReported;
    case HistoryCommand::Action::Show: {
      std::string problem;
      const history::HistoryRecord* record = Find(records, command.ids[0], &problem);
      if (record == nullptr) {
        Say(problem);
        return kRowFailed;
      }
      Print(command.json ? RowJson(*record) : RowText(*record, separator, true));
      return kAllReported;
    }
    case HistoryCommand::Action::Compare: {
      std::string problem;
      const history::HistoryRecord* a = Find(records, command.ids[0], &problem);
      const history::HistoryRecord* b =
          a != nullptr ? Find(records, command.ids[1], &problem) : nullptr;
      if (a == nullptr || b == nullptr) {
        Say(problem);
        return kRowFailed;
      }
      // Earlier first, as the window compares them.
      if (b->run.startedUnixMs < a->run.startedUnixMs) std::swap(a, b);
      Print(ComparisonText(*a, *b, separator));
      return kAllReported;
    }
    case HistoryCommand::Action::Export:
      Print(ExportBytes(records, queueRecords, command.format, command.includeIdentity));
      return kAllReported;
  }
  return kAllReported;
}

}  // namespace cli
