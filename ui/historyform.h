// The history window: every record of the history, newest first, sortable and filtered by drive
// and settings; two records, or one and its previous run, compared side by side; chosen records
// deleted after a confirmation; records exported as CSV, Markdown or JSON Lines; and another
// Korvalo's export opened beside the history's own records. Not modal: runs go on while it is
// open. Files are read and written on threads of their own, so a home folder that stops
// answering never holds up the window; of a long file only the newest records are shown, made
// into rows on the reading thread, so the window takes them in one short step.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "toolkit/background_calls.h"
#include "toolkit/side_window.h"
#include "ui/history_table_model.h"
#include "ui_historyform.h"

class QMenu;
class TfrmChart;

namespace toolkit {
class FileDialog;
}

namespace ui {

class QueueChartWindow;
class SustainedChartWindow;

class HistoryForm final : public toolkit::SideWindow, public Ui::HistoryForm {
  Q_OBJECT

 public:
  // What the window needs of the history: its file, and a way to delete records from it (the
  // answer comes to Deleted).
  struct Access {
    std::string path;
    std::function<void(std::vector<std::string> ids)> deleteRecords;
  };
  enum class Format { Csv, Markdown, JsonLines };

  HistoryForm(Access access, QWidget* parent = nullptr);
  // Stops the reading of its files: a closed window's threads end with the line at hand.
  ~HistoryForm() override;

  // Reads the history file again, on a thread of its own.
  void Reload();
  bool Loading() const { return loading_; }
  // The answer to a deletion.
  void Deleted(std::size_t removed, int error);
  // A record this program has just added to the history.
  void RecordAdded(const history::HistoryRecord& record);
  void RecordAdded(const history::QueueRecord& record);
  void RecordAdded(const history::SustainedRecord& record);

  HistoryTableModel& Model() { return model_; }
  HistoryFilter& Filter() { return filter_; }
  // The model's entries behind the chosen rows, in the table's order.
  std::vector<int> ChosenEntries() const;
  // The model's entries of every row shown, in the table's order.
  std::vector<int> ShownEntries() const;

  void CompareChosen();
  // The chosen record's speed over time in the chart window; two chosen, overlaid.
  void ChartChosen();
  // The chart window, once opened; nullptr before.
  TfrmChart* ChartWindow() const { return chart_; }
  // The queue tests' loop chart, once opened; nullptr before.
  QueueChartWindow* QueueChart() const { return queueChart_; }
  // The sustained writes' chart, once opened; nullptr before.
  SustainedChartWindow* SustainedChart() const { return sustainedChart_; }
  void DeleteChosen();
  // Asks for a file and exports the chosen records, or all records shown, writing off the GUI
  // thread; one export at a time. A failed one is said in the strip and in a box.
  void ExportRecords(Format format, bool chosenOnly);
  // Asks for a file and opens it beside the history.
  void OpenFileClick();
  // Reads a file from elsewhere, on a thread of its own, once its drive has answered an open in
  // time; otherwise says that it cannot be read.
  void OpenFile(const QString& path);

  // Asks whether to go ahead; a message box by default, answered directly by tests.
  std::function<bool(const std::string& question)> confirm;

 signals:
  void Loaded();
  void FileOpened();
  void ExportFinished(bool ok);

 private:
  // Lays the filters and the buttons out on two lines each where the screen is too narrow for one.
  void ArrangeForScreen();
  void TakeOwn(NewestRecords newest);
  void FillFilters();
  void ShowCount();
  void ShowComparison(const history::HistoryRecord& before, const history::HistoryRecord& after);
  void ShowNoPrevious(const history::HistoryRecord& record);
  // Compares chosen records of which one at least is a queue test's.
  void CompareChosenTests(const std::vector<int>& chosen);
  // The loops of one or two chosen queue tests in the loop chart.
  void ChartChosenTests(const std::vector<int>& entries);
  void ShowTestComparison(const history::QueueRecord& before, const history::QueueRecord& after);
  // Compares chosen records of which one at least is a sustained write's: two of one drive, or one
  // and the previous write of its drive and settings, side by side here and on one chart.
  void CompareChosenSustained(std::vector<int> chosen);
  // One or two chosen sustained writes in their chart; false (said) where they cannot be shown.
  bool ChartChosenSustained(const std::vector<int>& entries);
  void ChooseFilter();
  QString NoticesText(const history::ReadOutcome& outcome) const;
  void Read(const std::string& file, const QString& name);
  // Says that a file from elsewhere cannot be read, and why.
  void OpenFailed(int error);

  Access access_;
  HistoryTableModel model_;
  HistoryFilter filter_;
  toolkit::BackgroundCalls background_;
  QMenu* exportMenu_ = nullptr;
  TfrmChart* chart_ = nullptr;
  QueueChartWindow* queueChart_ = nullptr;
  SustainedChartWindow* sustainedChart_ = nullptr;
  // Made at their first showing, kept for their folders.
  toolkit::FileDialog* exportDialog_ = nullptr;
  toolkit::FileDialog* openDialog_ = nullptr;
  bool exporting_ = false;  // from the dialog to the save's outcome
  bool opening_ = false;    // while the dialog asks
  bool loading_ = false;
  // Asked when the window goes: every file it is reading stops there.
  std::stop_source stop_;
  // What the history's own rows were read for, every drive and settings the file holds, and
  // whether the rows leave some of its records out.
  RecordMatch ownMatch_;
  FilterChoices ownChoices_;
  bool ownCut_ = false;
  QString loadNote_;
  char separator_ = '.';
};

}  // namespace ui
