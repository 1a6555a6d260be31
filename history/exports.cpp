/*
 * Turns history records into CSV, Markdown and JSON Lines text. CSV goes through CsvCells, which
 * builds a header and one row of strings per record and guards text cells against formulas.
 * CsvDocument then quotes and joins those cells. IsNumericCsvColumn tells both steps which columns
 * hold text. Markdown builds its header and rows through MarkdownHead and MarkdownRow, escaping
 * each cell with MarkdownCell, while JSON Lines joins RecordLine's output for each record.
 */
#include "history/exports.h"

#include "history/json.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/number_text.h"
#include "wording/phase_names.h"

namespace history {
namespace {

using engine::WorkerPhase;
using wording::DisplayPath;

// An unknown number becomes an empty cell, not zero.
std::string OptionalNumber(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

std::string OpenedText(const engine::RunDetails& details) {
  // Three keys: notOpened when the run never opened its target, writeThrough when
  // cacheDropFallback is set, and direct otherwise.
  if (!details.opened) return "notOpened";
  return details.cacheDropFallback ? "writeThrough" : "direct";
}

}  // namespace

bool IsNumericCsvColumn(std::string_view header) {
  // Exact names match the fixed numeric columns; the per-phase columns are matched by suffix
  // below.
  for (const std::string_view name :
       {"row", "sizeBytes", "freeBytesBefore", "rotational", "blockSize", "count", "random"}) {
    if (header == name) return true;
  }
  // The header must be longer than the suffix, so "read.seconds" counts but ".seconds" alone does
  // not.
  const auto endsWith = [&](std::string_view suffix) {
    return header.size() > suffix.size() && header.substr(header.size() - suffix.size()) == suffix;
  };
  return endsWith(".seconds") || endsWith(".mbPerSecond");
}

std::string CsvField(std::string_view text, bool alwaysQuote) {
  const std::string valid = ValidUtf8(text);
  // Quoting is decided on the checked text that is actually written. A leading or trailing space
  // also forces quotes, as do a comma, quote, CR or LF anywhere.
  const bool quote = alwaysQuote || valid.find_first_of(",\"\r\n") != std::string::npos ||
                     (!valid.empty() && (valid.front() == ' ' || valid.back() == ' '));
  if (!quote) return valid;
  std::string field = "\"";
  for (const char c : valid) {
    // Each quote is doubled inside the quotes: a"b becomes "a""b".
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string SpreadsheetText(std::string text) {
  // Only the first character is tested: "-5" becomes "'-5", while "a=b" stays as it is.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    text.insert(text.begin(), '\'');
  }
  return text;
}

std::string MarkdownCell(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string cell;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    switch (c) {
      case '\r':
        // A CR LF pair gives one <br>, not two; a lone CR gives one too.
        if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
        cell += "<br>";
        break;
      case '\n':
        cell += "<br>";
        break;
      case '&':
        cell += "&amp;";
        break;
      case '<':
        cell += "&lt;";
        break;
      case '>':
        cell += "&gt;";
        break;
      case '|':
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '#':
      case '~':
        cell += '\\';
        cell += c;
        break;
      default:
        // Other bytes below 0x20, tab included, and DEL become spaces. Bytes from 0x80 up pass
        // through, because the test casts to unsigned char.
        cell += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
  }
  return cell;
}

std::string CsvDocument(const std::vector<std::vector<std::string>>& cells,
                        bool (*isNumeric)(std::string_view header)) {
  // The byte-order mark comes before the header.
  std::string text = "\xEF\xBB\xBF";
  std::vector<bool> numeric;
  // Needs non-empty cells with the header first. No later row may have more cells than the header,
  // since numeric is indexed by column.
  for (const std::string& header : cells.front()) numeric.push_back(isNumeric(header));
  for (std::size_t r = 0; r < cells.size(); ++r) {
    const std::vector<std::string>& row = cells[r];
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += ',';
      // The header row is never forced into quotes. Below it, text columns always are, and numeric
      // ones only when CsvField's own rules ask for it.
      text += CsvField(row[i], r > 0 && !numeric[i]);
    }
    text += "\r\n";
  }
  return text;
}

void GuardFormulas(std::vector<std::string>& row, const std::vector<std::string>& header,
                   bool (*isNumeric)(std::string_view header)) {
  // Text from the system may look like a formula (a drive's label "=HYPERLINK(…)").
  for (std::size_t i = 0; i < row.size(); ++i) {
    // Numeric columns are left alone, so a number cell never gets an apostrophe. The header must
    // have at least as many entries as the row.
    if (!isNumeric(header[i])) row[i] = SpreadsheetText(std::move(row[i]));
  }
}

void AppendSpaceCells(std::vector<std::string>& row, const std::optional<drives::DriveSpace>& space,
                      const drives::DriveIdentity& identity) {
  row.push_back(OptionalNumber(space ? std::optional(space->totalBytes) : std::nullopt));
  row.push_back(OptionalNumber(space ? std::optional(space->freeBytes) : std::nullopt));
  // An unknown rotational flag gives an empty cell; otherwise the cell is 1 or 0.
  row.push_back(identity.rotational ? (*identity.rotational ? "1" : "0") : "");
}

std::string TrustKeys(const std::vector<drives::TrustNote>& trust) {
  std::string keys;
  for (const drives::TrustNote note : trust) {
    // Spaces go only between keys, so an empty list gives an empty string.
    if (!keys.empty()) keys += ' ';
    keys += drives::TrustNoteKey(note);
  }
  return keys;
}

std::string MarkdownHead(const std::vector<std::string>& header, std::size_t textColumns) {
  // MarkdownRow already ends with LF, so this pipe starts the separator line. With seven columns
  // and textColumns 5, that line is five " --- |" followed by two " ---: |".
  std::string text = MarkdownRow(header) + '|';
  for (std::size_t i = 0; i < header.size(); ++i) text += i < textColumns ? " --- |" : " ---: |";
  text += '\n';
  return text;
}

std::string MarkdownRow(const std::vector<std::string>& cells) {
  std::string text = "|";
  for (const std::string& cell : cells) text += ' ' + MarkdownCell(cell) + " |";
  text += '\n';
  return text;
}

std::vector<std::vector<std::string>> CsvCells(const std::vector<const HistoryRecord*>& records,
                                               const LineOptions& options) {
  // The header built here must list the same columns, in the same order, as each row below; host
  // and serial are added under the same options in both.
  std::vector<std::string> header = {"id", "started", "korvalo"};
  if (options.withHost) header.push_back("host");
  for (const char* name :
       {"kernel", "row", "letter", "mountPoint", "source", "disk", "model", "firmware"}) {
    header.emplace_back(name);
  }
  if (options.withSerial) header.emplace_back("serial");
  for (const char* name : {"fsType", "fsUuid", "mountOptions", "sizeBytes", "freeBytesBefore",
                           "rotational", "trust", "opened", "blockSize", "count", "random"}) {
    header.emplace_back(name);
  }
  for (const WorkerPhase phase : engine::kMeasuredPhases) {
    const std::string key(engine::PhaseKey(phase));
    header.push_back(key + ".seconds");
    header.push_back(key + ".mbPerSecond");
  }
  std::vector<std::vector<std::string>> rows = {header};

  for (const HistoryRecord* record : records) {
    const run::RunRecord& run = record->run;
    // Records without a drive get empty cells for the drive's own columns, while identity, space
    // and trust cells come from the record itself.
    const drives::Drive* drive = run.drive ? &*run.drive : nullptr;
    std::vector<std::string> row = {record->id, IsoTime(run.startedUnixMs),
                                    DisplayPath(record->provenance.korvalo)};
    if (options.withHost) row.push_back(DisplayPath(record->provenance.host));
    row.push_back(DisplayPath(record->provenance.kernel));
    row.push_back(std::to_string(run.order.number));
    row.push_back(std::string(1, run.order.drive));
    row.push_back(drive ? DisplayPath(drive->mountPoint) : "");
    row.push_back(drive ? DisplayPath(drive->source) : "");
    row.push_back(drive ? DisplayPath(drive->disk) : "");
    row.push_back(DisplayPath(record->identity.model));
    row.push_back(DisplayPath(record->identity.firmware));
    if (options.withSerial) row.push_back(DisplayPath(record->identity.serial));
    row.push_back(drive ? DisplayPath(drive->fsType) : "");
    row.push_back(DisplayPath(record->identity.fsUuid));
    row.push_back(drive ? DisplayPath(drive->mountOptions) : "");
    AppendSpaceCells(row, record->space, record->identity);
    row.push_back(TrustKeys(record->trust));
    row.push_back(OpenedText(run.details));
    row.push_back(std::to_string(run.order.blockSize));
    row.push_back(std::to_string(run.order.count));
    row.push_back(run.order.random ? "1" : "0");
    // Two cells per measured phase, in kMeasuredPhases order, as in the header.
    for (const WorkerPhase phase : engine::kMeasuredPhases) {
      row.push_back(wording::NumberText(record->Seconds(phase), '.'));
      row.push_back(wording::NumberText(record->Rate(phase), '.'));
    }
    // Formulas are guarded once the row is complete, using the header to tell column kinds apart;
    // quoting is left to CsvDocument.
    GuardFormulas(row, header, IsNumericCsvColumn);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string CsvExport(const std::vector<const HistoryRecord*>& records,
                      const LineOptions& options) {
  return CsvDocument(CsvCells(records, options), IsNumericCsvColumn);
}

std::string MarkdownExport(const std::vector<const HistoryRecord*>& records,
                           wording::Language language) {
  // The five text columns come first, because MarkdownHead is told to left-align exactly the first
  // five.
  std::vector<std::string> header = {
      wording::DateColumn(language), wording::DriveColumn(language),
      wording::FileSystemColumn(language), wording::SettingsColumn(language),
      wording::RandomColumn(language)};
  for (const WorkerPhase phase : engine::kMeasuredPhases)
    header.push_back(wording::RateColumn(phase, language));
  std::string text = MarkdownHead(header, 5);
  for (const HistoryRecord* record : records) {
    const run::RunRecord& run = record->run;
    std::vector<std::string> cells = {IsoTime(run.startedUnixMs), DriveName(*record),
                                      run.drive ? DisplayPath(run.drive->fsType) : "",
                                      wording::SettingsText(run.order.blockSize, run.order.count,
                                                            language),
                                      wording::YesNoText(run.order.random, language)};
    for (const WorkerPhase phase : engine::kMeasuredPhases) {
      // A phase that did not run gets an empty cell rather than a rate.
      cells.push_back(record->Phase(phase).ran ? wording::NumberText(record->Rate(phase), '.')
                                               : std::string());
    }
    text += MarkdownRow(cells);
  }
  return text;
}

std::string JsonLinesExport(const std::vector<const HistoryRecord*>& records,
                            const LineOptions& options) {
  std::string text;
  for (const HistoryRecord* record : records) {
    // Every line ends with LF, the last one included.
    text += RecordLine(*record, options);
    text += '\n';
  }
  return text;
}

}  // namespace history
