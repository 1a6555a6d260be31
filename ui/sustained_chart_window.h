// A sustained write's chart from the history, in a window of its own: one record's series and
// levels, with its recovery's second write beside it where it has one ("休止後の書込"); or two
// records of one drive on one chart, the earlier dashed. Below the chart, each series' figures side
// by side as text (what was written, the first fall, the rates before and after it, the average,
// the slowest 1 %), which the keyboard and a screen reader reach too. The chart is saved as PNG or
// copied as an image. Not modal: runs go on while it is open.
#pragma once

#include <QByteArray>
#include <vector>

#include "history/sustained_record_line.h"
#include "toolkit/side_window.h"
#include "ui/sustained_chart.h"

class QPushButton;
class QTableWidget;

namespace toolkit {
class FileDialog;
}

namespace ui {

class SustainedChartWindow final : public toolkit::SideWindow {
  Q_OBJECT

 public:
  explicit SustainedChartWindow(QWidget* parent = nullptr);

  // One record, or two of one drive in the order they ran.
  void ShowRecords(const std::vector<const history::SustainedRecord*>& records);

  SustainedChart* Chart() const { return chart_; }
  QTableWidget* Figures() const { return figures_; }
  // The chart as a PNG file's bytes, at twice its size on screen; empty on failure.
  QByteArray PngBytes() const;
  // Puts the chart's image on the clipboard.
  void CopyImage() const;

 signals:
  // A picture's save has ended, a failed one once its box has been answered.
  void PictureSaved(bool saved);

 private:
  // Asks for a file and saves the chart there, off the GUI thread; one save at a time.
  void SavePicture();
  void FillFigures();

  SustainedChart* chart_;
  QTableWidget* figures_;
  QPushButton* savePng_;
  QPushButton* copy_;
  QPushButton* close_;
  toolkit::FileDialog* saveDialog_ = nullptr;  // made at the first save, kept for its folder
  bool saving_ = false;
};

}  // namespace ui
