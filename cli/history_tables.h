// The tables of `korvalo-cli history`: the rows and the deep-queue tests of `list`, printed a
// record at a time (a history of a million records is never held), and the comparisons. Each
// table has forms from wide to narrow and takes the widest that fits the console's width: the
// wide one says everything as the report does, the narrow ones abbreviate (explained once, under
// the table), round and cut names. Numbers are set to the right; units are said in the headers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/text_table.h"
#include "history/history_record.h"
#include "history/queue_record.h"

namespace cli {

// One form of a table of records.
template <typename Record>
struct TableForm {
  std::vector<Column> columns;
  std::function<TableRow(const Record&)> cells;
  std::string legend;  // said once under the table; empty for none
};

// A table of records printed a record at a time: every record it will print is measured first
// (Measure), then it takes the widest of its forms that fits (Head), and prints each record on
// its own (Line).
template <typename Record>
class StreamedTable {
 public:
  // forms: widest first.
  StreamedTable(std::vector<TableForm<Record>> forms, std::size_t width)
      : forms_(std::move(forms)), width_(width) {
    for (const TableForm<Record>& form : forms_) layouts_.emplace_back(form.columns);
  }

  void Measure(const Record& record) {
    for (std::size_t i = 0; i < forms_.size(); ++i) layouts_[i].Measure(forms_[i].cells(record).cells);
    ++measured_;
  }
  std::size_t Measured() const { return measured_; }
  // Chooses the form and returns its header line.
  std::string Head() {
    chosen_ = forms_.size() - 1;
    for (std::size_t i = 0; i < forms_.size(); ++i) {
      const bool fits = width_ == 0 || (i == 0 ? layouts_[i].Width() <= width_
                                               : layouts_[i].NarrowestWidth() <= width_);
      if (fits) {
        chosen_ = i;
        break;
      }
    }
    layouts_[chosen_].Fit(width_);
    return layouts_[chosen_].Header();
  }
  std::string Line(const Record& record) const {
    return layouts_[chosen_].Line(forms_[chosen_].cells(record));
  }
  // The chosen form's legend, wrapped to the width; empty for none.
  std::string Legend() const;

 private:
  std::vector<TableForm<Record>> forms_;
  std::vector<TableLayout> layouts_;
  std::size_t width_;
  std::size_t chosen_ = 0;
  std::size_t measured_ = 0;
};

// `history list`'s forms for rows, and for deep-queue tests; hosts: with a host column.
std::vector<TableForm<history::HistoryRecord>> RowListForms(const Console& console, bool hosts);
std::vector<TableForm<history::QueueRecord>> TestListForms(const Console& console, bool hosts);

// `history compare`'s table and the notes under it, the earlier record first.
std::string RowComparisonText(const history::HistoryRecord& before,
                              const history::HistoryRecord& after, const Console& console);
std::string TestComparisonText(const history::QueueRecord& before,
                               const history::QueueRecord& after, const Console& console);

// `text` wrapped to the console's width (kDefaultWidth under --wide).
std::string Wrapped(const std::string& text, const Console& console);

template <typename Record>
std::string StreamedTable<Record>::Legend() const {
  const std::string& legend = forms_[chosen_].legend;
  if (legend.empty()) return {};
  return WrapToWidth(legend, width_ == 0 ? Console::kDefaultWidth : width_);
}

}  // namespace cli
