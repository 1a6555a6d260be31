// The main window: four setting rows, the start button, the result list and its commands. It is
// a view of the measuring core the program builds (core::MeasuringCore): it hands the rows' owner
// the rows' settings and any worker's end message sent to the window, and shows what the owner
// reports once its views are registered with the core (ConnectViews in ui/run_views.h, which the
// program's start-up calls).
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/measuring_core.h"
#include "history/history_record.h"
#include "run/run_owner.h"
#include "toolkit/form.h"
#include "ui_mainform.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFileDialog;
class TfrmChart;
namespace toolkit {
class FileDialog;
}
namespace ui {
class QueueForm;
class StatusStrip;
class StripView;
}

// The controls (chkDisk1.., Disk1.., lstSelectBlockSize1.., lstSelectRepeat1..,
// chkRandomAccess1.., cmdexecute, cmdClearResult, cmdSaveFile, cmdClose, ResultBox, the labels,
// the menu bar MainMenu1 with its menus mnuFile and Help1 and its items mnuSaveResult, N1, Exit1,
// mnuBeginBench and About1) come from the window description mainform.ui and are members by
// their names. Construct it with toolkit::CreateForm, which fires FormCreate.
class TfrmMain : public toolkit::TForm, public Ui::TfrmMain, private run::RunListener {
  Q_OBJECT

 public:
  // The core must outlive the window.
  explicit TfrmMain(core::MeasuringCore& core, QWidget* parent = nullptr);
  ~TfrmMain() override;

  sys::LRESULT WndProc(sys::UINT message, sys::WPARAM wParam,
                            sys::LPARAM lParam) override;

  // What measures the rows this window starts and the deep-queue sessions of its deep-queue
  // window.
  core::MeasuringCore& Core() { return core_; }
  const core::MeasuringCore& Core() const { return core_; }

  void cmdexecuteClick();
  void cmdClearResultClick();
  void cmdSaveFileClick();
  void cmdCloseClick();
  void mnuSaveResultClick();
  void mnuBeginBenchClick();
  void Exit1Click();
  void About1Click();
  void chkDisk1Click();
  void chkDisk2Click();
  void chkDisk3Click();
  void chkDisk4Click();
  // The strip's stop button: every running worker stops at its next transfer.
  void cmdStopClick();
  // The strip's chart button: the chart window, following the run going on or showing the last.
  void cmdChartClick();
  // The chart window, once opened; nullptr before.
  TfrmChart* ChartWindow() const { return chart_; }
  // The strip's deep-queue button: the deep-queue window.
  void cmdQueueClick();
  // The deep-queue window, once opened; nullptr before.
  ui::QueueForm* QueueWindow() const { return queueForm_; }

  // The strip below the client area, with the run's state and the stop button.
  ui::StatusStrip* RunStatusStrip() const { return strip_; }
  // What the strip shows of the run and the deep-queue session, to be registered with them.
  ui::StripView& RunStripView() { return *stripView_; }
  // The window's own view of its run (the result list, the chart, the busy cursor), to be
  // registered with it before any other view that reads the list.
  run::RunListener& RunView() { return *this; }
  // The run going on or last ended.
  const run::RunWatch& RunStatus() const { return run_.Watch(); }

  // Appends lines that belong to no report to the result list; they are saved like every other
  // line. New lines, these and reports alike, are scrolled into view (the first of them at the
  // top, as far as the list scrolls) when the list showed its end, or when they report a run
  // started from this window and the user has not scrolled up since the list last followed its
  // new lines; a user reading further up keeps the view and the selection.
  void AppendLines(const QStringList& lines);

  // The list's rows (0-based) that show the report of run record `record`.
  std::vector<int> ListedRowsOf(std::uint64_t record) const;
  // Where the list's copy commands get the history's records of its reports (by run record id);
  // without one they are made from the run's records alone.
  using RecordSource =
      std::function<std::vector<history::HistoryRecord>(const std::vector<std::uint64_t>&)>;
  void SetRecordSource(RecordSource source) { recordSource_ = std::move(source); }
  // The result list's copy commands (result_list_commands.cpp): the chosen lines or all of them
  // as shown, or the chosen reports' records as a Markdown table, CSV or JSON Lines; each put on
  // the clipboard as UTF-8 text.
  enum class CopyForm { ChosenLines, AllLines, Markdown, Csv, Json };
  QString CopyText(CopyForm form) const;
  void CopyToClipboard(CopyForm form) const;

 protected:
  void FormCreate() override;
  // The close box and every other way of closing the window end the program.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Row {
    QCheckBox* check;
    toolkit::TDriveComboBox* drive;
    QComboBox* blockSize;
    QComboBox* repeat;
    QCheckBox* random;
  };
  // A line of the result list: its text (UTF-8), made from the record it reports (0 for none).
  struct ListedLine {
    std::string text;
    std::uint64_t record = 0;
  };
  static constexpr int kRows = run::RunOwner::kRows;

  const Row& RowOf(int number) const { return rows_[static_cast<std::size_t>(number - 1)]; }
  void EnableRow(int number);
  // What the run's owner tells.
  void RunBegan() override;
  void RowReported(const run::RunRecord& record) override;
  void RowEnded(int number, run::RowEnd how, bool runEnded) override;

  void AppendListed(const std::vector<ListedLine>& lines);
  // Points the chart window at the run going on (or the last).
  void FollowRunInChart();
  // The texts of the list's first `lines` lines.
  std::vector<std::string> ListedTexts(int lines) const;
  // Ctrl+A, Ctrl+C and the context menu of the result list (result_list_commands.cpp).
  void InstallResultListCommands();
  // The run records of the chosen lines' reports, in list order, each once.
  std::vector<std::uint64_t> ChosenRecords() const;

  std::array<Row, kRows> rows_;
  core::MeasuringCore& core_;
  run::RunOwner& run_;
  // What the result list shows, line by line; saving and copying read this, not the widget.
  std::vector<ListedLine> listed_;

  // The save dialog, built at the first save and kept for the rest of the session, so it offers
  // the last chosen file again.
  toolkit::FileDialog* SaveDialog = nullptr;
  QString lastSavedFile_;
  // A save is under way: it may wait on its drive while the window goes on.
  bool saving_ = false;
  // The window has closed: what a waiting save learns afterwards is no longer shown.
  bool closing_ = false;

  ui::StatusStrip* strip_ = nullptr;
  std::unique_ptr<ui::StripView> stripView_;
  RecordSource recordSource_;
  TfrmChart* chart_ = nullptr;
  ui::QueueForm* queueForm_ = nullptr;
  // The ids of the records of the run going on or last ended, by row.
  std::map<int, std::uint64_t> runRecords_;
  // The run going on was started from this window: its reports come into view.
  bool runStartedHere_ = false;
  // The user has scrolled the result list away from its end since it last followed new lines.
  bool readingAbove_ = false;
  // The window itself is moving the result list's view.
  bool movingView_ = false;
};

// The main window, created at start-up.
extern TfrmMain* frmMain;
