/*
 * Turns a series' points into one filled path that stands in for a stroked line. The span from the
 * first to the last drawn x is split into columns `columnWidth` wide. Each segment adds to every
 * column it crosses the highest and lowest y it reaches there. Neighbouring non-empty columns are
 * then joined into runs. Each run becomes one polygon whose top follows the columns' tops and
 * whose bottom follows their bottoms, each widened by half the pen's thickness. For a dashed
 * style, a run also ends wherever the distance along the line falls in a gap.
 */
#include "ui/chart_line.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace ui {
namespace {

// What the line covers in one column: its highest and lowest y there.
struct Column {
  double top = std::numeric_limits<double>::infinity();
  double bottom = -std::numeric_limits<double>::infinity();
  // A column nothing was added to still has top at +infinity and bottom at -infinity, so top >
  // bottom marks it empty. After one Add, top equals bottom.
  bool Empty() const { return top > bottom; }
  void Add(double y) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

}  // namespace

QPainterPath LineBand(const std::vector<QPointF>& points, double columnWidth, double left,
                      double right, const LineStyle& style) {
  QPainterPath band;
  // The negated comparisons also turn away a NaN width or NaN edges.
  if (points.empty() || !(columnWidth > 0) || !(right > left)) return band;
  const double half = style.thickness / 2;
  // The ends are found by x rather than taken from the vector's ends, so points out of order still
  // get the full span.
  const auto [leftmost, rightmost] = std::minmax_element(
      points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  const double first = std::max(leftmost->x(), left);
  const double last = std::min(rightmost->x(), right);
  // Points lying wholly left of `left` or right of `right` give last < first, and a non-finite x
  // fails here too: both return the empty path.
  if (!std::isfinite(first) || !std::isfinite(last) || !(last >= first)) return band;
  const auto columnOf = [&](double x) {
    // The clamp keeps every index within 0..count-1. With first = 10 and width 1, x = 12.4 gives
    // floor(2.4) = 2, and any x past `last` gives the last column.
    return static_cast<long long>(std::floor((std::clamp(x, first, last) - first) / columnWidth));
  };
  // With first = 10, last = 13.5 and width 1, columnOf(last) is 3, so there are 4 columns.
  const long long count = columnOf(last) + 1;
  std::vector<Column> columns(static_cast<std::size_t>(count));
  // Straight-line interpolation between the segment's ends. A vertical segment (no x extent) gives
  // its end's y.
  const auto yAt = [](const QPointF& from, const QPointF& to, double x) {
    if (to.x() <= from.x()) return to.y();
    return from.y() + (to.y() - from.y()) * (x - from.x()) / (to.x() - from.x());
  };
  // A lone point forms no segment, so it is put into the first column, where it draws as a short
  // stub.
  if (points.size() == 1 && std::isfinite(points.front().y())) columns.front().Add(points.front().y());
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Each segment is taken from its left end to its right end, whatever order its points came in.
    const bool forward = points[i - 1].x() <= points[i].x();
    const QPointF& from = forward ? points[i - 1] : points[i];
    const QPointF& to = forward ? points[i] : points[i - 1];
    // A segment with a non-finite coordinate, or one lying wholly outside the drawn span, adds
    // nothing.
    if (!std::isfinite(from.x()) || !std::isfinite(to.x()) || !std::isfinite(from.y()) ||
        !std::isfinite(to.y()) || to.x() < first || from.x() > last) {
      continue;
    }
    // Each column the segment crosses holds the part of it within the column.
    const long long begin = columnOf(from.x());
    // Both ends are clamped into the span, so a segment that starts left of `first` begins in
    // column 0.
    const long long end = columnOf(to.x());
    // x0..x1 is the segment's part within column c. Because the segment is straight, its y at
    // those two x values is its extent in the column. For a segment from (10.5, 0) to (12.5, 4)
    // with width 1, column 1 takes x 11..12 and adds y 1 and 3.
    for (long long c = begin; c <= end; ++c) {
      const double x0 = std::max({from.x(), first, first + static_cast<double>(c) * columnWidth});
      const double x1 = std::min({to.x(), last, first + static_cast<double>(c + 1) * columnWidth});
      Column& column = columns[static_cast<std::size_t>(c)];
      column.Add(yAt(from, to, std::min(x0, x1)));
      column.Add(yAt(from, to, std::max(x0, x1)));
    }
  }

  // Runs of columns drawn, each one polygon: its top edge left to right, its bottom edge back.
  const auto addRun = [&](long long from, long long to) {
    // Each run has 2 points per column plus 4 for its two ends.
    QPolygonF outline;
    outline.reserve(static_cast<qsizetype>(2 * (to - from + 1) + 4));
    const auto xOf = [&](long long c, double within) {
      return std::clamp(first + (static_cast<double>(c) + within) * columnWidth, first, last);
    };
    // A run's ends reach the edges of its end columns; inner columns by their middles.
    const double runLeft = from == 0 ? first - half : xOf(from, 0);
    // Only the first and last columns of the whole band reach half a thickness past the drawn
    // span. A run that ends at a gap stops at its column's edge.
    const double runRight = to == count - 1 ? last + half : xOf(to, 1);
    outline << QPointF(runLeft, columns[static_cast<std::size_t>(from)].top - half);
    for (long long c = from; c <= to; ++c) {
      outline << QPointF(xOf(c, 0.5), columns[static_cast<std::size_t>(c)].top - half);
    }
    outline << QPointF(runRight, columns[static_cast<std::size_t>(to)].top - half);
    outline << QPointF(runRight, columns[static_cast<std::size_t>(to)].bottom + half);
    for (long long c = to; c >= from; --c) {
      outline << QPointF(xOf(c, 0.5), columns[static_cast<std::size_t>(c)].bottom + half);
    }
    outline << QPointF(runLeft, columns[static_cast<std::size_t>(from)].bottom + half);
    band.addPolygon(outline);
    band.closeSubpath();
  };

  // Both lengths must be positive. Otherwise `drawn` stays true and the band is one solid set of
  // runs.
  const bool dashed = style.dash > 0 && style.gap > 0;
  // `along` adds, for each step from one non-empty column to the next, the distance between their
  // middles. With width 1 and middles 3 apart, the step is hypot(1, 3) ≈ 3.16.
  double along = 0;  // length of the line up to the column's middle
  std::optional<long long> runStart;
  double lastMiddle = 0;
  for (long long c = 0; c < count; ++c) {
    const Column& column = columns[static_cast<std::size_t>(c)];
    // An empty column ends the run before it. `along` does not count the gap, so the next column
    // adds only one step from the last middle seen.
    if (column.Empty()) {
      if (runStart) addRun(*runStart, c - 1);
      runStart.reset();
      continue;
    }
    const double middle = (column.top + column.bottom) / 2;
    if (c > 0) along += std::hypot(columnWidth, middle - lastMiddle);
    lastMiddle = middle;
    // With dash 4 and gap 2 the period is 6. Along 5 gives fmod 5, which is not below 4, so that
    // column falls in a gap. Along 7 gives 1, so it is drawn.
    const bool drawn = !dashed || std::fmod(along, style.dash + style.gap) < style.dash;
    if (drawn && !runStart) runStart = c;
    if (!drawn && runStart) {
      addRun(*runStart, c - 1);
      runStart.reset();
    }
  }
  // A run still open at the last column is closed here.
  if (runStart) addRun(*runStart, count - 1);
  // Runs that meet or overlap both stay filled under the winding rule; under the odd-even rule,
  // overlapping parts would be cut out.
  band.setFillRule(Qt::WindingFill);
  return band;
}

}  // namespace ui
