/*
 * Turns deep-queue test records into CSV, Markdown and JSON Lines text, and joins them with the
 * rows' exports. QueueCsvCells builds the header and each record's cells in one fixed column
 * order, and QueueCsvExport quotes them into a document. QueueMarkdownExport builds a localized
 * table whose rate and latency columns are medians over the loops, taken from engine::FiguresOf.
 * KindExport picks a kind's exporter by format; ExportHead, ExportPart and ExportBetween cut those
 * whole exports into pieces a writer can stream, and ExportRecords puts both kinds in one file.
 */
#include "history/queue_exports.h"


#include "engine/queue_figures.h"
#include "history/json.h"
#include "history/queue_comparison.h"
#include "history/queue_record_line.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/queue_record_texts.h"
#include "wording/queue_texts.h"

namespace history {
namespace {

using wording::DisplayPath;


// A latency summary's columns, in order, with where each comes from.
struct LatencyColumn {
  std::string_view csv;   // "p99"
  std::string_view shown;  // "p99.9"
  // Member pointer into a percentile summary, so one table drives the CSV header, the CSV cells
  // and the Markdown cells.
  std::int64_t engine::LatencyPercentiles::*field;
};
// The order here is the CSV column order for each direction, and the Markdown indexes below count
// into it.
constexpr LatencyColumn kLatencyColumns[] = {
    {"min", "min", &engine::LatencyPercentiles::min},
    {"p50", "p50", &engine::LatencyPercentiles::p50},
    {"p90", "p90", &engine::LatencyPercentiles::p90},
    {"p99", "p99", &engine::LatencyPercentiles::p99},
    {"p999", "p99.9", &engine::LatencyPercentiles::p999},
    {"p9999", "p99.99", &engine::LatencyPercentiles::p9999},
    {"max", "max", &engine::LatencyPercentiles::max},
};
// The percentiles the Markdown table shows.
constexpr std::size_t kShownLatencies[] = {1, 3, 4};

// Every header in this list is written quoted as text; a header missing from it is taken for a
// number, so a new text column must be added here.
constexpr std::string_view kTextColumns[] = {
    "id",     "run",    "started",      "korvalo", "host",       "kernel", "letter",
    "mountPoint", "source", "disk",     "model",   "firmware",   "serial", "fsType",
    "fsUuid", "mountOptions", "trust",  "test",    "order",      "mix",    "engine",
    "registeredBuffers", "seed", "loopRates",
};

// True when the direction had any requests at all; a read-only test's write side has none, and its
// latency cells stay blank.
bool Measured(const engine::QueueTestResult& result, bool write) {
  return (write ? result.write : result.read).requests > 0;
}

}  // namespace

// Unknown names fall through to numeric, including every "read." and "write." column, since none
// of them is listed as text.
bool IsNumericQueueCsvColumn(std::string_view header) {
  for (const std::string_view text : kTextColumns) {
    if (header == text) return false;
  }
  return true;
}

// The header and each row are built by separate code that must push cells in the same order, with
// the same options; a cell added to one and not the other shifts every later column.
std::vector<std::vector<std::string>> QueueCsvCells(const std::vector<const QueueRecord*>& records,
                                                    const LineOptions& options) {
  std::vector<std::string> header = {"id", "run", "started", "korvalo"};
  if (options.withHost) header.emplace_back("host");
  for (const char* name : {"kernel", "letter", "mountPoint", "source", "disk", "model", "firmware"}) {
    header.emplace_back(name);
  }
  if (options.withSerial) header.emplace_back("serial");
  for (const char* name :
       {"fsType", "fsUuid", "mountOptions", "sizeBytes", "freeBytesBefore", "rotational", "trust",
        "test", "order", "mix", "readPercent", "blockSize", "depth", "threads", "engine",
        "registeredBuffers", "ioUringError", "seed",
        "fileBytes", "loopsAsked", "loopNanoseconds", "loops", "loopRates", "bytesPerSecond",
        "minBytesPerSecond", "lowerQuartileBytesPerSecond", "upperQuartileBytesPerSecond",
        "maxBytesPerSecond", "meanDepth", "depthReached"}) {
    header.emplace_back(name);
  }
  for (const std::string_view direction : {"read", "write"}) {
    for (const char* name : {"bytes", "requests", "bytesPerSecond", "iops"}) {
      header.push_back(std::string(direction) + "." + name);
    }
    for (const LatencyColumn& column : kLatencyColumns) {
      header.push_back(std::string(direction) + ".latency." + std::string(column.csv));
    }
    header.push_back(std::string(direction) + ".latency.mean");
  }
  std::vector<std::vector<std::string>> rows = {header};

  for (const QueueRecord* record : records) {
    const engine::QueueTestResult& result = record->result;
    const engine::QueueTest& test = result.test;
    const drives::Drive& drive = record->drive;
    std::vector<std::string> row = {record->id, record->runId, IsoTime(record->startedUnixMs),
                                    DisplayPath(record->provenance.korvalo)};
    if (options.withHost) row.push_back(DisplayPath(record->provenance.host));
    row.push_back(DisplayPath(record->provenance.kernel));
    row.push_back(std::string(1, drive.letter));
    row.push_back(DisplayPath(drive.mountPoint));
    row.push_back(DisplayPath(drive.source));
    row.push_back(DisplayPath(drive.disk));
    row.push_back(DisplayPath(record->identity.model));
    row.push_back(DisplayPath(record->identity.firmware));
    if (options.withSerial) row.push_back(DisplayPath(record->identity.serial));
    row.push_back(DisplayPath(drive.fsType));
    row.push_back(DisplayPath(record->identity.fsUuid));
    row.push_back(DisplayPath(drive.mountOptions));
    // Stands in the row where the header has sizeBytes, freeBytesBefore and rotational.
    AppendSpaceCells(row, record->space, record->identity);
    row.push_back(TrustKeys(record->trust));
    row.push_back(engine::QueueTestName(test));
    row.emplace_back(engine::OffsetOrderKey(test.order));
    row.emplace_back(engine::QueueMixKey(test.mix));
    // readPercent is blank unless the mix is Mixed, since the read share means nothing for a pure
    // read or write test.
    row.push_back(test.mix == engine::QueueMix::Mixed ? std::to_string(test.readPercent) : "");
    row.push_back(std::to_string(test.blockSize));
    row.push_back(std::to_string(test.depth));
    row.push_back(std::to_string(test.threads));
    row.emplace_back(sys::IoQueueEngineName(result.engine));
    // Blank for any engine but io_uring, where the question of registered buffers does not arise.
    row.emplace_back(result.engine == sys::IoQueueEngine::IoUring
                         ? (result.registeredBuffers ? "true" : "false")
                         : "");
    // Zero means no io_uring failure was recorded, so the cell stays blank rather than showing 0.
    row.push_back(result.ioUringError != 0 ? std::to_string(result.ioUringError) : "");
    row.push_back(std::to_string(result.seed));
    row.push_back(std::to_string(record->fileBytes));
    row.push_back(std::to_string(record->loopsAsked));
    row.push_back(std::to_string(record->loopNanoseconds));
    row.push_back(std::to_string(result.loops.size()));
    // Each loop's rate, separated by single spaces, in one text cell; three loops give three
    // numbers.
    std::string rates;
    for (const engine::QueueLoop& loop : result.loops) {
      if (!rates.empty()) rates += ' ';
      rates += ExactNumber(loop.BytesPerSecond());
    }
    row.push_back(rates);
    // These five values fill bytesPerSecond, then minBytesPerSecond through maxBytesPerSecond: the
    // bare bytesPerSecond column is the spread's median over the loops.
    for (const double value : {result.spread.median, result.spread.min, result.spread.lowerQuartile,
                               result.spread.upperQuartile, result.spread.max}) {
      row.push_back(ExactNumber(value));
    }
    const engine::QueueFigures figures = engine::FiguresOf(result);
    // With no loops there is no mean depth to show, so the cell is blank instead of a computed
    // zero.
    row.push_back(result.loops.empty() ? "" : ExactNumber(figures.meanDepth));
    row.push_back(std::to_string(result.depthReached));
    for (const bool write : {false, true}) {
      const engine::QueueDirection& direction = write ? result.write : result.read;
      const engine::QueueDirectionFigures& shown = write ? figures.write : figures.read;
      row.push_back(std::to_string(direction.bytes));
      row.push_back(std::to_string(direction.requests));
      row.push_back(ExactNumber(shown.bytesPerSecond));
      row.push_back(ExactNumber(shown.iops));
      // As the window shows them: each the median over the loops.
      for (const LatencyColumn& column : kLatencyColumns) {
        row.push_back(std::to_string(shown.latency.*column.field));
      }
      row.push_back(ExactNumber(shown.latency.mean));
    }
    // Matches each cell to its column name by position and rewrites the text cells, those the
    // predicate calls non-numeric, so a spreadsheet will not read them as formulas.
    GuardFormulas(row, header, IsNumericQueueCsvColumn);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string QueueCsvExport(const std::vector<const QueueRecord*>& records,
                           const LineOptions& options) {
  // The same predicate that guarded the cells decides which columns CsvDocument leaves unquoted.
  return CsvDocument(QueueCsvCells(records, options), IsNumericQueueCsvColumn);
}

std::string QueueMarkdownExport(const std::vector<const QueueRecord*>& records,
                                wording::Language language) {
  std::vector<std::string> header = {
      wording::DateColumn(language),       wording::DriveColumn(language),
      wording::FileSystemColumn(language), wording::QueueTestColumn(language),
      wording::QueueEngineColumn(language), wording::QueueRateColumn(),
      wording::QueueIopsColumn(),          wording::QueueSpreadColumn(language)};
  // The first five header cells (date, drive, file system, test, engine) are text; MarkdownHead is
  // told so, and the rest are numbers.
  constexpr std::size_t kTextCells = 5;
  for (const std::size_t i : kShownLatencies) {
    header.push_back(wording::QueueLatencyColumn(kLatencyColumns[i].shown));
  }
  std::string text = MarkdownHead(header, kTextCells);
  for (const QueueRecord* record : records) {
    const engine::QueueTestResult& result = record->result;
    const engine::QueueFigures figures = engine::FiguresOf(result);
    std::vector<std::string> cells = {
        IsoTime(record->startedUnixMs), DriveName(*record), DisplayPath(record->drive.fsType),
        wording::QueueTestLabel(result.test, language), wording::QueueEngineName(result, language),
        wording::QueueRateText(figures.bytesPerSecond, '.'), wording::IopsText(figures.iops),
        wording::QueueSpreadText(result.spread, '.')};
    // "MB/s" is the column's: the cell holds the number.
    cells[5].erase(cells[5].size() - 5);
    for (const std::size_t i : kShownLatencies) {
      std::string cell;
      // Read comes before write, so a mixed test's cell reads "read / write"; an unmeasured side
      // is skipped, and a test measured on neither side gets an empty cell.
      for (const bool write : {false, true}) {
        if (!Measured(result, write)) continue;
        if (!cell.empty()) cell += " / ";
        cell += wording::MicrosecondsText(
            (write ? figures.write : figures.read).latency.*kLatencyColumns[i].field, '.');
      }
      cells.push_back(cell);
    }
    text += MarkdownRow(cells);
  }
  return text;
}

std::string QueueJsonLinesExport(const std::vector<const QueueRecord*>& records,
                                 const LineOptions& options) {
  std::string text;
  for (const QueueRecord* record : records) {
    // Each line is QueueRecordLine's JSON followed by one LF, so an empty list gives an empty
    // string.
    text += QueueRecordLine(*record, options);
    text += '\n';
  }
  return text;
}

namespace {

// An export of these records of one kind.
std::string KindExport(ExportFormat format, const std::vector<const HistoryRecord*>& rows,
                       const LineOptions& options, wording::Language language) {
  // Each case returns; the trailing empty string is reached only for a value outside the enum.
  switch (format) {
    case ExportFormat::Csv: return CsvExport(rows, options);
    case ExportFormat::Markdown: return MarkdownExport(rows, language);
    case ExportFormat::JsonLines: return JsonLinesExport(rows, options);
  }
  return {};
}

std::string KindExport(ExportFormat format, const std::vector<const QueueRecord*>& tests,
                       const LineOptions& options, wording::Language language) {
  switch (format) {
    case ExportFormat::Csv: return QueueCsvExport(tests, options);
    case ExportFormat::Markdown: return QueueMarkdownExport(tests, language);
    case ExportFormat::JsonLines: return QueueJsonLinesExport(tests, options);
  }
  return {};
}

}  // namespace

std::string ExportHead(ExportFormat format, bool tests, const LineOptions& options,
                       wording::Language language) {
  // An export of no records is just the head: the CSV byte-order mark and header row, the Markdown
  // table head, or nothing for JSON Lines.
  return tests ? KindExport(format, std::vector<const QueueRecord*>{}, options, language)
               : KindExport(format, std::vector<const HistoryRecord*>{}, options, language);
}

std::string ExportPart(ExportFormat format, const HistoryRecord& record, const LineOptions& options,
                       wording::Language language) {
  // Works because every export starts with exactly its head: cutting the head's length off a
  // one-record export leaves that record's own row or line.
  return KindExport(format, {&record}, options, language)
      .substr(ExportHead(format, false, options, language).size());
}

std::string ExportPart(ExportFormat format, const QueueRecord& record, const LineOptions& options,
                       wording::Language language) {
  return KindExport(format, {&record}, options, language)
      .substr(ExportHead(format, true, options, language).size());
}

// The same separators ExportRecords puts between the two tables; CSV and Markdown lines already
// end in their own line break, so one more makes the empty line.
std::string ExportBetween(ExportFormat format) {
  switch (format) {
    case ExportFormat::Csv: return "\r\n";
    case ExportFormat::Markdown: return "\n";
    case ExportFormat::JsonLines: return {};
  }
  return {};
}

std::string ExportRecords(ExportFormat format, const std::vector<const HistoryRecord*>& rows,
                          const std::vector<const QueueRecord*>& queueTests,
                          const LineOptions& options) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string rowsText;
  std::string testsText;
  std::string between;
  switch (format) {
    case ExportFormat::Csv:
      // A kind with no records adds nothing, not even a header or a byte-order mark, so either
      // kind alone comes out as its own export.
      if (!rows.empty()) rowsText = CsvExport(rows, options);
      if (!queueTests.empty()) testsText = QueueCsvExport(queueTests, options);
      if (!rowsText.empty() && !testsText.empty()) {
        // Only the first table keeps the byte-order mark, so the file has one, at its start.
        testsText.erase(0, kByteOrderMark.size());
        between = "\r\n";
      }
      break;
    case ExportFormat::Markdown:
      // No language is passed here, so both tables take the exporters' default language.
      if (!rows.empty()) rowsText = MarkdownExport(rows);
      if (!queueTests.empty()) testsText = QueueMarkdownExport(queueTests);
      if (!rowsText.empty() && !testsText.empty()) between = "\n";
      break;
    case ExportFormat::JsonLines:
      // JSON Lines needs no separator: every line ends in LF and each line says its own kind.
      rowsText = JsonLinesExport(rows, options);
      testsText = QueueJsonLinesExport(queueTests, options);
      break;
  }
  return rowsText + between + testsText;
}

}  // namespace history
