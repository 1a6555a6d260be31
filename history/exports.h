// The history's records for other programs and people: CSV (RFC 4180, UTF-8 with a byte-order
// mark, so spreadsheet programs in Japanese locales read it right), a Markdown table and JSON
// Lines (the history's own lines). Each leaves out the host name and the drive's serial number
// unless asked for them. Strings from the system appear in their visible form, as the windows
// show them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_record.h"
#include "history/record_line.h"

namespace history {

// One CSV field: as it is where it holds no comma, quote, CR or LF and does not start or end
// with a space; else quoted, with its quotes doubled. Bytes that are not UTF-8 become U+FFFD.
std::string CsvField(std::string_view text, bool alwaysQuote = false);
// A text cell as a spreadsheet must show it: one that would start a formula (its first character
// =, +, -, @, a tab or a carriage return) gets a leading apostrophe, which spreadsheets take as
// "this is text"; any other text as it is.
std::string SpreadsheetText(std::string text);
// One Markdown table cell: pipes, backslashes and the characters that would start emphasis,
// code, links or HTML escaped; line breaks as <br>, other control characters as spaces; bytes
// that are not UTF-8 as U+FFFD.
std::string MarkdownCell(std::string_view text);

// A CSV document of `cells` (header first): the byte-order mark, then each row ended with CR LF;
// below the header, the cells of a column that `isNumeric` says holds text are always quoted.
std::string CsvDocument(const std::vector<std::vector<std::string>>& cells,
                        bool (*isNumeric)(std::string_view header));
// Each text cell of `row` (a column `isNumeric` says holds text) as SpreadsheetText makes it.
void GuardFormulas(std::vector<std::string>& row, const std::vector<std::string>& header,
                   bool (*isNumeric)(std::string_view header));
// The size, free space and rotational cells of a record's CSV row: a number, or empty when unknown.
void AppendSpaceCells(std::vector<std::string>& row, const std::optional<drives::DriveSpace>& space,
                      const drives::DriveIdentity& identity);
// A record's trust notes as their keys, apart by spaces.
std::string TrustKeys(const std::vector<drives::TrustNote>& trust);

// A Markdown table's header row and the line under it: the first `textColumns` to the left, the
// rest (numbers) to the right.
std::string MarkdownHead(const std::vector<std::string>& header, std::size_t textColumns);
// One Markdown table row, each cell as MarkdownCell makes it, ended with LF.
std::string MarkdownRow(const std::vector<std::string>& cells);

// Whether a column of CsvCells holds numbers (counts, sizes, times and rates); the others hold
// text, which is always quoted so that a spreadsheet told to take quoted fields as text keeps a
// serial number's leading zeros.
bool IsNumericCsvColumn(std::string_view header);

// A header row and a row per record, each line ended with CR LF, after the byte-order mark.
std::string CsvExport(const std::vector<const HistoryRecord*>& records, const LineOptions& options);
// A table with the window's columns, one row per record; its words in `language`.
std::string MarkdownExport(const std::vector<const HistoryRecord*>& records,
                           wording::Language language = wording::Language::Japanese);
// One line per record, each ended with LF.
std::string JsonLinesExport(const std::vector<const HistoryRecord*>& records,
                            const LineOptions& options);

// The cells of CsvExport, row by row (header first), before quoting, text cells as
// SpreadsheetText makes them: for tests and for the reader of an export.
std::vector<std::vector<std::string>> CsvCells(const std::vector<const HistoryRecord*>& records,
                                               const LineOptions& options);

}  // namespace history
