/*
 * Turns a grid of queue lines into its copy forms. The tab-separated text and the Markdown table
 * share the same headings and cell wording, and both drop the mixed column unless it is asked for.
 * The JSON form ignores the columns and writes one record line for each cell that holds a record.
 * A column's position in kColumns is also its index into each line's cells and into
 * engine::kQueueLineMixes.
 */
#include "ui/queue_grid.h"

#include "engine/queue_figures.h"
#include "history/queue_record_line.h"

namespace ui {
namespace {

// Position here is the same index used for a line's cells and for engine::kQueueLineMixes, so
// reordering this array would put headings over the wrong figures.
constexpr QueueColumn kColumns[] = {QueueColumn::Read, QueueColumn::Write, QueueColumn::Mixed};

// Read and write always show; the mixed column is third and shows only when mixed tests are
// included.
std::size_t ColumnCount(bool mixed) { return mixed ? 3 : 2; }

std::string CellText(const QueueLine& line, QueueColumn column, wording::QueueUnit unit) {
  const std::optional<QueueCell>& cell = line.cells[static_cast<std::size_t>(column)];
  return cell ? wording::QueueFigureText(cell->result, unit) : std::string("-");
}

}  // namespace

std::string QueueColumnHeading(QueueColumn column, wording::QueueUnit unit) {
  return wording::QueueMixName(engine::kQueueLineMixes[static_cast<std::size_t>(column)]) + " (" +
         wording::QueueUnitName(unit) + ")";
}

// Only the mix changes from column to column. The read share is applied only when the mix is
// Mixed, so a readPercent of 70 leaves a read or write test's own value as it was.
engine::QueueTest QueueTestOf(const QueueLine& line, QueueColumn column, int readPercent) {
  engine::QueueTest test = line.test;
  test.mix = engine::kQueueLineMixes[static_cast<std::size_t>(column)];
  if (test.mix == engine::QueueMix::Mixed) test.readPercent = readPercent;
  return test;
}

std::string QueueGridText(const std::vector<QueueLine>& lines, bool mixed,
                          wording::QueueUnit unit) {
  std::string text = "テスト";
  for (std::size_t c = 0; c < ColumnCount(mixed); ++c)
    text += "\t" + QueueColumnHeading(kColumns[c], unit);
  text += "\n";
  for (const QueueLine& line : lines) {
    text += engine::QueueTestName(line.test);
    for (std::size_t c = 0; c < ColumnCount(mixed); ++c) {
      text += "\t" + CellText(line, kColumns[c], unit);
    }
    text += "\n";
  }
  return text;
}

std::string QueueGridMarkdown(const std::vector<QueueLine>& lines, bool mixed,
                              wording::QueueUnit unit) {
  std::string text = "| テスト |";
  std::string rule = "| --- |";
  for (std::size_t c = 0; c < ColumnCount(mixed); ++c) {
    text += " " + QueueColumnHeading(kColumns[c], unit) + " |";
    rule += " ---: |";
  }
  text += "\n" + rule + "\n";
  for (const QueueLine& line : lines) {
    text += "| " + engine::QueueTestName(line.test) + " |";
    for (std::size_t c = 0; c < ColumnCount(mixed); ++c) {
      text += " " + CellText(line, kColumns[c], unit) + " |";
    }
    text += "\n";
  }
  return text;
}

// Takes no column choice: a mixed cell that holds a record is written even when the grid hides the
// mixed column.
std::string QueueGridJson(const std::vector<QueueLine>& lines) {
  history::LineOptions options;
  options.withSummary = true;
  std::string out;
  for (const QueueLine& line : lines) {
    for (const std::optional<QueueCell>& cell : line.cells) {
      // Cells that are unmeasured, or measured but without a record, add nothing.
      if (cell && cell->record) out += history::QueueRecordLine(*cell->record, options) + "\n";
    }
  }
  return out;
}

}  // namespace ui
