// A sustained write's chart: MB/s against the gigabytes written, drawn with QPainter (Qt's own
// chart modules are offered under the GPL only). Each series is a line (the earlier of two
// compared dashed); its levels are segments at their rates over what they wrote, each change a
// line down the plot labelled with the size written there ("24.3 GB"); the slowest 1 % of what
// was written is shaded. The legend names each series and its levels in words, which the widget's
// accessible description gives a screen reader too. Hovering shows the size and the rate under
// the pointer. Its colours follow the palette, as the speed chart's do, so it reads in a dark
// theme too.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sustained_write.h"
#include "run/sustained_levels.h"
#include "ui/chart_axes.h"

class QPainter;

namespace ui {

struct SustainedSeries {
  std::string label;                           // its legend entry, UTF-8
  std::vector<engine::SustainedPoint> points;  // the series (bytes, ns), in order
  run::SustainedLevels levels;                 // may be empty (live, before its end)
  bool compared = false;                       // the earlier of two compared: dashed
};

// A point's rate in MB/s: what was written since the point before (or the start) over the time
// it took; none where no time passed.
std::optional<double> SustainedPointRate(const engine::SustainedPoint& point,
                                         const engine::SustainedPoint& before);

class SustainedChart final : public QWidget {
  Q_OBJECT

 public:
  explicit SustainedChart(QWidget* parent = nullptr);

  void SetSeries(std::vector<SustainedSeries> series);
  const std::vector<SustainedSeries>& Series() const { return series_; }
  // The x axis reaches at least this far (the cap, while a write goes on); 0 for the series' end.
  void SetBytesSpan(std::int64_t bytes);
  // What an empty chart says: that a live write has nothing yet, or that there is no record.
  void SetLive(bool live);

  // The chart as on screen, as an image of `size` at `scale` times its pixels (PNG, clipboard).
  QImage Render(const QSize& size, qreal scale = 1) const;

  // Where things are drawn in a picture of `size`: the x axis counts GB, the y axis MB/s.
  struct Layout {
    QRectF legend;
    QRectF plot;
    ChartAxis size;
    ChartAxis rate;
  };
  Layout LayoutFor(const QSizeF& size) const;

  // The line under a point of the widget.
  struct Hit {
    std::size_t series = 0;
    std::int64_t bytes = 0;  // where the pointer is, in bytes written
    double mbPerSecond = 0;  // the rate of the point that holds it
    QPointF at;              // the line's point under the pointer
  };
  std::optional<Hit> HitAt(QPointF position) const;
  QString HoverText(const Hit& hit) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool Dark() const;
  std::int64_t EndBytes() const;
  // Drawn in these steps, each over the ones before.
  struct Drawing;
  void RenderChart(QPainter& painter, const QSizeF& size) const;
  void DrawLegend(Drawing& drawing) const;
  void DrawAxes(Drawing& drawing) const;
  void DrawWorstWindows(Drawing& drawing) const;
  void DrawLines(Drawing& drawing) const;
  void DrawLevels(Drawing& drawing) const;
  void DrawEmptyNote(Drawing& drawing) const;
  void RenderHover(QPainter& painter, const QSizeF& size) const;
  // The levels in words, for the legend's notes and a screen reader.
  void Describe();
  void Redraw();

  std::vector<SustainedSeries> series_;
  double highest_ = 0;  // the highest rate drawn, in MB/s
  std::int64_t bytesSpan_ = 0;
  bool live_ = false;
  std::optional<Hit> hover_;
  // The chart on screen without the hover, drawn again only when something in it changed.
  QPixmap picture_;
  bool pictureValid_ = false;
};

}  // namespace ui
