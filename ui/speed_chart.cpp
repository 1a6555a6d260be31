/*
 * Draws each row's transfer rate over time as one widget: a legend, a lane per row naming its
 * phases, and axes with ticks. Each phase gets its line and dotted average, the write phase its
 * cliff, and the line nearest the pointer a readout. LayoutFor derives all geometry from the
 * widget's size and font, and both painting and hit testing use it, so they agree. The chart is
 * rendered once into a cached pixmap until Redraw, a resize or a ratio change invalidates it,
 * while the hover is painted over it on every paint. RenderChart also serves PNG and SVG export;
 * for SVG the texts are collected through Drawing::Put and written afterwards as whole elements.
 */
#include "ui/speed_chart.h"

#include <QBuffer>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

#include "toolkit/utf8_text.h"
#include "ui/chart_line.h"
#include "wording/chart_text.h"
#include "wording/phase_names.h"

namespace ui {
namespace {

using toolkit::Utf8;

// Margin around and between the chart's parts, in logical pixels.
constexpr double kPad = 8;
// Length of a row's line sample in the legend.
constexpr double kSwatch = 22;
// Furthest vertical distance from the pointer at which a line or an average still counts as
// hovered.
constexpr double kHitPixels = 24;

// The x of a chart time, the y of a rate.
struct Scale {
  QRectF plot;
  ChartAxis time;
  ChartAxis rate;
  // Time runs linearly from the plot's left edge at 0 to its right edge at time.max; with a max of
  // 60 s, 15 s lies a quarter of the way across.
  double X(double seconds) const { return plot.left() + plot.width() * seconds / time.max; }
  // rate.Fraction gives 0 to 1 up the axis; it is subtracted from the bottom because screen y
  // grows downward.
  double Y(double mbPerSecond) const {
    return plot.bottom() - plot.height() * rate.Fraction(mbPerSecond);
  }
  // Inverse of X, used by hit testing to turn the pointer's x into chart seconds.
  double Seconds(double x) const { return (x - plot.left()) / plot.width() * time.max; }
};

// The middle of each span of a phase, as chart points.
std::vector<QPointF> LineOf(const Scale& scale, double phaseStart, const run::PhaseSpeed& phase) {
  // Each point's rate is placed at the middle of its span, which runs from the previous point's
  // seconds to its own: points at 1 s and 3 s in a phase starting at 10 s get x for 10.5 s and 12
  // s.
  std::vector<QPointF> line;
  line.reserve(phase.points.size());
  double from = 0;
  for (const run::SpeedPoint& point : phase.points) {
    line.emplace_back(scale.X(phaseStart + (from + point.seconds) / 2), scale.Y(point.mbPerSecond));
    from = point.seconds;
  }
  return line;
}

// The rate over the span that holds `seconds` (from the phase's start); none outside the phase.
std::optional<double> RateAt(const run::PhaseSpeed& phase, double seconds) {
  if (phase.points.empty() || seconds < 0 || seconds > phase.Seconds()) return std::nullopt;
  // lower_bound finds the first point whose end is at or after seconds, i.e. the span holding it:
  // with points ending at 1 s and 3 s, 2 s picks the second.
  const auto found = std::lower_bound(
      phase.points.begin(), phase.points.end(), seconds,
      [](const run::SpeedPoint& point, double at) { return point.seconds < at; });
  // Past the last point but still within the phase's length, the last span's rate is used.
  if (found == phase.points.end()) return phase.points.back().mbPerSecond;
  return found->mbPerSecond;
}

}  // namespace

SpeedChart::SpeedChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SpeedChart"));
  setMouseTracking(true);
  // Opaque painting holds because every render first fills the whole area with the base colour.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QString::fromUtf8("速さのグラフ"));
}

QColor SpeedChart::RowColour(int number, bool dark) {
  // Four colours told apart also by most colour-blind eyes, lighter on a dark background.
  static const QColor kLight[] = {QColor(0x1f, 0x5f, 0xbf), QColor(0xd9, 0x5f, 0x02),
                                  QColor(0x1b, 0x9e, 0x77), QColor(0xb0, 0x30, 0x90)};
  static const QColor kDark[] = {QColor(0x6f, 0xa8, 0xff), QColor(0xff, 0xa0, 0x4a),
                                 QColor(0x4f, 0xd8, 0xa8), QColor(0xf0, 0x7c, 0xd4)};
  // Numbers below 1 are treated as 1, and the colours repeat every four rows: row 5 takes row 1's
  // colour.
  const int index = (std::max(number, 1) - 1) % 4;
  return dark ? kDark[index] : kLight[index];
}

void SpeedChart::SetRows(std::vector<ChartRow> rows) {
  rows_ = std::move(rows);
  // highest_ covers every finite point and every average; lowest_ becomes the smallest positive
  // finite average, staying zero while none is seen.
  highest_ = 0;
  lowest_ = 0;
  double highestAverage = 0;
  for (const ChartRow& row : rows_) {
    for (const run::PhaseSpeed& phase : row.speed.phases) {
      for (const run::SpeedPoint& point : phase.points) {
        if (std::isfinite(point.mbPerSecond)) highest_ = std::max(highest_, point.mbPerSecond);
      }
      const double average = PhaseAverage(row, phase);
      highest_ = std::max(highest_, average);
      highestAverage = std::max(highestAverage, average);
      // With averages of 40 and 300, 300 is at most ten times 40, so lowest_ is cleared below;
      // with 20 and 300 it stays 20 and goes to RateAxis.
      if (average > 0 && std::isfinite(average)) {
        lowest_ = lowest_ > 0 ? std::min(lowest_, average) : average;
      }
    }
  }
  // The axis turns logarithmic only where the phases' averages differ so, not for a spike.
  if (highestAverage <= 10 * lowest_) lowest_ = 0;
  // The old hover's row index may not exist among the new rows, so it is dropped.
  hover_.reset();
  updateGeometry();
  Redraw();
}

void SpeedChart::SetTimeSpan(double seconds) {
  // An unchanged span leaves the cached picture valid.
  if (seconds == timeSpan_) return;
  timeSpan_ = seconds;
  Redraw();
}

void SpeedChart::SetLive(bool live) {
  if (live == live_) return;
  live_ = live;
  Redraw();
}

void SpeedChart::Redraw() {
  // Invalidates the cached picture; paintEvent renders it again on the paint that update
  // schedules.
  pictureValid_ = false;
  update();
}

void SpeedChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The cached picture was laid out for the old size.
  pictureValid_ = false;
}

void SpeedChart::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // These changes alter colours, font metrics or tick texts, so the picture must be rendered
  // again.
  switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LocaleChange:
      Redraw();
      break;
    default:
      break;
  }
}

// Qt's lightness runs from 0 to 255, so this tests whether the base colour lies below the middle.
bool SpeedChart::Dark() const { return palette().color(QPalette::Base).lightness() < 128; }

QSize SpeedChart::sizeHint() const { return {860, 460}; }
QSize SpeedChart::minimumSizeHint() const { return {420, 180}; }

double PhaseAverage(const ChartRow& row, const run::PhaseSpeed& phase) {
  const auto listed = row.listed.find(phase.phase);
  // A value listed for the phase wins over the one computed from its points, so the average line
  // matches the listed figure.
  return listed != row.listed.end() ? listed->second : phase.AverageMBps();
}

std::optional<run::SpeedCliff> PhaseCliff(const ChartRow& row, const run::PhaseSpeed& phase) {
  // Only the write phase carries a cliff, taken from the row's verdicts.
  return phase.phase == engine::WorkerPhase::Write ? row.speed.verdicts.writeCliff : std::nullopt;
}

double SpeedChart::EndSeconds() const {
  // The span set by SetTimeSpan is the minimum; any phase ending later, counted from its row's
  // start, stretches the axis to that end.
  double end = timeSpan_;
  for (const ChartRow& row : rows_) {
    for (const run::PhaseSpeed& phase : row.speed.phases) {
      end = std::max(end, row.startSeconds + phase.startSeconds + phase.Seconds());
    }
  }
  return end;
}

SpeedChart::Layout SpeedChart::LayoutFor(const QSizeF& size) const {
  const QFontMetricsF metrics(font());
  const double line = metrics.height();
  Layout layout;
  double legendLines = 0;
  // One line per row plus one per note: two rows with one note each need four lines.
  for (const ChartRow& row : rows_) legendLines += 1 + static_cast<double>(row.notes.size());
  layout.legend = QRectF(kPad, kPad, size.width() - 2 * kPad, legendLines * line);
  layout.laneHeight = line + 4;
  // The gap below the legend is left out when there is no row, and hence no legend.
  const double lanesTop = layout.legend.bottom() + (rows_.empty() ? 0 : kPad);

  layout.rate = RateAxis(lowest_, highest_);
  layout.time = TimeAxis(EndSeconds());

  // Room on the left for the widest rate label, below for the time labels and the axis title.
  double labelWidth = metrics.horizontalAdvance(Utf8(wording::RateAxisTitle()));
  for (const double tick : layout.rate.ticks) {
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(
                                          Utf8(wording::TickText(tick, layout.rate.StepAt(tick)))));
  }
  const double left = kPad + labelWidth + 6;
  // Half the width of four digits is kept free on the right, so a time label centred on the right
  // edge is not cut.
  const double right = size.width() - kPad - metrics.horizontalAdvance(QStringLiteral("0000")) / 2;
  const double lanesHeight = layout.laneHeight * static_cast<double>(rows_.size());
  // The rate axis' title sits above the plot, at its top left, clear of the top tick's label.
  const double plotTop = lanesTop + lanesHeight + 1.5 * line + 6;
  // Two lines below the plot hold the time tick labels and the time axis title.
  const double plotBottom = size.height() - kPad - 2 * line - 6;
  layout.lanes = QRectF(left, lanesTop, std::max(1.0, right - left), lanesHeight);
  // Both sizes are kept at least 1, so Scale never divides by a zero width on a tiny widget.
  layout.plot = QRectF(left, plotTop, std::max(1.0, right - left), std::max(1.0, plotBottom - plotTop));
  return layout;
}

std::optional<SpeedChart::Hit> SpeedChart::HitAt(QPointF position) const {
  const Layout layout = LayoutFor(size());
  // Pointer positions up to 4 pixels outside the plot still count.
  if (!layout.plot.adjusted(-4, -4, 4, 4).contains(position)) return std::nullopt;
  const Scale scale{layout.plot, layout.time, layout.rate};
  // The pointer's time on the chart; each phase converts it to its own time by subtracting its
  // start.
  const double at = scale.Seconds(position.x());
  std::optional<Hit> best;
  // Starts at the threshold, so only candidates nearer than kHitPixels are kept; the nearest one
  // across all rows and phases wins.
  double bestDistance = kHitPixels;
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    const ChartRow& row = rows_[index];
    for (const run::PhaseSpeed& phase : row.speed.phases) {
      const double start = row.startSeconds + phase.startSeconds;
      const double inPhase = at - start;
      const std::optional<double> rate = RateAt(phase, inPhase);
      if (!rate) continue;
      // The line itself, then the phase's average line; the nearer one in height wins.
      const double average = PhaseAverage(row, phase);
      for (const bool isAverage : {false, true}) {
        const double value = isAverage ? average : *rate;
        // Where the average lies on the line itself, the line is what is meant.
        const double distance = std::abs(scale.Y(value) - position.y()) + (isAverage ? 1 : 0);
        if (distance < bestDistance) {
          bestDistance = distance;
          // The hit keeps the pointer's x but sits at the chosen line's height, where the hover
          // marker is drawn.
          best = Hit{index, phase.phase, inPhase, value, isAverage,
                     QPointF(position.x(), scale.Y(value))};
        }
      }
    }
  }
  return best;
}

QString SpeedChart::HoverText(const Hit& hit) const {
  // An average hit names the phase and its rate only; a line hit also gives the row number and the
  // time within the phase.
  if (hit.average) return Utf8(wording::ChartAverageText(hit.phase, hit.mbPerSecond));
  return Utf8(
      wording::ChartHoverText(rows_[hit.row].number, hit.phase, hit.seconds, hit.mbPerSecond));
}

void SpeedChart::Render(QPainter& painter, const QSizeF& size, bool withHover) const {
  // With null texts, every text is drawn directly.
  RenderChart(painter, size, nullptr);
  if (withHover) RenderHover(painter, size);
}

// One picture being drawn: where each part of it goes, and in which colours.
struct SpeedChart::Drawing {
  QPainter& painter;
  // Where texts are kept whole instead of drawn, for the SVG to write itself; null: drawn.
  std::vector<PlacedText>* texts;
  QFontMetricsF metrics;
  double line;  // a line of text's height
  Layout layout;
  Scale scale;
  bool dark;
  QColor text;
  QColor muted;
  QColor grid;

  void Put(const QRectF& rect, int flags, const QString& string) {
    if (texts) {
      // The pen colour is taken at this moment, so callers must set the pen before each Put.
      texts->push_back({rect, flags, string, painter.pen().color()});
    } else {
      painter.drawText(rect, flags, string);
    }
  }
};

void SpeedChart::RenderChart(QPainter& painter, const QSizeF& size,
                             std::vector<PlacedText>* texts) const {
  BeginDrawing(painter);
  const QFontMetricsF metrics(font());
  const Layout layout = LayoutFor(size);
  const QColor text = palette().color(QPalette::Text);
  // text, muted and grid all start as the text colour; the next two lines lower the opacity of the
  // last two.
  Drawing drawing{painter, texts, metrics, metrics.height(), layout,
                  Scale{layout.plot, layout.time, layout.rate}, Dark(), text, text, text};
  drawing.muted.setAlphaF(0.65);
  // The grid is a little stronger on a dark background.
  drawing.grid.setAlphaF(drawing.dark ? 0.18 : 0.12);
  // The fill covers the whole target, which the opaque widget attribute and the cached pixmap rely
  // on.
  painter.fillRect(QRectF(QPointF(0, 0), size), palette().color(QPalette::Base));
  // Drawn in this order, so the lines land on top of the lanes, the grid and the labels.
  DrawLegend(drawing);
  DrawAxes(drawing);
  DrawEmptyNote(drawing);
  DrawLanes(drawing);
  DrawLines(drawing);
  // Pairs with the save made in BeginDrawing.
  painter.restore();
}

void SpeedChart::DrawLegend(Drawing& drawing) const {
  // A sample of each row's line, its label, its notes.
  QPainter& painter = drawing.painter;
  const QRectF& legend = drawing.layout.legend;
  const double line = drawing.line;
  double y = legend.top();
  for (const ChartRow& row : rows_) {
    QPen sample(RowColour(row.number, drawing.dark), 2.5);
    // Compared rows are dashed here, as in their lines and lane boundaries.
    if (row.compared) sample.setStyle(Qt::DashLine);
    painter.setPen(sample);
    painter.drawLine(QPointF(legend.left(), y + line / 2),
                     QPointF(legend.left() + kSwatch, y + line / 2));
    painter.setPen(drawing.text);
    const double textLeft = legend.left() + kSwatch + 6;
    drawing.Put(QRectF(textLeft, y, legend.right() - textLeft, line),
                Qt::AlignLeft | Qt::AlignVCenter, Utf8(row.label));
    y += line;
    painter.setPen(drawing.muted);
    for (const std::string& note : row.notes) {
      drawing.Put(QRectF(textLeft + 12, y, legend.right() - textLeft - 12, line),
                  Qt::AlignLeft | Qt::AlignVCenter, Utf8(note));
      y += line;
    }
  }
}

void SpeedChart::DrawAxes(Drawing& drawing) const {
  // Grid, ticks and axis titles.
  QPainter& painter = drawing.painter;
  const Layout& layout = drawing.layout;
  const Scale& scale = drawing.scale;
  const double line = drawing.line;
  painter.setPen(QPen(drawing.grid, 1));
  for (const double tick : layout.rate.ticks) {
    painter.drawLine(QPointF(layout.plot.left(), scale.Y(tick)),
                     QPointF(layout.plot.right(), scale.Y(tick)));
  }
  for (const double tick : layout.time.ticks) {
    painter.drawLine(QPointF(scale.X(tick), layout.plot.top()),
                     QPointF(scale.X(tick), layout.plot.bottom()));
  }
  painter.setPen(drawing.text);
  for (const double tick : layout.rate.ticks) {
    drawing.Put(QRectF(kPad, scale.Y(tick) - line / 2, layout.plot.left() - kPad - 6, line),
                Qt::AlignRight | Qt::AlignVCenter,
                Utf8(wording::TickText(tick, layout.rate.StepAt(tick))));
  }
  // On minute axes both tick and step are divided by 60 for their labels: a 120 s tick with a 60 s
  // step reads as tick 2, step 1.
  const double unit = layout.time.minutes ? 60 : 1;
  for (const double tick : layout.time.ticks) {
    const QString label = Utf8(wording::TickText(tick / unit, layout.time.step / unit));
    const double width = drawing.metrics.horizontalAdvance(label);
    drawing.Put(QRectF(scale.X(tick) - width / 2 - 2, layout.plot.bottom() + 3, width + 4, line),
                Qt::AlignCenter, label);
  }
  drawing.Put(QRectF(layout.plot.left(), layout.plot.bottom() + line + 5, layout.plot.width(), line),
              Qt::AlignHCenter | Qt::AlignVCenter,
              Utf8(wording::TimeAxisTitle(layout.time.minutes)));
  drawing.Put(QRectF(kPad, layout.plot.top() - 1.5 * line - 4, layout.plot.width(), line),
              Qt::AlignLeft | Qt::AlignVCenter, Utf8(wording::RateAxisTitle()));
  painter.setPen(QPen(drawing.muted, 1));
  painter.drawLine(layout.plot.bottomLeft(), layout.plot.bottomRight());
  painter.drawLine(layout.plot.bottomLeft(), layout.plot.topLeft());
}

void SpeedChart::DrawEmptyNote(Drawing& drawing) const {
  // all_of is also true with no rows, so an empty chart shows the note.
  const bool empty = std::all_of(rows_.begin(), rows_.end(), [](const ChartRow& row) {
    return row.speed.phases.empty();
  });
  if (!empty) return;
  drawing.painter.setPen(drawing.muted);
  drawing.Put(drawing.layout.plot, Qt::AlignCenter, Utf8(wording::ChartEmptyText(live_)));
}

void SpeedChart::DrawLanes(Drawing& drawing) const {
  // Each row's lane names its phases; their boundaries run down the plot.
  QPainter& painter = drawing.painter;
  const Layout& layout = drawing.layout;
  const Scale& scale = drawing.scale;
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    const ChartRow& row = rows_[index];
    const QColor colour = RowColour(row.number, drawing.dark);
    const double laneTop = layout.lanes.top() + layout.laneHeight * static_cast<double>(index);
    for (const run::PhaseSpeed& phase : row.speed.phases) {
      const double start = row.startSeconds + phase.startSeconds;
      // The lane spans the phase's time range; its height leaves one pixel free at the top and
      // bottom.
      const QRectF lane(scale.X(start), laneTop + 1,
                        scale.X(start + phase.Seconds()) - scale.X(start), layout.laneHeight - 2);
      QColor fill = colour;
      fill.setAlphaF(drawing.dark ? 0.30 : 0.16);
      painter.fillRect(lane, fill);
      QColor edge = colour;
      edge.setAlphaF(0.45);
      QPen boundary(edge, 1, row.compared ? Qt::DashLine : Qt::SolidLine);
      painter.setPen(boundary);
      // The boundary starts in the lane and runs through the plot to its bottom, marking where the
      // phase begins.
      painter.drawLine(QPointF(lane.left(), laneTop + 1),
                       QPointF(lane.left(), layout.plot.bottom()));
      painter.setPen(drawing.text);
      // The longest of the phase's names that fits whole; none where none does (the table below
      // names every phase, the hover each line), never a name cut to "ラ…".
      for (const std::string& candidate : wording::PhaseNamesNarrowing(phase.phase)) {
        const QString name = Utf8(candidate);
        // Candidates are tried in their given order, and the first that fits in the lane's width
        // less 4 pixels is drawn.
        if (drawing.metrics.horizontalAdvance(name) <= lane.width() - 4) {
          drawing.Put(lane.adjusted(3, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
          break;
        }
      }
    }
  }
}

void SpeedChart::DrawLines(Drawing& drawing) const {
  // The lines, each phase on its own, and each phase's average; a cliff is marked where it is.
  // Each line is drawn at the resolution of the device's pixels, whatever its number of points.
  QPainter& painter = drawing.painter;
  // A 2-pixel margin lets the line's thickness show at the plot's edges while nothing strays
  // farther.
  const QRectF clip = drawing.layout.plot.adjusted(-2, -2, 2, 2);
  painter.save();
  painter.setClipRect(clip);
  for (const ChartRow& row : rows_) {
    LineStyle style;
    if (row.compared) {
      // As a dashed pen of the line's thickness: four thicknesses drawn, two left out.
      style.dash = 4 * style.thickness;
      style.gap = 2 * style.thickness;
    }
    for (const run::PhaseSpeed& phase : row.speed.phases) DrawPhase(drawing, row, phase, style);
  }
  painter.restore();
}

void SpeedChart::DrawPhase(Drawing& drawing, const ChartRow& row, const run::PhaseSpeed& phase,
                           const LineStyle& style) const {
  QPainter& painter = drawing.painter;
  const Scale& scale = drawing.scale;
  const QRectF clip = drawing.layout.plot.adjusted(-2, -2, 2, 2);
  // Size of one device pixel in logical units, never above 1: a ratio of 2 gives 0.5.
  const double pixel = 1 / std::max<qreal>(1, painter.device()->devicePixelRatioF());
  const QColor colour = RowColour(row.number, drawing.dark);
  const double start = row.startSeconds + phase.startSeconds;
  // The line is filled as the band LineBand builds from the points, limited horizontally to the
  // clip.
  painter.fillPath(
      LineBand(LineOf(scale, start, phase), pixel, clip.left(), clip.right(), style), colour);
  QPen average(colour, 1.2, Qt::DotLine);
  painter.setPen(average);
  // The dotted average spans exactly the phase's time range.
  const double averageY = scale.Y(PhaseAverage(row, phase));
  painter.drawLine(QPointF(scale.X(start), averageY),
                   QPointF(scale.X(start + phase.Seconds()), averageY));
  const std::optional<run::SpeedCliff> cliff = PhaseCliff(row, phase);
  if (!cliff) return;
  // Marks the cliff at its time and at the rate before it; the triangle, 10 wide and 9 tall,
  // points down onto that spot.
  const QPointF mark(scale.X(start + cliff->seconds), scale.Y(cliff->mbPerSecondBefore));
  QPainterPath triangle;
  triangle.moveTo(mark + QPointF(-5, -9));
  triangle.lineTo(mark + QPointF(5, -9));
  triangle.lineTo(mark);
  triangle.closeSubpath();
  painter.fillPath(triangle, colour);
}

void SpeedChart::BeginDrawing(QPainter& painter) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
}

void SpeedChart::RenderHover(QPainter& painter, const QSizeF& size) const {
  // Nothing is drawn without a hovered point, and BeginDrawing's save is made only when there is
  // one.
  if (!hover_) return;
  BeginDrawing(painter);
  const QPalette& colours = palette();
  const bool dark = Dark();
  const QColor text = colours.color(QPalette::Text);
  const QFontMetricsF metrics(font());
  const Layout layout = LayoutFor(size);
  const Hit& hit = *hover_;
  QColor cursor = text;
  cursor.setAlphaF(0.4);
  painter.setPen(QPen(cursor, 1));
  painter.drawLine(QPointF(hit.at.x(), layout.plot.top()), QPointF(hit.at.x(), layout.plot.bottom()));
  const QColor colour = RowColour(rows_[hit.row].number, dark);
  painter.setPen(QPen(colour, 2));
  painter.setBrush(colours.color(QPalette::Base));
  painter.drawEllipse(hit.at, 4, 4);
  const QString label = HoverText(hit);
  // The label is measured within a 400 by 200 area and padded by 6 and 4 pixels.
  QRectF box = metrics.boundingRect(QRectF(0, 0, 400, 200), Qt::AlignLeft, label).adjusted(-6, -4, 6, 4);
  box.moveTopLeft(hit.at + QPointF(12, 12));
  // The box goes below and to the right of the point, and flips left or up where it would leave
  // the widget.
  if (box.right() > size.width() - 2) box.moveRight(hit.at.x() - 12);
  if (box.bottom() > size.height() - 2) box.moveBottom(hit.at.y() - 12);
  painter.setPen(QPen(colour, 1));
  painter.setBrush(colours.color(QPalette::ToolTipBase));
  painter.drawRoundedRect(box, 3, 3);
  painter.setPen(colours.color(QPalette::ToolTipText));
  painter.drawText(box.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, label);
  painter.restore();
}

void SpeedChart::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // The chart is rendered again only when invalidated or when the pixel size or ratio changed,
  // e.g. after moving to a screen with another ratio.
  if (!pictureValid_ || picture_.size() != pixels || picture_.devicePixelRatioF() != ratio) {
    picture_ = QPixmap(pixels);
    picture_.setDevicePixelRatio(ratio);
    QPainter onPicture(&picture_);
    Render(onPicture, size());
    pictureValid_ = true;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
  // The hover is drawn over the cached picture on every paint, so moving the pointer only
  // repaints, without rendering the chart again.
  RenderHover(painter, size());
}

void SpeedChart::mouseMoveEvent(QMouseEvent* event) {
  // The hit is recomputed on each move; update repaints without invalidating the picture.
  hover_ = HitAt(event->position());
  update();
}

void SpeedChart::leaveEvent(QEvent*) {
  hover_.reset();
  update();
}

QImage SpeedChart::ToImage(qreal scale) const {
  // Sized in device pixels and marked with the scale, so rendering uses the widget's logical
  // coordinates: scale 2 on a 400 by 200 widget gives 800 by 400.
  QImage image(size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  QPainter painter(&image);
  Render(painter, size());
  return image;
}

QByteArray SpeedChart::PngBytes(qreal scale) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // Returns empty bytes when the buffer cannot be opened or the PNG cannot be encoded.
  if (!buffer.open(QIODevice::WriteOnly) || !ToImage(scale).save(&buffer, "PNG")) return {};
  return bytes;
}

QByteArray SpeedChart::SvgBytes() const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(size());
  generator.setViewBox(QRect(QPoint(0, 0), size()));
  generator.setTitle(QString::fromUtf8("速さのグラフ"));
  QPainter painter;
  // Each failure returns empty bytes rather than a partial SVG.
  if (!painter.begin(&generator)) return {};
  std::vector<PlacedText> texts;
  RenderChart(painter, size(), &texts);
  if (!painter.end()) return {};
  // The texts as whole strings, each in one element, in the chart's font or else any sans-serif
  // one: placed piece by piece for one font (as the generator does), they overlap in another.
  const qsizetype end = bytes.lastIndexOf("</svg>");
  // The text elements are inserted just before the last closing tag; without one, nothing is
  // returned.
  if (end < 0) return {};
  const QFontMetricsF metrics(font());
  // A point size becomes pixels through the vertical logical DPI: 9 pt at 96 DPI gives 12 px.
  const double pixels =
      font().pixelSize() > 0 ? font().pixelSize() : font().pointSizeF() * logicalDpiY() / 72.0;
  QString family = font().family();
  // Quotes, ampersands and angle brackets are removed, so the name cannot end the attribute or
  // start markup.
  family.remove(QLatin1Char('\''))
      .remove(QLatin1Char('"'))
      .remove(QLatin1Char('&'))
      .remove(QLatin1Char('<'));
  QString elements = QStringLiteral("<g font-family=\"'%1', sans-serif\" font-size=\"%2\">\n")
                         .arg(family)
                         .arg(pixels, 0, 'f', 2);
  for (const PlacedText& text : texts) {
    QString anchor = QStringLiteral("start");
    double x = text.rect.left();
    // The anchor follows the horizontal alignment: the right edge, the centre, or otherwise the
    // left edge.
    if (text.flags & Qt::AlignRight) {
      anchor = QStringLiteral("end");
      x = text.rect.right();
    } else if (text.flags & Qt::AlignHCenter) {
      anchor = QStringLiteral("middle");
      x = text.rect.center().x();
    }
    // For vertically centred text, the baseline sits half the difference of ascent and descent
    // below the rectangle's centre.
    const double baseline = text.rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    elements += QStringLiteral(
                    "<text x=\"%1\" y=\"%2\" text-anchor=\"%3\" fill=\"%4\" "
                    "fill-opacity=\"%5\">%6</text>\n")
                    .arg(x, 0, 'f', 2)
                    .arg(baseline, 0, 'f', 2)
                    .arg(anchor, text.colour.name(QColor::HexRgb))
                    .arg(text.colour.alphaF(), 0, 'f', 3)
                    .arg(text.text.toHtmlEscaped());
  }
  elements += QStringLiteral("</g>\n");
  bytes.insert(end, elements.toUtf8());
  return bytes;
}

void SpeedChart::CopyImage() const {
  // Copied at twice the widget's size; nothing happens when there is no clipboard.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(ToImage(2));
}

}  // namespace ui
