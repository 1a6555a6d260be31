#include "cli/history_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/say.h"
#include "cli/exit_status.h"
#include "cli/row_text.h"
#include "cli/text_table.h"
#include "history/comparison.h"
#include "history/exports.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "history/queue_comparison.h"
#include "history/queue_exports.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "system/local_time.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/number_text.h"
#include "wording/queue_record_texts.h"
#include "wording/queue_texts.h"

namespace cli {
namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A record of either kind: a row's, or a deep-queue test's.
struct Found {
  const history::HistoryRecord* row = nullptr;
  const history::QueueRecord* test = nullptr;
  explicit operator bool() const { return row != nullptr || test != nullptr; }
};

// The record an ID names among the rows and the tests: the whole ID, or a prefix that names one
// record only.
Found Find(const std::vector<history::HistoryRecord>& records,
           const std::vector<history::QueueRecord>& tests, const std::string& id,
           std::string* problem) {
  Found found;
  int prefixed = 0;
  const auto consider = [&](const std::string& recordId, Found as) {
    if (recordId == id) return true;
    if (!id.empty() && recordId.starts_with(id)) {
      ++prefixed;
      found = as;
    }
    return false;
  };
  for (const history::HistoryRecord& record : records) {
    if (consider(record.id, Found{&record, nullptr})) return Found{&record, nullptr};
  }
  for (const history::QueueRecord& record : tests) {
    if (consider(record.id, Found{nullptr, &record})) return Found{nullptr, &record};
  }
  if (prefixed > 1) {
    *problem = "'" + id + "' names more than one record: give more of it";
    return {};
  }
  if (!found) *problem = "no record '" + id + "' in the history";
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

// The deep-queue tests kept, after the rows: one line per test and direction, its loops' median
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

// A comparison as the history window shows it: the IDs and dates, the rows, then the notes.
std::string ComparisonTable(const std::string& beforeId, const std::string& afterId,
                            std::int64_t beforeUnixMs, std::int64_t afterUnixMs,
                            std::vector<history::ComparisonRow> compared,
                            const std::vector<std::string>& notes) {
  const auto date = [](std::int64_t unixMs) {
    return wording::DateTimeText(platform::LocalCivilTime(unixMs));
  };
  std::vector<std::vector<std::string>> rows = {
      {wording::ItemColumn(), wording::EarlierColumn(), wording::LaterColumn(),
       wording::ChangeColumn()},
      {"ID", beforeId.substr(0, 12), afterId.substr(0, 12), ""},
      {wording::DateColumn(), date(beforeUnixMs), date(afterUnixMs), ""},
  };
  for (history::ComparisonRow& row : compared) {
    rows.push_back({std::move(row.item), std::move(row.before), std::move(row.after),
                    std::move(row.change)});
  }
  std::string text = TextTable(rows);
  for (const std::string& note : notes) text += note + "\n";
  return text;
}

std::string ComparisonText(const history::HistoryRecord& before,
                           const history::HistoryRecord& after, char separator) {
  return ComparisonTable(before.id, after.id, before.run.startedUnixMs, after.run.startedUnixMs,
                         history::ComparisonRows(before, after, separator),
                         history::ComparisonNotes(before, after));
}

// Two runs of a deep-queue test: each direction's median and range, judged against the loops'
// spread, as the history window compares them.
std::string ComparisonText(const history::QueueRecord& before, const history::QueueRecord& after,
                           char separator) {
  return ComparisonTable(before.id, after.id, before.startedUnixMs, after.startedUnixMs,
                         history::QueueComparisonRows(before, after, separator),
                         history::QueueComparisonLines(before, after, separator));
}

// A deep-queue test as the queue window's cell tells it (figures, spread, latency percentiles,
// depth, engine, seed and the fio line that repeats it), then the drive, the date and the
// record's ID.
std::string QueueRecordText(const history::QueueRecord& record) {
  engine::QueueSettings settings;
  settings.folder = record.drive.root;
  settings.fileBytes = record.fileBytes;
  settings.loops = record.loopsAsked;
  settings.loopNanoseconds = record.loopNanoseconds;
  settings.seed = record.result.seed;
  const std::string file =
      (std::filesystem::path(settings.folder) / engine::kQueueFileName).string();
  std::string text = wording::QueueCellToolTip(record.result, settings, file) + "\n\n";
  text += wording::DriveColumn() + ": " + history::DriveName(record);
  const std::string mountPoint = wording::DisplayPath(record.drive.mountPoint);
  if (!mountPoint.empty() && mountPoint != history::DriveName(record)) {
    text += " (" + mountPoint + ")";
  }
  if (const std::string fsType = wording::DisplayPath(record.drive.fsType); !fsType.empty()) {
    text += " " + fsType;
  }
  text += "\n" + wording::DateColumn() + ": " +
          wording::DateTimeText(platform::LocalCivilTime(record.startedUnixMs)) + "\n";
  text += "ID: " + record.id + "\n";
  return text;
}

// `history compare`: two records of one kind, the earlier first; or one with its previous run.
int Compare(const std::vector<std::string>& ids, const std::vector<history::HistoryRecord>& records,
            const std::vector<history::QueueRecord>& tests, char separator) {
  std::vector<Found> found;
  for (const std::string& id : ids) {
    std::string problem;
    found.push_back(Find(records, tests, id, &problem));
    if (!found.back()) {
      Say(problem);
      return kRowFailed;
    }
  }
  if (found.size() == 2 && (found[0].test == nullptr) != (found[1].test == nullptr)) {
    Say(wording::DifferentKindsText());
    return kUsage;
  }
  if (found[0].test != nullptr) {
    const history::QueueRecord* a = found[0].test;
    const history::QueueRecord* b = found.size() == 2 ? found[1].test : nullptr;
    if (b == nullptr) {
      std::vector<const history::QueueRecord*> candidates;
      for (const history::QueueRecord& test : tests) candidates.push_back(&test);
      b = a;
      a = history::FindPreviousQueueRun(*b, candidates);
      if (a == nullptr) {
        Say(wording::NoPreviousRunText());
        return kRowFailed;
      }
    }
    // Earlier first, as the window compares them.
    if (b->startedUnixMs < a->startedUnixMs) std::swap(a, b);
    Print(ComparisonText(*a, *b, separator));
    return kAllReported;
  }
  const history::HistoryRecord* a = found[0].row;
  const history::HistoryRecord* b = found.size() == 2 ? found[1].row : nullptr;
  if (b == nullptr) {
    b = a;
    a = history::FindPrevious(*b, records);
    if (a == nullptr) {
      Say(wording::NoPreviousRunText());
      return kRowFailed;
    }
  }
  if (b->run.startedUnixMs < a->run.startedUnixMs) std::swap(a, b);
  Print(ComparisonText(*a, *b, separator));
  return kAllReported;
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
      const Found found = Find(records, queueRecords, command.ids[0], &problem);
      if (!found) {
        Say(problem);
        return kRowFailed;
      }
      if (found.test != nullptr) {
        // A test shown alone, for a script: with the figures that stand for it and its fio line.
        history::LineOptions summary;
        summary.withSummary = true;
        Print(command.json ? history::QueueRecordLine(*found.test, summary) + "\n"
                           : QueueRecordText(*found.test));
      } else {
        Print(command.json ? RowJson(*found.row) : RowText(*found.row, separator, true));
      }
      return kAllReported;
    }
    case HistoryCommand::Action::Compare:
      return Compare(command.ids, records, queueRecords, separator);
    case HistoryCommand::Action::Export:
      Print(ExportBytes(records, queueRecords, command.format, command.includeIdentity));
      return kAllReported;
  }
  return kAllReported;
}

}  // namespace cli
