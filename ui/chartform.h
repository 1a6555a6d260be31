// The chart window: how each row's speed moved through its phases, live while a run goes on or
// afterwards from records (two runs overlaid to compare a drive with itself), with saving as PNG
// or SVG and copying as an image. Not modal: runs go on while it is open.
#pragma once

#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "run/speed_sampler.h"
#include "toolkit/side_window.h"
#include "ui/chart_table.h"
#include "ui/speed_chart.h"
#include "ui_chartform.h"

namespace toolkit {
class FileDialog;
}

// The controls (Chart, tblSpeeds, cmdSavePng, cmdSaveSvg, cmdCopyImage, cmdCloseChart) come from
// chartform.ui and are members by their names. The table below the chart says in words what the
// chart draws, for a screen reader and the keyboard (the chart itself takes no focus).
class TfrmChart final : public toolkit::SideWindow, public Ui::TfrmChart {
  Q_OBJECT

 public:
  // As often as the status strip refreshes.
  static constexpr int kRefreshMs = 250;

  // What the window shows of a live row beyond its series.
  struct LiveRowFacts {
    std::string label;  // its legend entry
    // The list's figures of the phases it has reported; none while it runs.
    std::map<engine::WorkerPhase, double> listed;
  };
  using SnapshotSource = std::function<run::SpeedSnapshot()>;
  using DescribeRow = std::function<LiveRowFacts(int number)>;

  explicit TfrmChart(QWidget* parent = nullptr);

  // Follows the run: asks `snapshot` every kRefreshMs while any of its rows runs (redrawing only
  // when it changed), once more after the last has ended, then stops asking. Call again when a
  // new run begins while the window is open.
  void FollowRun(SnapshotSource snapshot, DescribeRow describe);
  // Shows finished rows; stops following a run.
  void ShowRows(std::vector<ui::ChartRow> rows);
  bool Following() const { return refresh_.isActive(); }
  // Looks at the run now.
  void Refresh();

 signals:
  // A picture's save has ended, a failed one once its box has been answered.
  void PictureSaved(bool saved);

 private:
  // Asks for a file and saves the chart there, off the GUI thread; one save at a time.
  void SavePicture(bool svg);
  // The chart shows these rows, and the table their lines.
  void Show(std::vector<ui::ChartRow> rows);
  // The table as tall as its lines, up to a run of four rows of two phases.
  void FitTableHeight();

  SnapshotSource snapshot_;
  DescribeRow describe_;
  std::uint64_t shownVersion_ = 0;
  bool shownAny_ = false;
  ui::ChartTableModel lines_;
  QTimer refresh_;
  toolkit::FileDialog* saveDialog_ = nullptr;  // made at the first save, kept for its folder
  bool saving_ = false;                         // from the dialog to the save's outcome
};
