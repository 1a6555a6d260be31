// The tables of `korvalo-cli history`: the rows and the deep-queue tests of `list`, printed a
// record at a time (a history of a million records is never held), and the comparisons. Each
// table has forms from wide to narrow and takes the widest that fits the console's width: the
// wide one says everything as the report does, the narrow ones abbreviate (explained once, under
// the table), round and cut names. Numbers are set to the right; units are said in the headers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/text_table.h"
#include "history/history_record.h"
#include "history/queue_record.h"
#include "history/sustained_record_line.h"

namespace cli {

// One form of a table of records. Its third column is the records' host, shown only where the
// records come from several.
template <typename Record>
struct TableForm {
  std::vector<Column> columns;
  std::function<TableRow(const Record&)> cells;
  std::string legend;  // said once under the table; empty for none
};
inline constexpr std::size_t kHostColumn = 2;

// A table of records printed a record at a time: every record it will print is measured first
// (Measure, or Render for a record whose cells are kept elsewhere), then it takes the widest of
// its forms that fits (Head), and prints each record on its own (Line, LineOfRendered).
template <typename Record>
class StreamedTable {
 public:
  // forms: widest first.
  StreamedTable(std::vector<TableForm<Record>> forms, std::size_t width)
      : forms_(std::move(forms)), width_(width) {
    for (const TableForm<Record>& form : forms_) {
      layouts_[1].emplace_back(form.columns);
      std::vector<Column> columns = form.columns;
      columns.erase(columns.begin() + kHostColumn);
      layouts_[0].emplace_back(std::move(columns));
    }
  }

  void Measure(const Record& record) {
    for (std::size_t i = 0; i < forms_.size(); ++i) MeasureCells(i, forms_[i].cells(record).cells);
  }
  // Measures the record and gives its cells in every form, as LineOfRendered takes them.
  std::string Render(const Record& record) {
    std::string text;
    for (std::size_t i = 0; i < forms_.size(); ++i) {
      const std::vector<std::string> cells = forms_[i].cells(record).cells;
      MeasureCells(i, cells);
      for (const std::string& cell : cells) text += cell + kCellEnd;
      text += kFormEnd;
    }
    return text;
  }
  // Chooses the form, with a host column or not, and returns its header line.
  std::string Head(bool hosts) {
    hosts_ = hosts;
    std::vector<TableLayout>& layouts = layouts_[hosts ? 1 : 0];
    chosen_ = forms_.size() - 1;
    for (std::size_t i = 0; i < forms_.size(); ++i) {
      const bool fits = width_ == 0 || (i == 0 ? layouts[i].Width() <= width_
                                               : layouts[i].NarrowestWidth() <= width_);
      if (fits) {
        chosen_ = i;
        break;
      }
    }
    layouts[chosen_].Fit(width_);
    return layouts[chosen_].Header();
  }
  std::string Line(const Record& record) const {
    return LineOfCells(forms_[chosen_].cells(record));
  }
  std::string LineOfRendered(std::string_view rendered) const {
    for (std::size_t form = 0; form < chosen_; ++form) {
      rendered.remove_prefix(rendered.find(kFormEnd) + 1);
    }
    rendered = rendered.substr(0, rendered.find(kFormEnd));
    TableRow row({});
    for (std::size_t end; (end = rendered.find(kCellEnd)) != std::string_view::npos;) {
      row.cells.emplace_back(rendered.substr(0, end));
      rendered.remove_prefix(end + 1);
    }
    return LineOfCells(std::move(row));
  }
  // The chosen form's legend, wrapped to the width; empty for none.
  std::string Legend() const;

 private:
  // What ends a cell and a form in Render's text: characters no cell holds (text from the system
  // is shown in its visible form).
  static constexpr char kCellEnd = '\x1f';
  static constexpr char kFormEnd = '\x1e';

  void MeasureCells(std::size_t form, std::vector<std::string> cells) {
    layouts_[1][form].Measure(cells);
    cells.erase(cells.begin() + kHostColumn);
    layouts_[0][form].Measure(cells);
  }
  std::string LineOfCells(TableRow row) const {
    if (!hosts_) row.cells.erase(row.cells.begin() + kHostColumn);
    return layouts_[hosts_ ? 1 : 0][chosen_].Line(row);
  }

  std::vector<TableForm<Record>> forms_;
  std::vector<TableLayout> layouts_[2];  // without the host column, and with it
  std::size_t width_;
  std::size_t chosen_ = 0;
  bool hosts_ = false;
};

// `history list`'s forms for rows, and for deep-queue tests.
std::vector<TableForm<history::HistoryRecord>> RowListForms(const Console& console);
std::vector<TableForm<history::QueueRecord>> TestListForms(const Console& console);

// `history compare`'s table and the notes under it, the earlier record first.
std::string RowComparisonText(const history::HistoryRecord& before,
                              const history::HistoryRecord& after, const Console& console);
std::string TestComparisonText(const history::QueueRecord& before,
                               const history::QueueRecord& after, const Console& console);
std::string SustainedComparisonText(const history::SustainedRecord& before,
                                    const history::SustainedRecord& after, const Console& console);

// `text` wrapped to the console's width (kDefaultWidth under --wide).
std::string Wrapped(const std::string& text, const Console& console);

template <typename Record>
std::string StreamedTable<Record>::Legend() const {
  const std::string& legend = forms_[chosen_].legend;
  if (legend.empty()) return {};
  return WrapToWidth(legend, width_ == 0 ? Console::kDefaultWidth : width_);
}

}  // namespace cli
