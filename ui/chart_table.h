// The chart as a table, for a screen reader and the keyboard: one line per row and phase, with its
// time, its average, lowest and highest rate, its cliff and the temperatures read meanwhile.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "ui/speed_chart.h"

namespace ui {

// One line of the table: a row's phase, each cell's text (UTF-8).
struct ChartTableLine {
  enum Column { Row, Phase, Time, Average, Lowest, Highest, Cliff, Temperature, ColumnCount };
  int number = 1;
  engine::WorkerPhase phase = engine::WorkerPhase::Write;
  bool compared = false;  // of the earlier record of two compared
  std::array<std::string, ColumnCount> cells;
  bool operator==(const ChartTableLine&) const = default;
};

// The lines of the chart's rows, in their order, each row's phases in the order it ran them.
// Where the chart draws the average and the cliff, these say the same figures.
std::vector<ChartTableLine> ChartTableLines(const std::vector<ChartRow>& rows,
                                            char decimalSeparator = '.');

class ChartTableModel final : public QAbstractTableModel {
 public:
  explicit ChartTableModel(QObject* parent = nullptr);

  // Shows these lines. Lines already shown are changed in place, and only the cells whose text
  // changed are told changed: a live run's table keeps a screen reader's place while it fills.
  void SetLines(std::vector<ChartTableLine> lines);
  const std::vector<ChartTableLine>& Lines() const { return lines_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<ChartTableLine> lines_;
};

}  // namespace ui
