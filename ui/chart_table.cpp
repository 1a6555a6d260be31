/*
 * Turns chart rows into table lines and shows them in a Qt table model. ChartTableLines makes one
 * line per row and phase, in the rows' order. Its cells are texts from the wording functions,
 * figured from the same phase series the chart draws. ChartTableModel::SetLines compares the new
 * lines with those shown, keyed by row number, phase and `compared`. When the new list only adds
 * lines among the shown ones, it inserts those lines and signals just the cells whose text
 * changed. Otherwise it resets the whole table.
 */
#include "ui/chart_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "toolkit/literal_text.h"
#include "wording/chart_text.h"
#include "wording/phase_names.h"
#include "toolkit/utf8_text.h"
#include "wording/run_status_text.h"
#include "wording/speed_text.h"

namespace ui {
namespace {

// The lowest and highest temperature read while the phase ran; none where nothing was read then.
std::optional<std::pair<double, double>> PhaseTemperatures(const run::RowSpeed& speed,
                                                           const run::PhaseSpeed& phase) {
  // A row without a temperature series has no range for any of its phases.
  if (!speed.temperature) return std::nullopt;
  const double from = phase.startSeconds;
  const double to = phase.startSeconds + phase.Seconds();
  std::optional<std::pair<double, double>> range;
  for (const run::TemperatureReading& reading : speed.temperature->readings) {
    // Both ends of the phase count. A phase starting at 10 s and lasting 30 s takes readings from
    // 10 s through 40 s.
    if (reading.seconds < from || reading.seconds > to) continue;
    if (!range) {
      range.emplace(reading.celsius, reading.celsius);
    } else {
      range->first = std::min(range->first, reading.celsius);
      range->second = std::max(range->second, reading.celsius);
    }
  }
  return range;
}

}  // namespace

std::vector<ChartTableLine> ChartTableLines(const std::vector<ChartRow>& rows,
                                            char decimalSeparator) {
  std::vector<ChartTableLine> lines;
  for (const ChartRow& row : rows) {
    for (const run::PhaseSpeed& phase : row.speed.phases) {
      ChartTableLine line;
      line.number = row.number;
      line.phase = phase.phase;
      line.compared = row.compared;
      auto& cells = line.cells;
      cells[ChartTableLine::Row] = row.label;
      cells[ChartTableLine::Phase] = wording::PhaseName(phase.phase);
      // The phase's length is rounded to whole milliseconds, so 12.3456 s becomes 12346 ms.
      cells[ChartTableLine::Time] =
          wording::DurationText(static_cast<std::int64_t>(std::llround(phase.Seconds() * 1000)));
      cells[ChartTableLine::Average] =
          wording::RateText(PhaseAverage(row, phase), decimalSeparator);
      double lowest = std::numeric_limits<double>::infinity();
      double highest = -std::numeric_limits<double>::infinity();
      for (const run::SpeedPoint& point : phase.points) {
        // Non-finite points are skipped. If none are left, lowest stays +infinity and highest
        // -infinity, so `measured` below is false and both cells show the unknown text.
        if (!std::isfinite(point.mbPerSecond)) continue;
        lowest = std::min(lowest, point.mbPerSecond);
        highest = std::max(highest, point.mbPerSecond);
      }
      const bool measured = lowest <= highest;
      cells[ChartTableLine::Lowest] =
          measured ? wording::RateText(lowest, decimalSeparator) : wording::UnknownText();
      cells[ChartTableLine::Highest] =
          measured ? wording::RateText(highest, decimalSeparator) : wording::UnknownText();
      // Only a Write phase is looked at for a cliff. Every other phase shows the unknown text in
      // that column.
      if (phase.phase != engine::WorkerPhase::Write) {
        cells[ChartTableLine::Cliff] = wording::UnknownText();
      } else if (const std::optional<run::SpeedCliff> cliff = PhaseCliff(row, phase)) {
        cells[ChartTableLine::Cliff] = wording::CliffText(*cliff, decimalSeparator);
      } else {
        cells[ChartTableLine::Cliff] = wording::NoCliffText();
      }
      const auto temperatures = PhaseTemperatures(row.speed, phase);
      cells[ChartTableLine::Temperature] =
          temperatures ? wording::PhaseTemperatureText(temperatures->first, temperatures->second)
                       : wording::UnknownText();
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

ChartTableModel::ChartTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ChartTableModel::SetLines(std::vector<ChartTableLine> lines) {
  const auto sameLine = [](const ChartTableLine& a, const ChartTableLine& b) {
    return a.number == b.number && a.phase == b.phase && a.compared == b.compared;
  };
  // A live run only adds lines (a row's next phase, a row started later), among those shown: each
  // is inserted where it goes. Anything else (other records) starts the table afresh.
  std::size_t kept = 0;
  // `kept` counts how many shown lines turn up, in their order, among the new lines. If the shown
  // lines are [A, B] and the new ones are [A, X, B], then kept is 2, which equals lines_.size().
  for (const ChartTableLine& line : lines) {
    if (kept < lines_.size() && sameLine(line, lines_[kept])) ++kept;
  }
  // If the table is empty, or if a shown line is missing or moved, the model resets instead of
  // inserting.
  if (lines_.empty() || kept != lines_.size()) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
    return;
  }
  // Every shown line appears in order among the new ones, so a mismatch at position i can only be
  // a new line. Inserting it there makes lines_[i] match. For shown [A, B] and new [A, X, B], i =
  // 0 matches, X is inserted at 1, and B then matches at 2.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = static_cast<int>(i);
    if (i >= lines_.size() || !sameLine(lines[i], lines_[i])) {
      beginInsertRows({}, row, row);
      lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i), std::move(lines[i]));
      endInsertRows();
      continue;
    }
    // For a matching line, only cells whose text differs are replaced and signalled, one index at
    // a time.
    for (int column = 0; column < ChartTableLine::ColumnCount; ++column) {
      std::string& shown = lines_[i].cells[static_cast<std::size_t>(column)];
      std::string& now = lines[i].cells[static_cast<std::size_t>(column)];
      if (shown == now) continue;
      shown = std::move(now);
      emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
    }
  }
}

int ChartTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int ChartTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ChartTableLine::ColumnCount;
}

QVariant ChartTableModel::data(const QModelIndex& index, int role) const {
  // Past the last line, or for an invalid index, the view gets an empty value.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ChartTableLine& line = lines_[static_cast<std::size_t>(index.row())];
  const std::string& cell = line.cells[static_cast<std::size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      return toolkit::Utf8(cell);
    case Qt::ToolTipRole:
      // The drive's part of a row's label comes from the system.
      return index.column() == ChartTableLine::Row ? toolkit::LiteralText(toolkit::Utf8(cell))
                                                    : QVariant();
    case Qt::TextAlignmentRole:
      // The Time, Average, Lowest and Highest columns are aligned right, so their digits line up.
      if (index.column() >= ChartTableLine::Time && index.column() <= ChartTableLine::Highest) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      }
      return {};
    default:
      return {};
  }
}

QVariant ChartTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < ChartTableLine::ColumnCount) {
    // The column titles come from the wording list, indexed by section in the Column enum's order.
    return toolkit::Utf8(wording::ChartTableColumns()[static_cast<std::size_t>(section)]);
  }
  // The window hides the row headers; a screen reader names each line by its row and phase.
  if (orientation == Qt::Vertical && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) &&
      section >= 0 && section < rowCount()) {
    const ChartTableLine& line = lines_[static_cast<std::size_t>(section)];
    return toolkit::Utf8(wording::ChartTableLineName(line.number, line.phase));
  }
  // Every other header request falls back to the base class.
  return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace ui
