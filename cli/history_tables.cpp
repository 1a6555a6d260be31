/*
 * Builds the tables of `history list` and the texts of `history compare`. For each record kind,
 * the list side returns three forms, widest first: wide, narrow with minutes, and narrow with the
 * day only. Each form is a column set plus a lambda that turns one record into cells, and
 * StreamedTable measures those cells and chooses among the forms. The comparison side builds whole
 * TextTables: head rows come first (ID, date, and host where the hosts differ), then one row per
 * item. ComparisonText keeps the widest table that fits the console and appends its wrapped notes.
 */
#include "cli/history_tables.h"

#include <cmath>

#include "cli/row_text.h"
#include "history/comparison.h"
#include "history/queue_comparison.h"
#include "history/sustained_comparison.h"
#include "system/local_time.h"
#include "wording/decimal_text.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/number_text.h"
#include "wording/phase_names.h"
#include "wording/queue_record_texts.h"
#include "wording/queue_texts.h"
#include "wording/sustained_texts.h"

namespace cli {
namespace {

using history::HistoryRecord;
using history::QueueRecord;

// How much of a date a form shows.
enum class DateForm { Seconds, Minutes, Day };

// The cuts keep a prefix of the local time text, so they rely on DateTimeText putting the date
// first and the seconds last, as the examples below show: 16 characters end at the minutes and 10
// at the day.
std::string DateText(std::int64_t unixMs, DateForm form) {
  const std::string text = wording::DateTimeText(sys::LocalCivilTime(unixMs));
  switch (form) {
    case DateForm::Seconds:
      return text;  // 2025/01/02 12:34:56
    case DateForm::Minutes:
      return text.substr(0, 16);  // 2025/01/02 12:34
    case DateForm::Day:
      return text.substr(0, 10);  // 2025/01/02
  }
  // Reached only for a value outside the three enumerators; it falls back to the full text.
  return text;
}

// The columns a narrow form may cut names down to.
constexpr std::size_t kCutName = 6;
// A record's ID as the narrow forms show it: enough to name one record of thousands.
constexpr std::size_t kShortId = 8;
// The ID length the wide forms and the comparisons' head rows show.
constexpr std::size_t kLongId = 12;

// A rate for a narrow column: whole from 100 on, one decimal below.
std::string CompactNumber(double value, char separator) {
  // For example, 523.6 goes through llround to "524", while 42.37 goes to OneDecimalText with the
  // console's separator.
  if (value >= 100) return std::to_string(std::llround(value));
  return wording::OneDecimalText(value, separator);
}

// "8K×128", "1024K×16384": a row's block size and count, short.
std::string CompactSettings(const HistoryRecord& record) {
  const run::WorkOrder& order = record.run.order;
  // Only a whole number of KiB gets the K suffix: a block size of 16384 with a count of 256 gives
  // "16K×256", while 1000 with a count of 8 gives "1000×8".
  const std::string block = order.blockSize % 1024 == 0
                                ? std::to_string(order.blockSize / 1024) + "K"
                                : std::to_string(order.blockSize);
  return block + "×" + std::to_string(order.count);
}

// The phases' short names in the narrow forms' headers.
constexpr const char* kPhaseAbbreviations[] = {"W", "RW", "R", "RR"};

// Follows the order the narrow legend explains. Any phase outside the four measured ones gets an
// empty header.
const char* PhaseAbbreviation(engine::WorkerPhase phase) {
  switch (phase) {
    case engine::WorkerPhase::Write:
      return kPhaseAbbreviations[0];
    case engine::WorkerPhase::RandomWrite:
      return kPhaseAbbreviations[1];
    case engine::WorkerPhase::Read:
      return kPhaseAbbreviations[2];
    case engine::WorkerPhase::RandomRead:
      return kPhaseAbbreviations[3];
    default:
      return "";
  }
}

// The wide form shows the 12-character ID, the date to the second, host and drive (each may be cut
// to kCutName), the full settings text, a random yes/no, and one full-precision rate per measured
// phase.
TableForm<HistoryRecord> RowWideForm(const Console& console) {
  const wording::Language language = console.Language();
  TableForm<HistoryRecord> form;
  // ID and date come first so that the host lands at index kHostColumn, where StreamedTable erases
  // it when the host column is dropped.
  form.columns = {{"ID"}, {wording::DateColumn(language)}};
  form.columns.push_back({wording::HostRow(language), Align::Left, kCutName});
  form.columns.push_back({wording::DriveColumn(language), Align::Left, kCutName});
  form.columns.push_back({wording::SettingsColumn(language)});
  form.columns.push_back({wording::RandomColumn(language)});
  // Headers and cells both walk kMeasuredPhases in the same order, so each rate sits under its own
  // phase.
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
    form.columns.push_back(
        {wording::PhaseName(phase, language) + console.Pick(" (MiB/秒)", " (MiB/s)"),
         Align::Right});
  }
  const char separator = console.DecimalSeparator();
  // The lambda captures copies of the language and the separator, not the Console, so the form
  // needs nothing from the Console once it is returned.
  form.cells = [language, separator](const HistoryRecord& record) {
    const run::WorkOrder& order = record.run.order;
    std::vector<std::string> cells = {record.id.substr(0, kLongId),
                                      DateText(record.run.startedUnixMs, DateForm::Seconds)};
    cells.push_back(HostText(record.provenance.host));
    cells.push_back(history::DriveName(record));
    cells.push_back(wording::SettingsText(order.blockSize, order.count, language));
    cells.push_back(wording::YesNoText(order.random, language));
    for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
      // A phase that did not run shows a dash instead of a rate, so it is not read as zero
      // throughput.
      cells.push_back(record.Phase(phase).ran ? wording::NumberText(record.Rate(phase), separator)
                                              : std::string("—"));
    }
    return TableRow(std::move(cells));
  };
  return form;
}

// The same column order as the wide form, but the random column is folded into the compact
// settings and the phases are abbreviated. The `date` parameter makes the second list form show
// minutes and the third show the day.
TableForm<HistoryRecord> RowNarrowForm(const Console& console, DateForm date) {
  const wording::Language language = console.Language();
  TableForm<HistoryRecord> form;
  form.columns = {{"ID"}, {wording::DateColumn(language)}};
  form.columns.push_back({wording::HostRow(language), Align::Left, kCutName});
  form.columns.push_back({wording::DriveColumn(language), Align::Left, kCutName});
  form.columns.push_back({console.Pick("設定", "settings")});
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
    form.columns.push_back({PhaseAbbreviation(phase), Align::Right});
  }
  const char separator = console.DecimalSeparator();
  form.cells = [separator, date](const HistoryRecord& record) {
    std::vector<std::string> cells = {record.id.substr(0, kShortId),
                                      DateText(record.run.startedUnixMs, date)};
    cells.push_back(HostText(record.provenance.host));
    cells.push_back(history::DriveName(record));
    cells.push_back(CompactSettings(record));
    for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
      cells.push_back(record.Phase(phase).ran ? CompactNumber(record.Rate(phase), separator)
                                              : std::string("—"));
    }
    return TableRow(std::move(cells));
  };
  // The legend decodes the abbreviations, the dash and the compact settings once, under the table.
  form.legend = console.Pick(
      "W 書込、RW ランダム書込、R 読込、RR ランダム読込 (MiB/秒、1 MiB = 1,048,576 バイト)。"
      "— は測っていない段階。設定はブロックサイズ (KB) × 回数。",
      "W write, RW random write, R read, RR random read, in MiB/s (1 MiB = 1,048,576 bytes); "
      "— a phase not run; settings: block size (KB) × count.");
  return form;
}

// "read", "write", "mixed 70%".
std::string DirectionText(const engine::QueueTest& test, wording::Language language) {
  // Only a mixed test carries a read share: with readPercent 70 it gets " 70%" added to its name.
  std::string text = wording::QueueMixName(test.mix, language);
  if (test.mix == engine::QueueMix::Mixed) text += " " + std::to_string(test.readPercent) + "%";
  return text;
}

// "R", "W", "M70".
std::string DirectionAbbreviation(const engine::QueueTest& test) {
  // For a mixed test the read percentage is appended directly: 70 gives "M70". An unlisted mix
  // falls through to an empty string.
  switch (test.mix) {
    case engine::QueueMix::Read:
      return "R";
    case engine::QueueMix::Write:
      return "W";
    case engine::QueueMix::Mixed:
      return "M" + std::to_string(test.readPercent);
  }
  return {};
}

std::string MegabytesLegend(const Console& console) {
  return console.Pick(
      "MB/s の 1 MB は 1,000,000 バイト。数値は回ごとの値の中央値。",
      "MB/s counts 1 MB as 1,000,000 bytes; each figure is the median over the loops.");
}

TableForm<QueueRecord> TestWideForm(const Console& console) {
  const wording::Language language = console.Language();
  TableForm<QueueRecord> form;
  form.columns = {{"ID"}, {wording::DateColumn(language)}};
  form.columns.push_back({wording::HostRow(language), Align::Left, kCutName});
  form.columns.push_back({wording::DriveColumn(language), Align::Left, kCutName});
  form.columns.push_back({wording::QueueTestColumn(language)});
  form.columns.push_back({console.Pick("方向", "direction")});
  form.columns.push_back({"MB/s", Align::Right});
  form.columns.push_back({"IOPS", Align::Right});
  // The date is always shown to the second. Both figures come from QueueFigureText in the units
  // the headers name.
  form.cells = [language](const QueueRecord& record) {
    std::vector<std::string> cells = {record.id.substr(0, kLongId),
                                      DateText(record.startedUnixMs, DateForm::Seconds)};
    cells.push_back(HostText(record.provenance.host));
    cells.push_back(history::DriveName(record));
    cells.push_back(engine::QueueTestName(record.result.test));
    cells.push_back(DirectionText(record.result.test, language));
    cells.push_back(
        wording::QueueFigureText(record.result, wording::QueueUnit::MegabytesPerSecond));
    cells.push_back(wording::QueueFigureText(record.result, wording::QueueUnit::Iops));
    return TableRow(std::move(cells));
  };
  form.legend = MegabytesLegend(console);
  return form;
}

TableForm<QueueRecord> TestNarrowForm(const Console& console, DateForm date) {
  const wording::Language language = console.Language();
  TableForm<QueueRecord> form;
  form.columns = {{"ID"}, {wording::DateColumn(language)}};
  form.columns.push_back({wording::HostRow(language), Align::Left, kCutName});
  form.columns.push_back({wording::DriveColumn(language), Align::Left, kCutName});
  form.columns.push_back({wording::QueueTestColumn(language)});
  // The direction column has no header; the legend explains its R, W and M codes.
  form.columns.push_back({""});
  form.columns.push_back({"MB/s", Align::Right});
  form.columns.push_back({"IOPS", Align::Right});
  const char separator = console.DecimalSeparator();
  form.cells = [date, separator](const QueueRecord& record) {
    std::vector<std::string> cells = {record.id.substr(0, kShortId),
                                      DateText(record.startedUnixMs, date)};
    cells.push_back(HostText(record.provenance.host));
    cells.push_back(history::DriveName(record));
    cells.push_back(engine::QueueTestName(record.result.test));
    cells.push_back(DirectionAbbreviation(record.result.test));
    // MB/s is narrowed to one decimal with the console's separator, while IOPS keeps the wide
    // form's text.
    cells.push_back(wording::OneDecimalText(
        wording::QueueFigure(record.result, wording::QueueUnit::MegabytesPerSecond), separator));
    cells.push_back(wording::QueueFigureText(record.result, wording::QueueUnit::Iops));
    return TableRow(std::move(cells));
  };
  // The English part ends in "; " so that the megabytes legend that follows reads as one sentence
  // with it.
  form.legend = console.Pick("R 読込、W 書込、M70 読込 70 % の混合。",
                             "R read, W write, M70 mixed with 70 % reads; ") +
                MegabytesLegend(console);
  return form;
}

// A comparison's table in the widest of its forms that fits, then its lines.
std::string ComparisonText(const std::vector<TextTable>& forms,
                           const std::vector<std::string>& lines, const Console& console) {
  // The first form must fit at its full Width. A later form also qualifies when its NarrowestWidth
  // (names cut) fits. If nothing fits, the last form is kept. Example at width 80: an exact table
  // 95 wide is skipped, and a rounded one that can shrink to 70 is chosen. Width 0 takes the first
  // form.
  const std::size_t width = console.TableWidth();
  const TextTable* chosen = &forms.back();
  for (const TextTable& form : forms) {
    if (width == 0 || form.Width() <= width ||
        (&form != &forms.front() && form.NarrowestWidth() <= width)) {
      chosen = &form;
      break;
    }
  }
  // The chosen table is rendered at the console width, and each note line is wrapped separately
  // after it.
  std::string text = chosen->Render(width);
  for (const std::string& line : lines) text += Wrapped(line, console);
  return text;
}

// The rows every comparison begins with: IDs, dates, hosts where they differ.
std::vector<TableRow> HeadRows(const std::string& beforeId, const std::string& afterId,
                               std::int64_t beforeMs, std::int64_t afterMs,
                               const std::string& beforeHost, const std::string& afterHost,
                               const Console& console) {
  // Each head row carries an empty change cell, so it has the four cells ComparisonColumns
  // defines.
  std::vector<TableRow> rows = {
      {{"ID", beforeId.substr(0, kLongId), afterId.substr(0, kLongId), ""}},
      {{wording::DateColumn(console.Language()), DateText(beforeMs, DateForm::Seconds),
        DateText(afterMs, DateForm::Seconds), ""}},
  };
  // The host row is added only when the two hosts differ, so comparisons from one machine stay
  // shorter.
  if (beforeHost != afterHost) {
    rows.push_back(
        {{wording::HostRow(console.Language()), HostText(beforeHost), HostText(afterHost), ""}});
  }
  return rows;
}

std::vector<Column> ComparisonColumns(const Console& console) {
  const wording::Language language = console.Language();
  // The earlier and later columns carry 10 in the field that kCutName fills in the list forms.
  return {{wording::ItemColumn(language)},
          {wording::EarlierColumn(language), Align::Left, 10},
          {wording::LaterColumn(language), Align::Left, 10},
          {wording::ChangeColumn(language), Align::Right}};
}

}  // namespace

// Widest first, as StreamedTable's constructor requires.
std::vector<TableForm<HistoryRecord>> RowListForms(const Console& console) {
  return {RowWideForm(console), RowNarrowForm(console, DateForm::Minutes),
          RowNarrowForm(console, DateForm::Day)};
}

std::vector<TableForm<QueueRecord>> TestListForms(const Console& console) {
  return {TestWideForm(console), TestNarrowForm(console, DateForm::Minutes),
          TestNarrowForm(console, DateForm::Day)};
}

// Builds two complete tables, exact and rounded, and lets ComparisonText keep the one that fits.
std::string RowComparisonText(const HistoryRecord& before, const HistoryRecord& after,
                              const Console& console) {
  const wording::Language language = console.Language();
  const char separator = console.DecimalSeparator();
  std::vector<TextTable> forms;
  // Exact tables use the combined settings-with-random text and full-precision rates. Rounded
  // tables use the plain settings text plus the random column's word, and one-decimal rates.
  for (const bool exact : {true, false}) {
    TextTable table{ComparisonColumns(console),
                    HeadRows(before.id, after.id, before.run.startedUnixMs, after.run.startedUnixMs,
                             before.provenance.host, after.provenance.host, console)};
    const auto fs = [](const HistoryRecord& r) {
      // A record with no drive information shows an empty file system cell.
      return r.run.drive ? wording::DisplayPath(r.run.drive->fsType) : std::string();
    };
    // Narrow: "16 KB × 256 random", as the notes say settings.
    const auto settings = [language, exact](const HistoryRecord& r) {
      const run::WorkOrder& order = r.run.order;
      if (exact) {
        return wording::SettingsWithRandomText(order.blockSize, order.count, order.random,
                                               language);
      }
      return wording::SettingsText(order.blockSize, order.count, language) +
             (order.random ? " " + wording::RandomColumn(language) : std::string());
    };
    table.rows.push_back({{wording::DriveColumn(language), history::DriveName(before),
                           history::DriveName(after), ""}});
    table.rows.push_back({{wording::FileSystemColumn(language), fs(before), fs(after), ""}});
    table.rows.push_back({{wording::SettingsRow(language), settings(before), settings(after), ""}});
    table.rows.push_back(
        {{wording::KernelRow(language), wording::DisplayPath(before.provenance.kernel),
          wording::DisplayPath(after.provenance.kernel), ""}});
    table.rows.push_back({{"Korvalo", wording::DisplayPath(before.provenance.korvalo),
                           wording::DisplayPath(after.provenance.korvalo), ""}});
    // The change cell is filled only when the phase ran in both records, since a change against a
    // phase that was not run has no meaning. Figure rows are flagged true.
    for (const wording::PhaseChange& change : history::PhaseChanges(before, after)) {
      const auto rate = [&](bool ran, float value) {
        if (!ran) return std::string("—");
        return exact ? wording::NumberText(value, separator)
                     : wording::OneDecimalText(value, separator);
      };
      table.rows.push_back(
          {{wording::PhaseName(change.phase, language) + console.Pick(" (MiB/秒)", " (MiB/s)"),
            rate(change.ranBefore, change.before), rate(change.ranAfter, change.after),
            change.ranBefore && change.ranAfter ? wording::ChangeText(change, separator)
                                                : std::string("—")},
           true});
    }
    forms.push_back(std::move(table));
  }
  return ComparisonText(forms, history::ComparisonNotes(before, after, language), console);
}

// Queue tests have a single form. For each direction it adds a median row, a range row, and a
// judgement line under the table.
std::string TestComparisonText(const QueueRecord& before, const QueueRecord& after,
                               const Console& console) {
  const wording::Language language = console.Language();
  const char separator = console.DecimalSeparator();
  TextTable table{ComparisonColumns(console),
                  HeadRows(before.id, after.id, before.startedUnixMs, after.startedUnixMs,
                           before.provenance.host, after.provenance.host, console)};
  table.rows.push_back({{wording::DriveColumn(language), history::DriveName(before),
                         history::DriveName(after), ""}});
  table.rows.push_back(
      {{wording::FileSystemColumn(language), wording::DisplayPath(before.drive.fsType),
        wording::DisplayPath(after.drive.fsType), ""}});
  table.rows.push_back(
      {{wording::QueueTestColumn(language), wording::QueueTestLabel(before.result.test, language),
        wording::QueueTestLabel(after.result.test, language), ""}});
  table.rows.push_back(
      {{wording::QueueEngineColumn(language), sys::IoQueueEngineName(before.result.engine),
        sys::IoQueueEngineName(after.result.engine), ""}});
  table.rows.push_back(
      {{wording::KernelRow(language), wording::DisplayPath(before.provenance.kernel),
        wording::DisplayPath(after.provenance.kernel), ""}});
  table.rows.push_back({{"Korvalo", wording::DisplayPath(before.provenance.korvalo),
                         wording::DisplayPath(after.provenance.korvalo), ""}});
  std::vector<std::string> lines;
  for (const wording::QueueDirectionChange& change : history::QueueChanges(before, after)) {
    const std::string direction = wording::QueueDirectionName(change.write, language);
    const auto median = [separator](const engine::LoopSpread& spread) {
      // Dividing by 1e6 gives MB/s with 1 MB counted as 1,000,000 bytes, as the legend states:
      // 523,400,000 becomes 523.4.
      return wording::OneDecimalText(spread.median / 1e6, separator);
    };
    table.rows.push_back({{direction + " (MB/s)", median(change.before), median(change.after),
                           wording::PercentChangeText(change.percent, separator)},
                          true});
    table.rows.push_back({{direction + console.Pick(" 範囲", " range"),
                           wording::QueueSpreadText(change.before, separator),
                           wording::QueueSpreadText(change.after, separator), ""},
                          true});
    lines.push_back(direction + ": " + wording::QueueJudgementText(change, language));
  }
  // The general queue comparison notes follow the per-direction judgements; the units legend
  // always comes last.
  for (std::string& note : history::QueueComparisonNotes(before, after, language)) {
    lines.push_back(std::move(note));
  }
  lines.push_back(MegabytesLegend(console) +
                  console.Pick(" 範囲は回ごとの最小から最大まで。",
                               " The range is the loops' slowest to fastest."));
  return ComparisonText({table}, lines, console);
}

std::string SustainedComparisonText(const history::SustainedRecord& before,
                                    const history::SustainedRecord& after, const Console& console) {
  TextTable table{ComparisonColumns(console),
                  HeadRows(before.id, after.id, before.startedUnixMs, after.startedUnixMs,
                           before.provenance.host, after.provenance.host, console)};
  // The rows are moved out of their fields into the table because the vector is not read again.
  std::vector<history::ComparisonRow> rows = history::SustainedComparisonRows(
      before, after, console.DecimalSeparator(), console.Language());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // After the drive, the settings and how each ended: figures.
    table.rows.push_back({{std::move(rows[i].item), std::move(rows[i].before),
                           std::move(rows[i].after), std::move(rows[i].change)},
                          i >= 3});
  }
  return ComparisonText({table}, {wording::SustainedUnitsText(console.Language())}, console);
}

// A width of 0 leaves tables unlimited, but prose is still wrapped at Console::kDefaultWidth so
// the lines stay readable.
std::string Wrapped(const std::string& text, const Console& console) {
  const std::size_t width = console.TableWidth();
  return WrapToWidth(text, width == 0 ? Console::kDefaultWidth : width);
}

}  // namespace cli
