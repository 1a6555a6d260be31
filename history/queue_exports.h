// The deep-queue tests' records for other programs and people, as the rows' exports make them
// (see exports.h): CSV with text cells a spreadsheet cannot take for formulas, a Markdown table and
// JSON Lines (the history's own lines), in tables of their own: a test has other columns than a
// row. Rates are bytes per second, in their shortest exact text; latencies whole nanoseconds.
#pragma once

#include <string>
#include <vector>

#include "history/exports.h"
#include "history/queue_record.h"

namespace history {

// Whether a column of QueueCsvCells holds numbers; the others hold text, always quoted.
bool IsNumericQueueCsvColumn(std::string_view header);

// A header row and a row per record, each line ended with CR LF, after the byte-order mark.
std::string QueueCsvExport(const std::vector<const QueueRecord*>& records, const LineOptions& options);
// A table of the tests: when, which drive and file system, the test, the engine, the median MB/s
// and IOPS, the loops' range and the latency percentiles (µs; a mixed test's as "read / write").
std::string QueueMarkdownExport(const std::vector<const QueueRecord*>& records,
                                wording::Language language = wording::Language::Japanese);
// One line per record, each ended with LF.
std::string QueueJsonLinesExport(const std::vector<const QueueRecord*>& records,
                                 const LineOptions& options);

enum class ExportFormat { Csv, Markdown, JsonLines };
// Rows and queue tests in one file: each kind in its own table, the rows' first, apart by an empty
// line (CSV: one byte-order mark, at the start); JSON Lines: the rows' lines, then the tests'.
// Either kind alone is its own export exactly.
std::string ExportRecords(ExportFormat format, const std::vector<const HistoryRecord*>& rows,
                          const std::vector<const QueueRecord*>& queueTests,
                          const LineOptions& options);

// An export written a record at a time, for a writer that streams a long history: the head of
// one kind's table (the byte-order mark and header row of a CSV file, a Markdown table's head;
// nothing for JSON Lines), each record's own part, and what stands between the rows' table and
// the tests' (ExportRecords' empty line). The head and the parts in order are that kind's export
// of those records, byte for byte, the head alone that of none. A Markdown table's words are in
// `language`.
std::string ExportHead(ExportFormat format, bool tests, const LineOptions& options,
                       wording::Language language = wording::Language::Japanese);
std::string ExportPart(ExportFormat format, const HistoryRecord& record, const LineOptions& options,
                       wording::Language language = wording::Language::Japanese);
std::string ExportPart(ExportFormat format, const QueueRecord& record, const LineOptions& options,
                       wording::Language language = wording::Language::Japanese);
std::string ExportBetween(ExportFormat format);

// The cells of QueueCsvExport, row by row (header first), before quoting, text cells as
// SpreadsheetText makes them.
std::vector<std::vector<std::string>> QueueCsvCells(const std::vector<const QueueRecord*>& records,
                                                    const LineOptions& options);

}  // namespace history
