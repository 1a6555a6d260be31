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

bool IsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QString TickText(double value, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  return QString::number(value, 'f', decimals);
}

}  // namespace

QueueLoopChart::QueueLoopChart(QWidget* parent) : QWidget(parent) {
  setAccessibleName(Utf8(wording::QueueChartTitle()));
  setFocusPolicy(Qt::StrongFocus);
}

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
  QImage image((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  QPainter painter(&image);
  Render(painter, size());
  return image;
}

void QueueLoopChart::Render(QPainter& painter, const QSizeF& size) const {
  const QPalette& pal = palette();
  const bool dark = IsDark(pal);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(QPointF(0, 0), size), pal.color(QPalette::Base));
  const QFontMetricsF metrics(painter.font());
  const double line = metrics.height();
  const QColor text = pal.color(QPalette::Text);
  const QColor grid = dark ? QColor(0x50, 0x50, 0x50) : QColor(0xdd, 0xdd, 0xdd);
  if (series_.empty()) {
    painter.setPen(text);
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, Utf8(wording::QueueChartEmptyText()));
    return;
  }
  // The legend: one line per series, with its median; plain text.
  double top = 8;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const QueueChartSeries& s = series_[i];
    const QColor colour = SpeedChart::RowColour(static_cast<int>(i) + 1, dark);
    painter.fillRect(QRectF(10, top + 3, 14, line - 6), colour);
    if (s.compared) painter.fillRect(QRectF(10, top + 3, 14, line - 6), QBrush(pal.color(QPalette::Base), Qt::BDiagPattern));
    painter.setPen(text);
    // The median first: a long drive name is what gives way.
    const QString entry = Utf8(wording::QueueMedianText(s.median, '.') + "　" + s.label);
    painter.drawText(QRectF(30, top, size.width() - 40, line), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(entry, Qt::ElideRight, size.width() - 40));
    top += line + 2;
  }
  top += 2 * line;  // room for the axis' title, above the top tick's label

  double highest = 0;
  std::size_t loops = 0;
  for (const QueueChartSeries& s : series_) {
    for (const double rate : s.loopRates) highest = std::max(highest, rate / 1e6);
    loops = std::max(loops, s.loopRates.size());
  }
  const ChartAxis axis = RateAxis(std::max(highest, 1e-3));
  double labelWidth = 0;
  for (const double tick : axis.ticks) {
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(TickText(tick, axis.step)));
  }
  const QRectF plot(labelWidth + 18, top, size.width() - labelWidth - 30,
                    size.height() - top - 2 * line - 10);
  if (plot.width() < 20 || plot.height() < 20) return;
  const auto y = [&](double mbPerSecond) { return plot.bottom() - axis.Fraction(mbPerSecond) * plot.height(); };

  // Ticks and their grid lines; the axis' title above it.
  painter.setPen(text);
  painter.drawText(QRectF(4, top - 1.5 * line - 2, size.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                   Utf8(wording::QueueChartRateAxisText()));
  for (const double tick : axis.ticks) {
    painter.setPen(QPen(grid, 1));
    painter.drawLine(QPointF(plot.left(), y(tick)), QPointF(plot.right(), y(tick)));
    painter.setPen(text);
    painter.drawText(QRectF(4, y(tick) - line / 2, labelWidth + 8, line), Qt::AlignRight | Qt::AlignVCenter,
                     TickText(tick, axis.step));
  }

  // A group of bars per loop, one bar per series; its number below.
  const double group = plot.width() / static_cast<double>(std::max<std::size_t>(loops, 1));
  const double bar = std::min(48.0, group * 0.7 / static_cast<double>(series_.size()));
  for (std::size_t loop = 0; loop < loops; ++loop) {
    const double middle = plot.left() + group * (static_cast<double>(loop) + 0.5);
    const double first = middle - bar * static_cast<double>(series_.size()) / 2;
    for (std::size_t i = 0; i < series_.size(); ++i) {
      const QueueChartSeries& s = series_[i];
      if (loop >= s.loopRates.size()) continue;
      const QColor colour = SpeedChart::RowColour(static_cast<int>(i) + 1, dark);
      const QRectF rect(first + bar * static_cast<double>(i), y(s.loopRates[loop] / 1e6), bar - 2,
                        plot.bottom() - y(s.loopRates[loop] / 1e6));
      painter.fillRect(rect, colour);
      if (s.compared) painter.fillRect(rect, QBrush(pal.color(QPalette::Base), Qt::BDiagPattern));
    }
    painter.setPen(text);
    painter.drawText(QRectF(middle - group / 2, plot.bottom() + 2, group, line), Qt::AlignCenter,
                     QString::number(loop + 1));
  }
  painter.drawText(QRectF(plot.left(), plot.bottom() + line + 4, plot.width(), line), Qt::AlignCenter,
                   Utf8(wording::QueueChartLoopAxisText()));
  // The medians, dashed across the plot, over the bars.
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const QColor colour = SpeedChart::RowColour(static_cast<int>(i) + 1, dark);
    QPen pen(dark ? colour.lighter(140) : colour.darker(160), 2, Qt::DashLine);
    painter.setPen(pen);
    const double at = y(series_[i].median / 1e6);
    painter.drawLine(QPointF(plot.left(), at), QPointF(plot.right(), at));
  }
  painter.setPen(QPen(text, 1));
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());
}

QueueChartWindow::QueueChartWindow(QWidget* parent) : toolkit::SideWindow(parent) {
  setObjectName(QStringLiteral("QueueChartWindow"));
  setWindowTitle(Utf8(wording::QueueChartTitle()));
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
  resize(680, 440);
}

void QueueChartWindow::ShowSeries(std::vector<QueueChartSeries> series) {
  chart_->SetSeries(std::move(series));
}

}  // namespace ui
