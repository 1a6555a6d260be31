// The speed chart: MB/s against time for each row, drawn with QPainter (Qt's own chart modules
// are offered under the GPL only). One colour per row, the compared record's rows dashed; a legend
// naming each row, its drive and settings, with its notes (a write's cliff, the disk's
// temperature); a lane per row naming its phases, whose boundaries run down the plot; each phase's
// average as a dotted line at the figure the list shows; ticks in MB/s and in seconds or minutes.
// Hovering shows the time, MB/s and phase under the pointer. Drawn the same on screen, into a PNG
// (at twice the size, for sharp pictures on dense screens), into an SVG and onto the clipboard.
// Its colours follow the palette, so it reads in a dark theme too.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "run/speed_series.h"
#include "ui/chart_axes.h"

class QPainter;

namespace ui {

struct LineStyle;

// One row's line: a row of the run going on, or of a record.
struct ChartRow {
  int number = 1;     // 1 to 4: its colour
  std::string label;  // its legend entry (wording::ChartRowLabel), UTF-8
  run::RowSpeed speed;
  // Where its first phase begins on the chart's time axis, in seconds.
  double startSeconds = 0;
  // The figure the list shows for a phase, in MB/s: its average line. A phase without one (still
  // running) shows its series' average so far.
  std::map<engine::WorkerPhase, double> listed;
  // The earlier of two records compared: drawn dashed.
  bool compared = false;
  // Lines below its legend entry (wording::SpeedNotes), UTF-8.
  std::vector<std::string> notes;
};

// The figure a phase's average line is drawn at: the list's, else the series' average so far.
double PhaseAverage(const ChartRow& row, const run::PhaseSpeed& phase);
// The cliff the chart marks in a phase: a write's only (where a drive's cache fills), as the row's
// speed judged it.
std::optional<run::SpeedCliff> PhaseCliff(const ChartRow& row, const run::PhaseSpeed& phase);

class SpeedChart final : public QWidget {
  Q_OBJECT

 public:
  explicit SpeedChart(QWidget* parent = nullptr);

  void SetRows(std::vector<ChartRow> rows);
  const std::vector<ChartRow>& Rows() const { return rows_; }
  // The time axis reaches at least this far (a live run's time so far); 0 for the rows' own end.
  void SetTimeSpan(double seconds);
  // What an empty chart says: that a live run has nothing yet, or that there is no record.
  void SetLive(bool live);

  // Where things are drawn in a picture of `size`.
  struct Layout {
    QRectF legend;
    QRectF lanes;  // one lane per row, naming its phases
    QRectF plot;
    ChartAxis time;
    ChartAxis rate;
    double laneHeight = 0;
  };
  Layout LayoutFor(const QSizeF& size) const;

  // What lies under a point of the widget: a row's line, or a phase's average line.
  struct Hit {
    std::size_t row = 0;
    engine::WorkerPhase phase = engine::WorkerPhase::Write;
    double seconds = 0;       // from the phase's start (the series' own time)
    double mbPerSecond = 0;
    bool average = false;     // the phase's average line
    QPointF at;               // the line's point under the pointer
  };
  std::optional<Hit> HitAt(QPointF position) const;
  QString HoverText(const Hit& hit) const;

  // The whole chart, for a picture of `size`; with the hover where one is shown.
  void Render(QPainter& painter, const QSizeF& size, bool withHover = false) const;
  // The chart as an image of the widget's size at `scale` times its pixels.
  QImage ToImage(qreal scale = 2) const;
  // A PNG file's bytes (at `scale`), an SVG file's bytes (text stays text); empty on failure.
  QByteArray PngBytes(qreal scale = 2) const;
  QByteArray SvgBytes() const;
  // Puts the image (at twice the size) on the clipboard.
  void CopyImage() const;

  // The colour of a row's line, on a light or a dark background.
  static QColor RowColour(int number, bool dark);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The end of the last phase of any row, in chart seconds.
  double EndSeconds() const;
  bool Dark() const;

  // A text of the chart, where and how it is drawn.
  struct PlacedText {
    QRectF rect;
    int flags = 0;
    QString text;
    QColor colour;
  };
  // The chart without the hover; its texts are drawn, or kept in `texts` where that is given.
  // Drawn in these steps, in this order, each over the ones before.
  void RenderChart(QPainter& painter, const QSizeF& size, std::vector<PlacedText>* texts) const;
  struct Drawing;
  void DrawLegend(Drawing& drawing) const;
  void DrawAxes(Drawing& drawing) const;
  // Says so where there is nothing to draw.
  void DrawEmptyNote(Drawing& drawing) const;
  void DrawLanes(Drawing& drawing) const;
  void DrawLines(Drawing& drawing) const;
  // One phase's line, its average, and its cliff where it has one.
  void DrawPhase(Drawing& drawing, const ChartRow& row, const run::PhaseSpeed& phase,
                 const LineStyle& style) const;
  // Saves the painter's state and sets it up as every drawing of the chart starts.
  void BeginDrawing(QPainter& painter) const;
  // Draws the hover over a picture of the chart.
  void RenderHover(QPainter& painter, const QSizeF& size) const;
  // The picture on screen is drawn anew.
  void Redraw();

  std::vector<ChartRow> rows_;
  // Worked out once per SetRows, not per picture: the highest rate drawn and the lowest phase
  // average (together they choose a linear or a logarithmic rate axis). A row's cliff comes with
  // its speed (run::RowSpeed::verdicts).
  double highest_ = 0;
  double lowest_ = 0;
  double timeSpan_ = 0;
  bool live_ = false;
  std::optional<Hit> hover_;
  // The chart on screen without the hover, drawn again only when something in it changed, so
  // moving the pointer over it redraws only the hover.
  QPixmap picture_;
  bool pictureValid_ = false;
};

}  // namespace ui
