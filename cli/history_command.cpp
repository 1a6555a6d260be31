#include "cli/history_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/errno_text.h"
#include "cli/exit_status.h"
#include "cli/history_import.h"
#include "cli/history_tables.h"
#include "cli/row_text.h"
#include "cli/sustained_command.h"
#include "engine/queue_runner.h"
#include "history/comparison.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "history/newest_first.h"
#include "history/queue_comparison.h"
#include "history/queue_exports.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "history/sustained_comparison.h"
#include "history/sustained_record_line.h"
#include "system/local_time.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/queue_record_texts.h"
#include "wording/queue_texts.h"
#include "wording/sustained_texts.h"

namespace cli {
namespace {

using history::AnyRecord;
using history::HistoryRecord;
using history::QueueRecord;

const std::string& IdOf(const AnyRecord& record) { return record.Id(); }

const std::string& HostOf(const AnyRecord& record) { return record.Host(); }

// What reading the history found besides its records: said once, as a note.
void NoteSkipped(const history::ReadOutcome& read, const std::string& path,
                 const Console& console) {
  if (read.skippedLines == 0) return;
  const std::string file = wording::DisplayPath(path);
  const std::string count = std::to_string(read.skippedLines);
  console.Note(console.Pick(file + " の " + count + " 行は記録ではないため読み飛ばしました",
                            count + " line(s) of " + file + " hold no record and were skipped"));
}

// Whether the history could be read; says why not. A missing file is an empty history.
bool Readable(const history::ReadOutcome& read, const std::string& path, const Console& console) {
  if (read.error == 0 || read.error == ENOENT) return true;
  console.Say(wording::DisplayPath(path) + ": " + ErrnoText(read.error, console.Language()));
  return false;
}

// The records an ID names: the whole ID, or a prefix of one record's only.
struct Named {
  std::optional<AnyRecord> exact;
  std::optional<AnyRecord> prefixed;  // the first record the prefix names
  int prefixes = 0;                   // how many it names
  std::optional<AnyRecord> One() const {
    return exact ? exact : prefixes == 1 ? prefixed : std::nullopt;
  }
};

// Finds the records of `ids` in one reading of the history.
std::vector<Named> FindNamed(const std::string& path, const std::vector<std::string>& ids,
                             history::ReadOutcome& read) {
  std::vector<Named> named(ids.size());
  history::ReadOptions options;
  options.each = [&](history::PlacedRecord&& placed) {
    const std::string& id = IdOf(placed.record);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (id == ids[i]) {
        named[i].exact = placed.record;
      } else if (!ids[i].empty() && id.starts_with(ids[i])) {
        if (named[i].prefixes++ == 0) named[i].prefixed = placed.record;
      }
    }
  };
  read = history::ReadHistoryFile(path, false, options);
  return named;
}

std::optional<AnyRecord> SayWhetherNamed(const Named& named, const std::string& id,
                                         const Console& console) {
  if (std::optional<AnyRecord> one = named.One()) return one;
  if (named.prefixes > 1) {
    console.Say(console.Pick("'" + id + "' は 2 件以上の記録を指します。もっと長く指定してください",
                             "'" + id + "' names more than one record: give more of it"));
  } else {
    console.Say(console.Pick("履歴に記録 '" + id + "' はありません",
                             "no record '" + id + "' in the history"));
  }
  return std::nullopt;
}

// A deep-queue test as the queue window's cell tells it (figures, spread, latency percentiles,
// depth, engine, seed and the fio line that repeats it), then the drive, the date and the
// record's ID.
std::string QueueRecordText(const QueueRecord& record, const Console& console) {
  const wording::Language language = console.Language();
  engine::QueueSettings settings;
  settings.folder = record.drive.root;
  settings.fileBytes = record.fileBytes;
  settings.loops = record.loopsAsked;
  settings.loopNanoseconds = record.loopNanoseconds;
  settings.seed = record.result.seed;
  const std::string file =
      (std::filesystem::path(settings.folder) / engine::kQueueFileName).string();
  std::string text = wording::QueueCellToolTip(record.result, settings, file, language) + "\n\n";
  text += wording::DriveColumn(language) + ": " + history::DriveName(record);
  const std::string mountPoint = wording::DisplayPath(record.drive.mountPoint);
  if (!mountPoint.empty() && mountPoint != history::DriveName(record)) {
    text += " (" + mountPoint + ")";
  }
  if (const std::string fsType = wording::DisplayPath(record.drive.fsType); !fsType.empty()) {
    text += " " + fsType;
  }
  text += "\n" + wording::DateColumn(language) + ": " +
          wording::DateTimeText(sys::LocalCivilTime(record.startedUnixMs)) + "\n";
  if (!record.provenance.host.empty()) {
    text += wording::HostRow(language) + ": " + wording::DisplayPath(record.provenance.host) + "\n";
  }
  text += "ID: " + record.id + "\n";
  return text;
}

int Show(const HistoryCommand& command, const std::string& path, Console& console) {
  history::ReadOutcome read;
  const std::vector<Named> named = FindNamed(path, command.ids, read);
  if (!Readable(read, path, console)) return kRowFailed;
  NoteSkipped(read, path, console);
  const std::optional<AnyRecord> found = SayWhetherNamed(named[0], command.ids[0], console);
  if (!found) return kRowFailed;
  if (found->sustained) {
    console.Print(command.json ? history::SustainedRecordLine(*found->sustained) + "\n"
                               : SustainedRecordText(*found->sustained, console));
  } else if (found->queue) {
    // A test shown alone, for a script: with the figures that stand for it and its fio line.
    history::LineOptions summary;
    summary.withSummary = true;
    console.Print(command.json ? history::QueueRecordLine(*found->queue, summary) + "\n"
                               : QueueRecordText(*found->queue, console));
  } else {
    console.Print(command.json
                      ? RowJson(*found->row)
                      : RowText(*found->row, console.DecimalSeparator(), true, console.Language()));
  }
  return kAllReported;
}

// The record a single ID is compared with, from a second reading of the history: its previous run
// (same drive, same settings or test), or with --host, the latest run of the same settings or test
// on that host.
std::optional<AnyRecord> CounterpartOf(const AnyRecord& record, const std::string& host,
                                       const std::string& path) {
  std::optional<AnyRecord> best;
  const auto later = [](const AnyRecord& a, const AnyRecord& b) {
    return a.StartedUnixMs() > b.StartedUnixMs();
  };
  history::ReadOptions options;
  options.each = [&](history::PlacedRecord&& placed) {
    const AnyRecord& candidate = placed.record;
    bool fits = false;
    if (record.row && candidate.row) {
      fits = host.empty()
                 ? history::IsEarlierRunOf(*candidate.row, *record.row)
                 : candidate.row->id != record.row->id && candidate.row->provenance.host == host &&
                       candidate.row->run.details.MeasuredAny() &&
                       history::SameSettings(*candidate.row, *record.row);
    } else if (record.sustained && candidate.sustained) {
      fits =
          host.empty()
              ? history::IsEarlierSustainedWriteOf(*candidate.sustained, *record.sustained)
              : candidate.sustained->id != record.sustained->id &&
                    candidate.sustained->provenance.host == host &&
                    history::DriveKey(*candidate.sustained) == history::DriveKey(*record.sustained);
    } else if (record.queue && candidate.queue) {
      const QueueRecord* one = &*candidate.queue;
      fits = host.empty() ? history::FindPreviousQueueRun(*record.queue, {&one, 1}) == one
                          : candidate.queue->id != record.queue->id &&
                                candidate.queue->provenance.host == host &&
                                history::SameQueueTest(*candidate.queue, *record.queue);
    }
    if (fits && (!best || later(candidate, *best))) best = candidate;
  };
  history::ReadHistoryFile(path, false, options);
  return best;
}

int Compare(const HistoryCommand& command, const std::string& path, Console& console) {
  history::ReadOutcome read;
  const std::vector<Named> named = FindNamed(path, command.ids, read);
  if (!Readable(read, path, console)) return kRowFailed;
  NoteSkipped(read, path, console);
  std::vector<AnyRecord> found;
  for (std::size_t i = 0; i < named.size(); ++i) {
    std::optional<AnyRecord> one = SayWhetherNamed(named[i], command.ids[i], console);
    if (!one) return kRowFailed;
    found.push_back(std::move(*one));
  }
  if (found.size() == 2 && found[0].sustained.has_value() != found[1].sustained.has_value()) {
    console.Say(wording::SustainedOtherKindText(console.Language()));
    return kUsage;
  }
  if (found.size() == 2 && found[0].sustained) {
    if (const std::optional<std::string> refusal = history::SustainedComparisonRefusal(
            *found[0].sustained, *found[1].sustained, console.Language())) {
      console.Say(*refusal);
      return kUsage;
    }
  }
  if (found.size() == 2 && found[0].row.has_value() != found[1].row.has_value()) {
    console.Say(wording::DifferentKindsText(console.Language()));
    return kUsage;
  }
  if (found.size() == 1) {
    std::optional<AnyRecord> other = CounterpartOf(found[0], command.host, path);
    if (!other) {
      console.Say(command.host.empty()
                      ? wording::NoPreviousRunText(console.Language())
                      : console.Pick("ホスト " + wording::DisplayPath(command.host) +
                                         " には同じ設定 (テスト) の記録がありません",
                                     "host " + wording::DisplayPath(command.host) +
                                         " has no record of the same settings (or test)"));
      return kRowFailed;
    }
    found.insert(found.begin(), std::move(*other));
  }
  AnyRecord* a = &found[0];
  AnyRecord* b = &found[1];
  // Earlier first, as the window compares them.
  if (a->row) {
    if (b->row->run.startedUnixMs < a->row->run.startedUnixMs) std::swap(a, b);
    console.Print(RowComparisonText(*a->row, *b->row, console));
  } else if (a->sustained) {
    if (b->sustained->startedUnixMs < a->sustained->startedUnixMs) std::swap(a, b);
    console.Print(SustainedComparisonText(*a->sustained, *b->sustained, console));
  } else {
    if (b->queue->startedUnixMs < a->queue->startedUnixMs) std::swap(a, b);
    console.Print(TestComparisonText(*a->queue, *b->queue, console));
  }
  return kAllReported;
}

int List(const HistoryCommand& command, const std::string& path, Console& console) {
  const std::size_t width = console.TableWidth();
  StreamedTable<HistoryRecord> rowTable(RowListForms(console), width);
  StreamedTable<QueueRecord> testTable(TestListForms(console), width);
  // A host column where the records come from several: known once every one has been seen.
  std::set<std::string> hosts;
  std::size_t counted = 0;
  // The sustained writes, a table of their own after the others: held as they are read (a long
  // write's record is a few hundred kilobytes at most, and there are few).
  std::vector<history::SustainedRecord> sustained;
  history::NewestFirstOptions options;
  options.keep = [&](const AnyRecord& record) {
    if (!command.host.empty() && HostOf(record) != command.host) return false;
    if (hosts.size() < 2) hosts.insert(HostOf(record));
    if (record.sustained) {
      sustained.push_back(*record.sustained);
      return false;
    }
    ++counted;
    return true;
  };
  if (!command.all) options.newest = static_cast<std::size_t>(command.newest);

  bool rowsBegun = false;
  bool testsBegun = false;
  // The tables' parts: each table's header before its first line, the legend between them.
  const auto beginRows = [&] {
    if (!rowsBegun) console.Print(rowTable.Head(hosts.size() > 1));
    rowsBegun = true;
  };
  const auto beginTests = [&] {
    if (testsBegun) return;
    if (rowsBegun) console.Print(rowTable.Legend() + "\n");
    console.Print(testTable.Head(hosts.size() > 1));
    testsBegun = true;
  };
  history::ReadOutcome read;
  if (command.json) {
    // Returns whether to go on: not once the output's reader has gone.
    read = history::ReadNewestFirst(path, options, [&](AnyRecord&& record) {
      return console.Print(record.row ? RowJson(*record.row)
                                      : history::QueueRecordLine(*record.queue) + "\n");
    });
  } else if (command.all) {
    // Every record counted is shown: its cells made and measured as the history is first read,
    // its line printed as they come back newest first.
    read = history::RenderNewestFirst(
        path, options,
        [&](const AnyRecord& record) {
          return record.row ? rowTable.Render(*record.row) : testTable.Render(*record.queue);
        },
        [&](std::string_view rendered, bool test) {
          if (test) {
            beginTests();
            return console.Print(testTable.LineOfRendered(rendered));
          }
          beginRows();
          return console.Print(rowTable.LineOfRendered(rendered));
        });
  } else {
    // The newest only: held, then measured.
    std::vector<HistoryRecord> rows;
    std::vector<QueueRecord> tests;
    read = history::ReadNewestFirst(path, options, [&](AnyRecord&& record) {
      if (record.row) rows.push_back(std::move(*record.row));
      if (record.queue) tests.push_back(std::move(*record.queue));
      return true;
    });
    for (const HistoryRecord& record : rows) rowTable.Measure(record);
    for (const QueueRecord& record : tests) testTable.Measure(record);
    if (!rows.empty()) beginRows();
    for (const HistoryRecord& record : rows) console.Print(rowTable.Line(record));
    if (!tests.empty()) beginTests();
    for (const QueueRecord& record : tests) console.Print(testTable.Line(record));
  }
  if (!Readable(read, path, console)) return kRowFailed;
  NoteSkipped(read, path, console);
  std::stable_sort(sustained.begin(), sustained.end(),
                   [](const auto& a, const auto& b) { return a.startedUnixMs > b.startedUnixMs; });
  if (!command.all && sustained.size() > static_cast<std::size_t>(command.newest)) {
    sustained.resize(static_cast<std::size_t>(command.newest));
  }
  if (command.json) {
    for (const history::SustainedRecord& record : sustained) {
      if (!console.Print(history::SustainedRecordLine(record) + "\n")) break;
    }
  } else {
    // An empty history: the rows' header all the same.
    if (!rowsBegun && !testsBegun && sustained.empty()) beginRows();
    if (rowsBegun || testsBegun) console.Print(testsBegun ? testTable.Legend() : rowTable.Legend());
    if (!sustained.empty()) {
      if (rowsBegun || testsBegun) console.Print("\n");
      console.Print(SustainedListText(std::move(sustained), hosts.size() > 1, console));
    }
  }
  if (!command.all && counted > static_cast<std::size_t>(command.newest)) {
    const std::string shown = std::to_string(command.newest);
    const std::string total = std::to_string(counted);
    console.Note(console.Pick(
        "新しい " + shown + " 件を示しました (全 " + total + " 件。--all ですべて)",
        "the newest " + shown + " of " + total + " records are shown (--all shows every one)"));
  }
  return kAllReported;
}

int Export(const HistoryCommand& command, const std::string& path, Console& console) {
  history::ExportFormat format = history::ExportFormat::JsonLines;
  switch (command.format) {
    case ExportFormat::Csv:
      format = history::ExportFormat::Csv;
      break;
    case ExportFormat::Markdown:
      format = history::ExportFormat::Markdown;
      break;
    case ExportFormat::JsonLines:
      break;
  }
  // A CSV file is one table: the rows', unless the tests' are asked for.
  RecordKinds kinds = command.kinds;
  if (format == history::ExportFormat::Csv && kinds == RecordKinds::All) kinds = RecordKinds::Rows;
  const history::LineOptions lineOptions{command.includeIdentity, command.includeIdentity};
  // A Markdown table is for people: its words in their language.
  const wording::Language language = console.Language();
  std::size_t testsLeftOut = 0;
  // The sustained writes' lines follow the others' in JSON Lines; the tables leave them out.
  std::vector<history::SustainedRecord> sustained;
  std::size_t sustainedLeftOut = 0;
  history::NewestFirstOptions options;
  options.keep = [&](const AnyRecord& record) {
    if (record.sustained) {
      if (format == history::ExportFormat::JsonLines && kinds == RecordKinds::All) {
        sustained.push_back(*record.sustained);
      } else {
        ++sustainedLeftOut;
      }
      return false;
    }
    const bool wanted =
        kinds == RecordKinds::All || (kinds == RecordKinds::Rows) == record.row.has_value();
    if (!wanted && record.queue) ++testsLeftOut;
    return wanted;
  };
  // Each record's part made as the history is first read, then written newest first.
  const auto render = [&](const AnyRecord& record) {
    return record.row ? history::ExportPart(format, *record.row, lineOptions, language)
                      : history::ExportPart(format, *record.queue, lineOptions, language);
  };
  bool rowsBegun = false;
  bool testsBegun = false;
  // Returns whether to go on: not once the output's reader has gone.
  const auto write = [&](std::string_view part, bool test) {
    if (!test) {
      if (!rowsBegun) console.Print(history::ExportHead(format, false, lineOptions, language));
      rowsBegun = true;
      return console.Print(part);
    }
    if (!testsBegun) {
      if (rowsBegun) console.Print(history::ExportBetween(format));
      console.Print(history::ExportHead(format, true, lineOptions, language));
    }
    testsBegun = true;
    return console.Print(part);
  };
  const history::ReadOutcome read = history::RenderNewestFirst(path, options, render, write);
  if (!Readable(read, path, console)) return kRowFailed;
  NoteSkipped(read, path, console);
  // A header even for no record, so that a reader of the file knows its columns.
  if (!rowsBegun && !testsBegun) {
    console.Print(history::ExportHead(format, kinds == RecordKinds::Tests, lineOptions, language));
  }
  std::stable_sort(sustained.begin(), sustained.end(),
                   [](const auto& a, const auto& b) { return a.startedUnixMs > b.startedUnixMs; });
  for (const history::SustainedRecord& record : sustained) {
    if (!console.Print(history::SustainedRecordLine(record, lineOptions) + "\n")) break;
  }
  if (sustainedLeftOut > 0) {
    console.Note(console.Pick(
        "連続書込の記録 " + std::to_string(sustainedLeftOut) +
            " 件は JSON Lines (--kind なし) でだけ書き出します",
        std::to_string(sustainedLeftOut) +
            " sustained write record(s) are exported only as JSON Lines (without --kind)"));
  }
  if (testsLeftOut > 0 && command.kinds == RecordKinds::All) {
    console.Note(console.Pick(
        "キュー深度テストの記録 " + std::to_string(testsLeftOut) +
            " 件は別の表です: --kind tests で書き出します",
        std::to_string(testsLeftOut) +
            " deep-queue test record(s) are a table of their own: --kind tests exports them"));
  }
  return kAllReported;
}

}  // namespace

int RunHistoryCommand(const HistoryCommand& command, Console& console) {
  const std::string path = history::HistoryFilePath();
  if (path.empty()) {
    console.Say(
        console.Pick("データフォルダー ($XDG_DATA_HOME、$HOME) がないため、履歴がありません",
                     "no data folder ($XDG_DATA_HOME, $HOME): there is no history"));
    return kRowFailed;
  }
  switch (command.action) {
    case HistoryCommand::Action::List:
      return List(command, path, console);
    case HistoryCommand::Action::Show:
      return Show(command, path, console);
    case HistoryCommand::Action::Compare:
      return Compare(command, path, console);
    case HistoryCommand::Action::Export:
      return Export(command, path, console);
    case HistoryCommand::Action::Import:
      return ImportRecords(command, path, console);
  }
  return kAllReported;
}

}  // namespace cli
