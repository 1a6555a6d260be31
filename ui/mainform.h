// The main window: four setting rows, the start button, the result list and its commands.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/RunDisk.h"
#include "platform/qt/form.h"
#include "ui/run_watch.h"
#include "ui_mainform.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFileDialog;
namespace ui {
class StatusStrip;
}

// The controls (chkDisk1.., Disk1.., lstSelectBlockSize1.., lstSelectRepeat1..,
// chkRandomAccess1.., cmdexecute, cmdClearResult, cmdSaveFile, cmdClose, ResultBox, the labels,
// the menu bar MainMenu1 with its menus mnuFile and Help1 and its items mnuSaveResult, N1, Exit1,
// mnuBeginBench and About1) come from the window description mainform.ui and are members by
// their names. Construct it with platform::CreateForm, which fires FormCreate.
class TfrmMain : public platform::TForm, public Ui::TfrmMain {
  Q_OBJECT

 public:
  // Block sizes and repeat counts of the lists: a repeat list's item i gives SizeTable[i], a
  // block-size list's item i gives SizeTable[8 + i] bytes.
  static constexpr std::array<std::int32_t, 18> SizeTable = {
      128,   256,   512,   1024,   2048,   4096,   8192,    16384,   8192,
      16384, 32768, 65536, 131072, 262144, 524288, 1048576, 2097152, 4194304};

  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  platform::LRESULT WndProc(platform::UINT message, platform::WPARAM wParam,
                            platform::LPARAM lParam) override;

  // Workers started whose report has not come yet.
  std::int32_t OutstandingReports() const { return RunningCount; }

  // The drive-form work file paths of the workers that have not reported yet.
  std::vector<std::string> OutstandingWorkFiles() const;

  // For the end of the program, after the message loop has returned: while workers still run,
  // the process ends here at once (their work files were removed when the window closed), so
  // no destructor races a running worker. Returns only when no worker runs.
  void EndProcessIfWorkersRun() const;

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

  // The strip below the client area, with the run's state and the stop button.
  ui::StatusStrip* RunStatusStrip() const { return strip_; }
  // The run going on or last ended.
  const ui::RunWatch& RunStatus() const { return runWatch_; }

 signals:
  // A worker of this row has ended: its report is in the list, or it could not measure.
  void WorkerEnded(int number);
  // A start command started at least one worker while none ran.
  void RunStarted();
  // All rows of the run together, 0 to 1; at every refresh of the strip while workers run.
  void RunProgress(double fraction);
  // The run's last outstanding worker has ended: the reports it added, how long it took from
  // its start, and whether any row was stopped.
  void RunEnded(int reports, qint64 elapsedMs, bool stopped);

 protected:
  void FormCreate() override;
  // The close box and every other way of closing the window end the program.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Row {
    QCheckBox* check;
    platform::TDriveComboBox* drive;
    QComboBox* blockSize;
    QComboBox* repeat;
    QCheckBox* random;
  };
  static constexpr int kRows = 4;

  const Row& RowOf(int number) const { return rows_[static_cast<std::size_t>(number - 1)]; }
  void EnableRow(int number);
  // Handles WM_BENCHEND: appends the worker's fifteen report lines and deletes its work file.
  void BenchEnd(int number);
  // Handles WM_BENCHABORTED: the worker ended without a record; only counts it as ended.
  void BenchAborted(int number);
  // Handles WM_BENCHSTOPPED: the worker stopped on request; its work file goes, no lines come.
  void BenchStopped(int number);
  // Removes row `number`'s work file after its worker's last message, if it is the worker's own.
  void DeleteWorkFile(int number) const;
  // Row `number`'s worker has ended, whether it reported or not.
  void WorkerDone(int number);
  void AppendLines(const QStringList& lines);
  // Reads every running worker's progress and shows the run's state in the strip.
  void RefreshRunStatus();
  // Removes the work files of the workers that have not reported and keeps any worker from
  // opening its file again; the workers themselves end with the process.
  void AbandonWorkFiles() const;

  std::array<Row, kRows> rows_;

  // Slot N holds the worker most recently started for row N (slot 0 unused). A slot is replaced
  // only after its worker has sent its last message, so the record a report reads is always
  // that of the worker that sent it, and no worker is destroyed while it may still touch itself.
  std::array<std::unique_ptr<engine::TRunDisk>, kRows + 1> RunDisks;
  // Whether the worker in slot N has still to send its last message.
  std::array<bool, kRows + 1> Outstanding{};
  // The number of workers of every start whose last message is outstanding; the busy cursor
  // stays while it is above 0.
  std::int32_t RunningCount = 0;

  // The save dialog, built at the first save and kept for the rest of the session, so it offers
  // the last chosen file again.
  QFileDialog* SaveDialog = nullptr;
  QString lastSavedFile_;

  ui::StatusStrip* strip_ = nullptr;
  ui::RunWatch runWatch_;
  QElapsedTimer clock_;  // steady milliseconds for the run's times
};

// The main window, created at start-up.
extern TfrmMain* frmMain;
