// The speed of a deep-queue test loop by loop: a bar per loop (MB/s, 1 MB = 10^6 bytes) and the
// loops' median rate as a line across, so a reader sees at a glance how far the loops spread; two
// records of a test side by side, the earlier one's bars hatched. Drawn with QPainter, the same on
// screen and into an image; text from a drive is drawn as plain text. And a small window of its
// own that shows it.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <string>
#include <vector>

#include "toolkit/side_window.h"

class QPainter;
class QPushButton;

namespace ui {

struct QueueChartSeries {
  std::string label;               // its legend entry, UTF-8
  std::vector<double> loopRates;   // bytes per second, loop by loop
  double median = 0;               // the loops' median, bytes per second
  bool compared = false;           // the earlier of two: hatched
};

class QueueLoopChart final : public QWidget {
  Q_OBJECT

 public:
  explicit QueueLoopChart(QWidget* parent = nullptr);

  void SetSeries(std::vector<QueueChartSeries> series);
  const std::vector<QueueChartSeries>& Series() const { return series_; }

  void Render(QPainter& painter, const QSizeF& size) const;
  QImage ToImage(qreal scale = 2) const;

  QSize sizeHint() const override { return {640, 360}; }
  QSize minimumSizeHint() const override { return {360, 220}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QueueChartSeries> series_;
};

class QueueChartWindow final : public toolkit::SideWindow {
  Q_OBJECT

 public:
  explicit QueueChartWindow(QWidget* parent = nullptr);
  void ShowSeries(std::vector<QueueChartSeries> series);
  QueueLoopChart* Chart() const { return chart_; }

 private:
  QueueLoopChart* chart_;
  QPushButton* close_;
};

}  // namespace ui
