/*
 * Draws a sustained write's chart. SetSeries stores the series, finds the highest rate for the y
 * axis and refreshes the accessible description. LayoutFor places the legend and plot for a given
 * size, and RenderChart paints the layers in a fixed order through a shared Drawing. paintEvent
 * keeps that picture in a pixmap that is rebuilt only after Redraw, a resize or a pixel-ratio
 * change, and paints the hover over it each time. Mouse moves find the nearest line through HitAt,
 * which uses the same layout and scale as the painting.
 */
#include "ui/sustained_chart.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "toolkit/utf8_text.h"
#include "ui/chart_line.h"
#include "ui/speed_chart.h"
#include "wording/chart_text.h"
#include "wording/sustained_texts.h"

namespace ui {
namespace {

using toolkit::Utf8;

constexpr double kPad = 8;
constexpr double kSwatch = 22;
// Bytes per decimal gigabyte: the x axis counts GB, so bytes are divided by this before scaling.
constexpr double kGB = 1e9;
// The farthest the pointer may be from a line, vertically in pixels, for HitAt to pick that line.
constexpr double kHitPixels = 24;

// The x of a size written, the y of a rate.
struct Scale {
  QRectF plot;
  ChartAxis size;
  ChartAxis rate;
  // Bytes maps an x back as a linear share of the size axis's max. With the plot spanning 100 to
  // 600 and a max of 10 GB, x = 350 gives 5e9 bytes.
  double X(double bytes) const { return plot.left() + plot.width() * size.Fraction(bytes / kGB); }
  double Y(double mbPerSecond) const {
    // Qt's y grows downward, so a higher rate is subtracted from the plot's bottom.
    return plot.bottom() - plot.height() * rate.Fraction(mbPerSecond);
  }
  double Bytes(double x) const { return (x - plot.left()) / plot.width() * size.max * kGB; }
};

QColor SeriesColour(std::size_t index, bool dark) {
  // Index 0 takes row colour 1, so the series use the speed chart's row colours.
  return SpeedChart::RowColour(static_cast<int>(index) + 1, dark);
}

// Each point's span of bytes and its rate, for the points that took time.
struct Span {
  std::int64_t from = 0;
  std::int64_t to = 0;
  double mbPerSecond = 0;
};
// Pairs each point with the one before, starting from a default point. The before point advances
// even past a point that gave no span, so the next span starts at that point's bytes.
std::vector<Span> SpansOf(const SustainedSeries& series) {
  std::vector<Span> spans;
  spans.reserve(series.points.size());
  engine::SustainedPoint before;
  for (const engine::SustainedPoint& point : series.points) {
    if (const std::optional<double> rate = SustainedPointRate(point, before)) {
      spans.push_back({before.bytes, point.bytes, *rate});
    }
    before = point;
  }
  return spans;
}

// The line through the middle of each span; a lone span is drawn across its width.
std::vector<QPointF> LineOf(const Scale& scale, const std::vector<Span>& spans) {
  std::vector<QPointF> line;
  // A single span would give a single midpoint and no visible line, so it is drawn flat from its
  // start to its end instead.
  if (spans.size() == 1) {
    const double y = scale.Y(spans.front().mbPerSecond);
    return {QPointF(scale.X(static_cast<double>(spans.front().from)), y),
            QPointF(scale.X(static_cast<double>(spans.front().to)), y)};
  }
  line.reserve(spans.size());
  for (const Span& span : spans) {
    // Each span is drawn at its middle in bytes: a span from 2 GB to 4 GB at 800 MB/s is plotted
    // at the x for 3 GB.
    line.emplace_back(scale.X((static_cast<double>(span.from) + static_cast<double>(span.to)) / 2),
                      scale.Y(span.mbPerSecond));
  }
  return line;
}

QPen Pen(const QColor& colour, double width, bool dashed) {
  QPen pen(colour, width, dashed ? Qt::DashLine : Qt::SolidLine);
  // Flat caps keep a dashed legend sample or level segment from running past its ends.
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

}  // namespace

std::optional<double> SustainedPointRate(const engine::SustainedPoint& point,
                                         const engine::SustainedPoint& before) {
  const std::int64_t ns = point.nanoseconds - before.nanoseconds;
  // Zero or negative elapsed time gives no rate, rather than a division by zero or a negative
  // rate. For example, 1e9 bytes over 5e8 ns is 2 bytes/ns, which is 2000 MB/s.
  if (ns <= 0) return std::nullopt;
  // Bytes per nanosecond are GB/s: a thousand MB/s.
  return static_cast<double>(point.bytes - before.bytes) / static_cast<double>(ns) * 1e3;
}

SustainedChart::SustainedChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SustainedChart"));
  // Mouse tracking delivers mouseMoveEvent without a button held, which the hover relies on.
  setMouseTracking(true);
  // paintEvent covers the whole widget with its pixmap, whose first step fills it with the base
  // colour.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QString::fromUtf8("連続書込のグラフ"));
  // Sets the description before any series arrives, so it already says the chart is empty.
  Describe();
}

void SustainedChart::SetSeries(std::vector<SustainedSeries> series) {
  series_ = std::move(series);
  // highest_ covers both the lines' rates and the levels' rates, so neither is drawn above the
  // axis. Span rates that are not finite are left out.
  highest_ = 0;
  for (const SustainedSeries& one : series_) {
    for (const Span& span : SpansOf(one)) {
      if (std::isfinite(span.mbPerSecond)) highest_ = std::max(highest_, span.mbPerSecond);
    }
    for (const run::SustainedLevel& level : one.levels.levels) {
      highest_ = std::max(highest_, level.bytesPerSecond / 1e6);
    }
  }
  // A hover found on the old series could name an index or rate that the new series no longer
  // have.
  hover_.reset();
  Describe();
  updateGeometry();
  Redraw();
}

void SustainedChart::SetBytesSpan(std::int64_t bytes) {
  // An unchanged span leaves the cached picture as it is.
  if (bytes == bytesSpan_) return;
  bytesSpan_ = bytes;
  Redraw();
}

void SustainedChart::SetLive(bool live) {
  if (live == live_) return;
  live_ = live;
  Describe();
  Redraw();
}

void SustainedChart::Describe() {
  QStringList lines;
  for (const SustainedSeries& one : series_) {
    // A series without levels gets only its label.
    if (one.levels.levels.empty()) {
      lines << Utf8(one.label);
      continue;
    }
    QString line = Utf8(one.label + "：" + wording::SustainedLevelsText(one.levels));
    if (one.levels.worstWindow) {
      line += QString::fromUtf8("。") +
              Utf8(wording::SustainedWorstWindowText(*one.levels.worstWindow));
    }
    lines << line;
  }
  // The empty note is added only when every series has no points. That includes having no series
  // at all, since all_of on an empty range is true.
  const bool empty = std::all_of(series_.begin(), series_.end(),
                                 [](const SustainedSeries& one) { return one.points.empty(); });
  if (empty) lines << Utf8(wording::ChartEmptyText(live_));
  setAccessibleDescription(lines.join(QLatin1Char('\n')));
}

void SustainedChart::Redraw() {
  // Marks the cached pixmap stale; the paint that update schedules rebuilds it.
  pictureValid_ = false;
  update();
}

void SustainedChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The stale flag makes the next paint rebuild the picture at the new size.
  pictureValid_ = false;
}

void SustainedChart::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  switch (event->type()) {
    // Colours, text metrics and number formats all go into the cached picture, so each of these
    // changes redraws it.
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

// Counts as dark when the base colour's lightness is below 128 of 255. Series colours and shade
// strengths pick their variants from this.
bool SustainedChart::Dark() const { return palette().color(QPalette::Base).lightness() < 128; }

QSize SustainedChart::sizeHint() const { return {860, 460}; }
QSize SustainedChart::minimumSizeHint() const { return {420, 200}; }

std::int64_t SustainedChart::EndBytes() const {
  // The x axis reaches the furthest of three things: the span asked for, each series' last point,
  // and each series' levels' byte count. For example, a 10 GB cap with a series at 4 GB keeps 10
  // GB.
  std::int64_t end = bytesSpan_;
  for (const SustainedSeries& one : series_) {
    if (!one.points.empty()) end = std::max(end, one.points.back().bytes);
    end = std::max(end, one.levels.bytes);
  }
  return end;
}

SustainedChart::Layout SustainedChart::LayoutFor(const QSizeF& size) const {
  const QFontMetricsF metrics(font());
  const double line = metrics.height();
  Layout layout;
  double legendLines = 0;
  bool worst = false;
  for (const SustainedSeries& one : series_) {
    // Legend lines are counted as DrawLegend draws them: one per series, one more for its levels,
    // and one for the shade note if any series has a worst window. The two must stay in step, or
    // the plot overlaps the legend.
    legendLines += one.levels.levels.empty() ? 1 : 2;
    worst = worst || one.levels.worstWindow.has_value();
  }
  if (worst) legendLines += 1;
  layout.legend = QRectF(kPad, kPad, size.width() - 2 * kPad, legendLines * line);
  // Some room above the highest rate, so a line there stays clear of the plot's edge.
  layout.rate = RateAxis(highest_ * 1.05);
  layout.size = RateAxis(static_cast<double>(EndBytes()) / kGB, 8);

  // The left margin fits whichever is wider: the rate axis title or the widest rate tick label.
  double labelWidth = metrics.horizontalAdvance(Utf8(wording::RateAxisTitle()));
  for (const double tick : layout.rate.ticks) {
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(
                                          Utf8(wording::TickText(tick, layout.rate.StepAt(tick)))));
  }
  const double left = kPad + labelWidth + 6;
  // Leaves half a four-digit label's width on the right, so the last size tick's centred label
  // stays inside the widget.
  const double right = size.width() - kPad - metrics.horizontalAdvance(QStringLiteral("0000")) / 2;
  // Sits below the legend, with padding only when there are series, and leaves room for the rate
  // axis title that DrawAxes puts 1.5 lines above the plot.
  const double top = layout.legend.bottom() + (series_.empty() ? 0 : kPad) + 1.5 * line + 6;
  // Leaves room below the plot for the size tick labels and the size axis title.
  const double bottom = size.height() - kPad - 2 * line - 6;
  // Keeps at least 1 px each way, so a tiny widget never gives Scale::Bytes a zero or negative
  // width to divide by.
  layout.plot = QRectF(left, top, std::max(1.0, right - left), std::max(1.0, bottom - top));
  return layout;
}

// One picture being drawn: where each part of it goes, and in which colours.
struct SustainedChart::Drawing {
  QPainter& painter;
  QFontMetricsF metrics;
  // The font's line height, the step between rows of text.
  double line;
  Layout layout;
  Scale scale;
  bool dark;
  // text, muted and grid all start as the text colour; RenderChart then lowers the alpha of muted
  // and grid.
  QColor text;
  QColor muted;
  QColor grid;
};

QImage SustainedChart::Render(const QSize& size, qreal scale) const {
  // The image holds size × scale pixels but reports size in device-independent units, so the
  // layout matches size and the drawing is scale times sharper. For example, 800×400 at a scale of
  // 2 gives a 1600×800 image.
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  QPainter painter(&image);
  // Draws only the chart, so saved and copied pictures carry no hover.
  RenderChart(painter, size);
  return image;
}

void SustainedChart::RenderChart(QPainter& painter, const QSizeF& size) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  const QFontMetricsF metrics(font());
  const Layout layout = LayoutFor(size);
  const QColor text = palette().color(QPalette::Text);
  Drawing drawing{painter,
                  metrics,
                  metrics.height(),
                  layout,
                  Scale{layout.plot, layout.size, layout.rate},
                  Dark(),
                  text,
                  text,
                  text};
  drawing.muted.setAlphaF(0.65);
  drawing.grid.setAlphaF(drawing.dark ? 0.18 : 0.12);
  // Filled first because the widget paints opaque and a new pixmap or image starts with undefined
  // content.
  painter.fillRect(QRectF(QPointF(0, 0), size), palette().color(QPalette::Base));
  // This order decides what covers what: shades lie under the lines, levels and their labels lie
  // over them, and the empty note comes last.
  DrawLegend(drawing);
  DrawAxes(drawing);
  DrawWorstWindows(drawing);
  DrawLines(drawing);
  DrawLevels(drawing);
  DrawEmptyNote(drawing);
  painter.restore();
}

void SustainedChart::DrawLegend(Drawing& drawing) const {
  // A sample of each series' line, its label, its levels in words; the shade's meaning.
  QPainter& painter = drawing.painter;
  const QRectF& legend = drawing.layout.legend;
  const double line = drawing.line;
  const double textLeft = legend.left() + kSwatch + 6;
  double y = legend.top();
  bool worst = false;
  for (std::size_t index = 0; index < series_.size(); ++index) {
    const SustainedSeries& one = series_[index];
    // The sample uses the same dashing as the series' line and levels.
    painter.setPen(Pen(SeriesColour(index, drawing.dark), 2.5, one.compared));
    painter.drawLine(QPointF(legend.left(), y + line / 2),
                     QPointF(legend.left() + kSwatch, y + line / 2));
    painter.setPen(drawing.text);
    painter.drawText(QRectF(textLeft, y, legend.right() - textLeft, line),
                     Qt::AlignLeft | Qt::AlignVCenter, Utf8(one.label));
    y += line;
    if (one.levels.levels.empty()) continue;
    painter.setPen(drawing.muted);
    painter.drawText(QRectF(textLeft + 12, y, legend.right() - textLeft - 12, line),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     Utf8(wording::SustainedLevelsText(one.levels)));
    y += line;
    worst = worst || one.levels.worstWindow.has_value();
  }
  // The shade note appears once, after all series, only if some series has a worst window; this is
  // the same condition LayoutFor counts.
  if (!worst) return;
  QColor shade = drawing.text;
  shade.setAlphaF(drawing.dark ? 0.25 : 0.15);
  // The swatch uses the text colour rather than a series colour, as it stands for every series'
  // shade.
  painter.fillRect(QRectF(legend.left(), y + 2, kSwatch, line - 4), shade);
  painter.setPen(drawing.text);
  painter.drawText(QRectF(textLeft, y, legend.right() - textLeft, line),
                   Qt::AlignLeft | Qt::AlignVCenter, Utf8(wording::SustainedWorstShadeText()));
}

void SustainedChart::DrawAxes(Drawing& drawing) const {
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
  for (const double tick : layout.size.ticks) {
    painter.drawLine(QPointF(scale.X(tick * kGB), layout.plot.top()),
                     QPointF(scale.X(tick * kGB), layout.plot.bottom()));
  }
  painter.setPen(drawing.text);
  for (const double tick : layout.rate.ticks) {
    // Each rate label is right-aligned in the margin left of the plot and centred on its grid
    // line.
    painter.drawText(QRectF(kPad, scale.Y(tick) - line / 2, layout.plot.left() - kPad - 6, line),
                     Qt::AlignRight | Qt::AlignVCenter,
                     Utf8(wording::TickText(tick, layout.rate.StepAt(tick))));
  }
  for (const double tick : layout.size.ticks) {
    const QString label = Utf8(wording::TickText(tick, layout.size.StepAt(tick)));
    const double width = drawing.metrics.horizontalAdvance(label);
    // Each size label is centred on its tick, with 2 px to spare on each side.
    painter.drawText(
        QRectF(scale.X(tick * kGB) - width / 2 - 2, layout.plot.bottom() + 3, width + 4, line),
        Qt::AlignCenter, label);
  }
  painter.drawText(
      QRectF(layout.plot.left(), layout.plot.bottom() + line + 5, layout.plot.width(), line),
      Qt::AlignHCenter | Qt::AlignVCenter, Utf8(wording::SustainedSizeAxisTitle()));
  painter.drawText(QRectF(kPad, layout.plot.top() - 1.5 * line - 4, layout.plot.width(), line),
                   Qt::AlignLeft | Qt::AlignVCenter, Utf8(wording::RateAxisTitle()));
  painter.setPen(QPen(drawing.muted, 1));
  // The axis lines come after the grid, so they lie over it.
  painter.drawLine(layout.plot.bottomLeft(), layout.plot.bottomRight());
  painter.drawLine(layout.plot.bottomLeft(), layout.plot.topLeft());
}

void SustainedChart::DrawWorstWindows(Drawing& drawing) const {
  // Under the lines: each series' slowest 1 %, at least a few pixels wide to be seen.
  for (std::size_t index = 0; index < series_.size(); ++index) {
    const std::optional<run::SustainedWindow>& worst = series_[index].levels.worstWindow;
    if (!worst) continue;
    const double from = drawing.scale.X(static_cast<double>(worst->fromBytes));
    // At least 3 px wide: a 0.1 GB window on a 100 GB axis 500 px wide would otherwise be half a
    // pixel.
    const double to = std::max(from + 3, drawing.scale.X(static_cast<double>(worst->toBytes)));
    QColor shade = SeriesColour(index, drawing.dark);
    shade.setAlphaF(drawing.dark ? 0.22 : 0.13);
    drawing.painter.fillRect(
        QRectF(from, drawing.layout.plot.top(), to - from, drawing.layout.plot.height()), shade);
  }
}

void SustainedChart::DrawLines(Drawing& drawing) const {
  // Each line at the resolution of the device's pixels, whatever its number of points.
  QPainter& painter = drawing.painter;
  // Clipped 2 px outside the plot, so a line at the plot's edge keeps its thickness without
  // straying further.
  const QRectF clip = drawing.layout.plot.adjusted(-2, -2, 2, 2);
  // One device pixel in logical units: 0.5 at a ratio of 2. Ratios below 1 count as 1.
  const double pixel = 1 / std::max<qreal>(1, painter.device()->devicePixelRatioF());
  painter.save();
  painter.setClipRect(clip);
  for (std::size_t index = 0; index < series_.size(); ++index) {
    const SustainedSeries& one = series_[index];
    LineStyle style;
    style.thickness = 1.3;
    if (one.compared) {
      // A compared series is dashed 4 thicknesses on and 3 off.
      style.dash = 4 * style.thickness;
      style.gap = 3 * style.thickness;
    }
    QColor colour = SeriesColour(index, drawing.dark);
    colour.setAlphaF(0.8);
    painter.fillPath(
        LineBand(LineOf(drawing.scale, SpansOf(one)), pixel, clip.left(), clip.right(), style),
        colour);
  }
  painter.restore();
}

void SustainedChart::DrawLevels(Drawing& drawing) const {
  // Each level a thick segment at its rate; each change a line down the plot, labelled with the
  // size written there, the labels of a second series a line lower.
  QPainter& painter = drawing.painter;
  const Scale& scale = drawing.scale;
  const QRectF& plot = drawing.layout.plot;
  for (std::size_t index = 0; index < series_.size(); ++index) {
    const SustainedSeries& one = series_[index];
    const QColor colour = SeriesColour(index, drawing.dark);
    for (std::size_t i = 0; i < one.levels.levels.size(); ++i) {
      const run::SustainedLevel& level = one.levels.levels[i];
      // Dividing bytesPerSecond by 1e6 gives the MB/s the rate axis counts.
      const double y = scale.Y(level.bytesPerSecond / 1e6);
      painter.setPen(Pen(colour, 3.5, one.compared));
      painter.drawLine(QPointF(scale.X(static_cast<double>(level.fromBytes)), y),
                       QPointF(scale.X(static_cast<double>(level.toBytes)), y));
      // The first level starts the write, so only later levels get a change line and a size label.
      if (i == 0) continue;
      const double x = scale.X(static_cast<double>(level.fromBytes));
      QColor edge = colour;
      edge.setAlphaF(0.75);
      painter.setPen(Pen(edge, 1.2, one.compared));
      painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
      const QString label = Utf8(wording::SustainedSizeText(level.fromBytes));
      const double width = drawing.metrics.horizontalAdvance(label) + 6;
      // Each series' labels sit one line lower than the previous series' labels, so changes at
      // nearby sizes don't cover each other. A label that would pass the plot's right edge moves
      // to the left of its line.
      QRectF box(x + 3, plot.top() + 2 + drawing.line * static_cast<double>(index), width,
                 drawing.line);
      if (box.right() > plot.right()) box.moveRight(x - 3);
      // A mostly opaque backing keeps the label readable over the lines and grid.
      QColor back = palette().color(QPalette::Base);
      back.setAlphaF(0.85);
      painter.fillRect(box, back);
      painter.setPen(colour);
      painter.drawText(box, Qt::AlignCenter, label);
    }
  }
}

void SustainedChart::DrawEmptyNote(Drawing& drawing) const {
  // Uses the same condition as Describe, so the drawn note and the screen reader agree.
  const bool empty = std::all_of(series_.begin(), series_.end(),
                                 [](const SustainedSeries& one) { return one.points.empty(); });
  if (!empty) return;
  drawing.painter.setPen(drawing.muted);
  drawing.painter.drawText(drawing.layout.plot, Qt::AlignCenter,
                           Utf8(wording::ChartEmptyText(live_)));
}

std::optional<SustainedChart::Hit> SustainedChart::HitAt(QPointF position) const {
  // Uses the widget's current size, which is the layout paintEvent draws with, so a hit matches
  // what is on screen.
  const Layout layout = LayoutFor(size());
  const Scale scale{layout.plot, layout.size, layout.rate};
  // A 4 px margin around the plot still counts as inside.
  if (!layout.plot.adjusted(-4, -4, 4, 4).contains(position)) return std::nullopt;
  const double bytes = scale.Bytes(position.x());
  std::optional<Hit> best;
  double bestDistance = kHitPixels;
  for (std::size_t index = 0; index < series_.size(); ++index) {
    const std::vector<Span> spans = SpansOf(series_[index]);
    // Spans follow the points' byte order, so lower_bound finds the first span ending at or after
    // the pointer. A pointer in a gap before that span, or past the last span, matches nothing in
    // that series.
    const auto found = std::lower_bound(
        spans.begin(), spans.end(), bytes,
        [](const Span& span, double at) { return static_cast<double>(span.to) < at; });
    if (found == spans.end() || static_cast<double>(found->from) > bytes) continue;
    const double distance = std::abs(scale.Y(found->mbPerSecond) - position.y());
    if (distance < bestDistance) {
      bestDistance = distance;
      // Bytes is clamped at 0 for a pointer in the margin left of the plot.
      best = Hit{index, static_cast<std::int64_t>(std::max(0.0, bytes)), found->mbPerSecond,
                 QPointF(position.x(), scale.Y(found->mbPerSecond))};
    }
  }
  return best;
}

QString SustainedChart::HoverText(const Hit& hit) const {
  // The series label is passed only when there are several series, where the rate alone would not
  // say which line it is.
  return Utf8(wording::SustainedHoverText(series_.size() > 1 ? series_[hit.series].label : "",
                                          hit.bytes, hit.mbPerSecond));
}

void SustainedChart::RenderHover(QPainter& painter, const QSizeF& size) const {
  // A hover whose series index is past the current series is not drawn.
  if (!hover_ || hover_->series >= series_.size()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font());
  const QPalette& colours = palette();
  const QFontMetricsF metrics(font());
  const Layout layout = LayoutFor(size);
  const Hit& hit = *hover_;
  QColor cursor = colours.color(QPalette::Text);
  cursor.setAlphaF(0.4);
  painter.setPen(QPen(cursor, 1));
  painter.drawLine(QPointF(hit.at.x(), layout.plot.top()),
                   QPointF(hit.at.x(), layout.plot.bottom()));
  const QColor colour = SeriesColour(hit.series, Dark());
  painter.setPen(QPen(colour, 2));
  painter.setBrush(colours.color(QPalette::Base));
  painter.drawEllipse(hit.at, 4, 4);
  const QString label = HoverText(hit);
  QRectF box =
      metrics.boundingRect(QRectF(0, 0, 600, 200), Qt::AlignLeft, label).adjusted(-6, -4, 6, 4);
  // The box goes below and to the right of the point, moving left or up when it would pass the
  // widget's right or bottom edge.
  box.moveTopLeft(hit.at + QPointF(12, 12));
  if (box.right() > size.width() - 2) box.moveRight(hit.at.x() - 12);
  if (box.bottom() > size.height() - 2) box.moveBottom(hit.at.y() - 12);
  painter.setPen(QPen(colour, 1));
  painter.setBrush(colours.color(QPalette::ToolTipBase));
  painter.drawRoundedRect(box, 3, 3);
  painter.setPen(colours.color(QPalette::ToolTipText));
  painter.drawText(box.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, label);
  painter.restore();
}

void SustainedChart::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // Rebuilt when marked stale, or when the size in device pixels or the pixel ratio differs, as
  // after a move to a screen with another scale.
  if (!pictureValid_ || picture_.size() != pixels || picture_.devicePixelRatioF() != ratio) {
    picture_ = QPixmap(pixels);
    picture_.setDevicePixelRatio(ratio);
    QPainter onPicture(&picture_);
    RenderChart(onPicture, size());
    pictureValid_ = true;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
  // The hover is painted over the cached picture on each paint, so moving the pointer never
  // redraws the chart itself.
  RenderHover(painter, size());
}

void SustainedChart::mouseMoveEvent(QMouseEvent* event) {
  // update schedules a paint that reuses the cached picture.
  hover_ = HitAt(event->position());
  update();
}

void SustainedChart::leaveEvent(QEvent*) {
  hover_.reset();
  update();
}

}  // namespace ui
