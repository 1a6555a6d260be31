// A series' line as the chart draws it: the outline of a band of the pen's thickness through its
// points, reduced to the pixel columns it crosses. However many points a series has, and however
// they zigzag (a saw of zeros in an old record), the outline has at most a few points per column,
// so drawing it costs what the chart's width does. (Stroking such a zigzag with a pen wider than a
// pixel costs seconds: every turn back makes the stroke's outline cross itself.)
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace ui {

struct LineStyle {
  double thickness = 1.6;
  // Dashed: so long drawn, so long left out, along the line; 0 for a solid line.
  double dash = 0;
  double gap = 0;
};

// The band through `points` (ordered by x), within x from `left` to `right`, for columns
// `columnWidth` wide (a device pixel); empty for no points.
QPainterPath LineBand(const std::vector<QPointF>& points, double columnWidth, double left,
                      double right, const LineStyle& style);

}  // namespace ui
