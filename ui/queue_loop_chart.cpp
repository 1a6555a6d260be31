/*
 * Draws a deep-queue test's rates loop by loop with QPainter. Render builds a Canvas from the
 * palette and the painter's font, draws the legend first, then sizes the Plot below where the
 * legend ended. It then paints the axis, bars, loop title, medians and frame in that order, so
 * each later stroke lies over the earlier ones. paintEvent and ToImage both go through Render, so
 * the screen and the image match. SetSeries stores the series and rebuilds the accessible
 * description before asking for a repaint; QueueChartWindow wraps one chart with a close button.
 */
#include "ui/queue_loop_chart.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/chart_axes.h"
#include "ui/speed_chart.h"
#include "wording/queue_record_texts.h"

namespace ui {
namespace {

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Counts as dark when the window colour's lightness is below 128, the middle of its 0..255 range.
bool IsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// Decimals follow the tick step: a step of 0.25 gives ceil(0.60) = 1 decimal, and 0.05 gives
// ceil(1.30) = 2. A step of 1 or more shows whole numbers.
QString TickText(double value, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  return QString::number(value, 'f', decimals);
}

// What every step of the drawing shares: the painter, the page's size, its colours and its font.
struct Canvas {
  // A reference, so a Canvas must not outlive the painter it was made from.
  QPainter& painter;
  QSizeF size;
  bool dark = false;
  QColor base;
  QColor text;
  QColor grid;
  QFontMetricsF metrics;
  double line = 0;  // a line of text's height
};

// Metrics come from the painter's current font, so any font change must be made before this is
// called.
Canvas CanvasOf(QPainter& painter, const QSizeF& size, const QPalette& palette) {
  const bool dark = IsDark(palette);
  const QFontMetricsF metrics(painter.font());
  return {painter,
          size,
          dark,
          palette.color(QPalette::Base),
          palette.color(QPalette::Text),
          dark ? QColor(0x50, 0x50, 0x50) : QColor(0xdd, 0xdd, 0xdd),
          metrics,
          metrics.height()};
}

// The plot's rectangle and its rate axis (MB/s), the ticks' labels to its left.
struct Plot {
  QRectF area;
  ChartAxis axis;
  double labelWidth = 0;
  // Maps a rate in MB/s to y: the axis fraction is measured up from the plot's bottom edge, so a
  // fraction of 0 lands on the bottom and 1 on the top.
  double Y(double mbPerSecond) const {
    return area.bottom() - axis.Fraction(mbPerSecond) * area.height();
  }
};

QColor SeriesColour(const Canvas& canvas, std::size_t index) {
  // Series index 0 takes SpeedChart's row colour 1, so the chart's colours follow that palette
  // from its first row on.
  return SpeedChart::RowColour(static_cast<int>(index) + 1, canvas.dark);
}

// A series' mark, a legend's swatch or a bar: its colour, hatched for the earlier record.
void FillMark(const Canvas& canvas, const QRectF& rect, std::size_t index, bool compared) {
  canvas.painter.fillRect(rect, SeriesColour(canvas, index));
  // The hatch is drawn in the page's base colour over the series colour, so the earlier record
  // shows striped in the same hue.
  if (compared) canvas.painter.fillRect(rect, QBrush(canvas.base, Qt::BDiagPattern));
}

void DrawEmptyText(const Canvas& canvas) {
  canvas.painter.setPen(canvas.text);
  canvas.painter.drawText(QRectF(QPointF(0, 0), canvas.size), Qt::AlignCenter,
                          Utf8(wording::QueueChartEmptyText()));
}

// One line per series, with its median; plain text. Returns where the legend ends.
double DrawLegend(const Canvas& canvas, const std::vector<QueueChartSeries>& series) {
  const double width = canvas.size.width();
  // Entries start 8 px from the top; each one then moves down a text line plus 2 px.
  double top = 8;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const QueueChartSeries& s = series[i];
    // The swatch is 14 px wide and inset 3 px at the top and bottom of its text line.
    FillMark(canvas, QRectF(10, top + 3, 14, canvas.line - 6), i, s.compared);
    canvas.painter.setPen(canvas.text);
    // The median first: a long drive name is what gives way.
    const QString entry = Utf8(wording::QueueMedianText(s.median, '.') + "　" + s.label);
    canvas.painter.drawText(QRectF(30, top, width - 40, canvas.line),
                            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                            canvas.metrics.elidedText(entry, Qt::ElideRight, width - 40));
    top += canvas.line + 2;
  }
  return top;
}

// The longest series sets the number of bar groups; shorter series leave their slot empty in the
// later groups.
std::size_t MostLoops(const std::vector<QueueChartSeries>& series) {
  std::size_t loops = 0;
  for (const QueueChartSeries& s : series) loops = std::max(loops, s.loopRates.size());
  return loops;
}

// The plot from `top` down, its axis up to the fastest loop, room left for the ticks' labels
// and, below, for the loops' numbers and the axis' title.
Plot PlotBelow(const Canvas& canvas, const std::vector<QueueChartSeries>& series, double top) {
  double highest = 0;
  for (const QueueChartSeries& s : series) {
    // Rates arrive in bytes per second and become MB/s (10^6 bytes) here.
    for (const double rate : s.loopRates) highest = std::max(highest, rate / 1e6);
  }
  // The 1e-3 MB/s floor keeps the axis from being built on zero when every rate is zero or no
  // series has a loop.
  const ChartAxis axis = RateAxis(std::max(highest, 1e-3));
  double labelWidth = 0;
  for (const double tick : axis.ticks) {
    labelWidth = std::max(labelWidth, canvas.metrics.horizontalAdvance(TickText(tick, axis.step)));
  }
  // The area leaves labelWidth + 18 on the left and 12 px on the right, plus two text lines and 10
  // px below for the loop numbers and the title. For example, a 640 px width with 30 px labels
  // gives x = 48 and width = 580. On a small widget the area can come out too small; Render checks
  // for that.
  const QRectF area(labelWidth + 18, top, canvas.size.width() - labelWidth - 30,
                    canvas.size.height() - top - 2 * canvas.line - 10);
  return {area, axis, labelWidth};
}

// Ticks and their grid lines; the axis' title above it.
void DrawRateAxis(const Canvas& canvas, const Plot& plot) {
  QPainter& painter = canvas.painter;
  const double line = canvas.line;
  painter.setPen(canvas.text);
  // The title sits 1.5 lines above the plot, inside the two lines that Render leaves above it.
  painter.drawText(QRectF(4, plot.area.top() - 1.5 * line - 2, canvas.size.width(), line),
                   Qt::AlignLeft | Qt::AlignVCenter, Utf8(wording::QueueChartRateAxisText()));
  for (const double tick : plot.axis.ticks) {
    painter.setPen(QPen(canvas.grid, 1));
    painter.drawLine(QPointF(plot.area.left(), plot.Y(tick)),
                     QPointF(plot.area.right(), plot.Y(tick)));
    painter.setPen(canvas.text);
    // Labels are right-aligned in a box starting at x = 4 and ending at labelWidth + 12, which is
    // 6 px left of the plot.
    painter.drawText(QRectF(4, plot.Y(tick) - line / 2, plot.labelWidth + 8, line),
                     Qt::AlignRight | Qt::AlignVCenter, TickText(tick, plot.axis.step));
  }
}

// A group of bars per loop, one bar per series; its number below.
void DrawBars(const Canvas& canvas, const Plot& plot, const std::vector<QueueChartSeries>& series) {
  const std::size_t loops = MostLoops(series);
  const double count = static_cast<double>(series.size());
  // The max with 1 keeps the division defined when no series has a loop; in that case the loop
  // below draws nothing.
  const double group = plot.area.width() / static_cast<double>(std::max<std::size_t>(loops, 1));
  // Each bar gets 70% of its group shared among the series, capped at 48 px. A 100 px group with 2
  // series gives 35 px bars. count is never zero here because Render returns early on an empty
  // series list.
  const double bar = std::min(48.0, group * 0.7 / count);
  for (std::size_t loop = 0; loop < loops; ++loop) {
    const double middle = plot.area.left() + group * (static_cast<double>(loop) + 0.5);
    // The group's bars are centred on its middle.
    const double first = middle - bar * count / 2;
    for (std::size_t i = 0; i < series.size(); ++i) {
      const QueueChartSeries& s = series[i];
      if (loop >= s.loopRates.size()) continue;
      const double top = plot.Y(s.loopRates[loop] / 1e6);
      // Each bar is drawn 2 px narrower than its slot, which leaves a gap between neighbours.
      FillMark(canvas,
               QRectF(first + bar * static_cast<double>(i), top, bar - 2, plot.area.bottom() - top),
               i, s.compared);
    }
    canvas.painter.setPen(canvas.text);
    // Loops are numbered from 1 under their group.
    canvas.painter.drawText(QRectF(middle - group / 2, plot.area.bottom() + 2, group, canvas.line),
                            Qt::AlignCenter, QString::number(loop + 1));
  }
}

void DrawLoopAxisTitle(const Canvas& canvas, const Plot& plot) {
  canvas.painter.setPen(canvas.text);
  canvas.painter.drawText(QRectF(plot.area.left(), plot.area.bottom() + canvas.line + 4,
                                 plot.area.width(), canvas.line),
                          Qt::AlignCenter, Utf8(wording::QueueChartLoopAxisText()));
}

// The medians, dashed across the plot, over the bars.
void DrawMedians(const Canvas& canvas, const Plot& plot,
                 const std::vector<QueueChartSeries>& series) {
  for (std::size_t i = 0; i < series.size(); ++i) {
    const QColor colour = SeriesColour(canvas, i);
    // The dash is lighter than the fill on a dark page and darker on a light one, so it stands out
    // against bars of the same colour.
    canvas.painter.setPen(
        QPen(canvas.dark ? colour.lighter(140) : colour.darker(160), 2, Qt::DashLine));
    const double at = plot.Y(series[i].median / 1e6);
    canvas.painter.drawLine(QPointF(plot.area.left(), at), QPointF(plot.area.right(), at));
  }
}

// The axes' lines, over everything.
void DrawFrame(const Canvas& canvas, const Plot& plot) {
  canvas.painter.setPen(QPen(canvas.text, 1));
  canvas.painter.drawLine(plot.area.bottomLeft(), plot.area.bottomRight());
  canvas.painter.drawLine(plot.area.bottomLeft(), plot.area.topLeft());
}

}  // namespace

QueueLoopChart::QueueLoopChart(QWidget* parent) : QWidget(parent) {
  setAccessibleName(Utf8(wording::QueueChartTitle()));
  setFocusPolicy(Qt::StrongFocus);
}

// Each series gives one description line; trimmed() removes the final newline.
void QueueLoopChart::SetSeries(std::vector<QueueChartSeries> series) {
  series_ = std::move(series);
  std::string description;
  for (const QueueChartSeries& s : series_) {
    description += wording::QueueChartDescription(s.label, s.loopRates, s.median, '.') + '\n';
  }
  setAccessibleDescription(Utf8(description).trimmed());
  update();
}

void QueueLoopChart::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  Render(painter, size());
}

QImage QueueLoopChart::ToImage(qreal scale) const {
  // The image has scale times the widget's pixels (640x360 at 2 gives 1280x720), while the device
  // pixel ratio lets Render keep drawing in widget coordinates.
  QImage image((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  QPainter painter(&image);
  Render(painter, size());
  return image;
}

void QueueLoopChart::Render(QPainter& painter, const QSizeF& size) const {
  const Canvas canvas = CanvasOf(painter, size, palette());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(QPointF(0, 0), size), canvas.base);
  // With no series there is no legend or plot, only the centred message.
  if (series_.empty()) {
    DrawEmptyText(canvas);
    return;
  }
  const double legendBottom = DrawLegend(canvas, series_);
  // Room for the axis' title, above the top tick's label.
  const Plot plot = PlotBelow(canvas, series_, legendBottom + 2 * canvas.line);
  // When the remaining space is too small, only the legend is drawn.
  if (plot.area.width() < 20 || plot.area.height() < 20) return;
  DrawRateAxis(canvas, plot);
  DrawBars(canvas, plot, series_);
  DrawLoopAxisTitle(canvas, plot);
  DrawMedians(canvas, plot, series_);
  DrawFrame(canvas, plot);
}

QueueChartWindow::QueueChartWindow(QWidget* parent) : toolkit::SideWindow(parent) {
  setObjectName(QStringLiteral("QueueChartWindow"));
  setWindowTitle(Utf8(wording::QueueChartTitle()));
  // The chart takes the stretch in the layout, so resizing the window resizes the plot; the button
  // row keeps its height.
  chart_ = new QueueLoopChart(this);
  chart_->setObjectName(QStringLiteral("QueueChart"));
  close_ = new QPushButton(Utf8(wording::QueueChartCloseText()), this);
  close_->setObjectName(QStringLiteral("cmdCloseQueueChart"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chart_, 1);
  layout->addLayout(buttons);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  // 680x440 is the starting size, passed through ResizeWithinScreen.
  ResizeWithinScreen(QSize(680, 440));
}

void QueueChartWindow::ShowSeries(std::vector<QueueChartSeries> series) {
  chart_->SetSeries(std::move(series));
}

}  // namespace ui
