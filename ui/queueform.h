// The deep-queue window: a drive, and on its first tab the test file's size, the loops and their
// time, a preset of tests (or tests of one's own), and a grid with a line per test and a cell per
// direction, its figures in the unit chosen. Starts all tests or the chosen line's, stops, shows
// the progress and the time left, and copies the grid as text, Markdown or JSON. Not modal; the
// session runs on a thread of its own (run::QueueSession, in the measuring core), which keeps its
// own time; this window listens to it. Its second tab is the sustained write on the same drive
// (SustainedPanel).
#pragma once

#include <QPoint>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/measuring_core.h"
#include "engine/queue_presets.h"
#include "run/queue_session.h"
#include "toolkit/side_window.h"
#include "ui/queue_grid.h"
#include "wording/queue_texts.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace toolkit {
class TDriveComboBox;
}

namespace ui {

class SustainedPanel;

class QueueForm final : public toolkit::SideWindow {
  Q_OBJECT

 public:
  // Starts sessions on `core`, which must outlive the window; listens to them while it lives.
  explicit QueueForm(core::MeasuringCore& core, QWidget* parent = nullptr);

  // The grid as it stands.
  const std::vector<QueueLine>& Lines() const { return lines_; }
  wording::QueueUnit Unit() const;
  // The preset chosen; none for カスタム.
  std::optional<engine::QueuePreset> Preset() const;

  // Copies the grid to the clipboard in that form.
  enum class CopyForm { Text, Markdown, Json };
  void Copy(CopyForm form) const;

 private:
  void BuildControls();
  QGroupBox* BuildSettings();
  void BuildRunSettings(QGroupBox* settings);
  void BuildTestSettings(QGroupBox* settings);
  void LayOutSettings(QGridLayout& layout, QGroupBox* settings);
  QGroupBox* BuildCustomEditor();
  void BuildCustomControls(QGroupBox* custom);
  void LayOutCustomEditor(QHBoxLayout& layout, QGroupBox* custom);
  void BuildResultsTable();
  void BuildCopyActions();
  void BuildProgress();
  void BuildButtons();
  QHBoxLayout* LayOutButtons();
  void ConnectControls();
  void ChoosePreset();
  void ShowCustomEditor();
  void ApplyCustomEditor();
  void AddCustomLine();
  void RemoveCustomLine();
  void StartAll();
  void StartOne();
  void Start(const std::vector<std::pair<std::size_t, QueueColumn>>& cells);
  void ShowProgress(const run::QueueSessionProgress& progress);
  void TestEnded(const run::QueueSessionTest& test);
  std::optional<history::QueueRecord> RecordOf(const run::QueueSessionTest& test) const;
  void Ended(const run::QueueSessionEnd& end);
  void ShowGrid();
  // One result cell as it stands: its figure, or what it waits for; a cell of an earlier session
  // than the latest dimmed and said to be one.
  void ShowCell(QTableWidgetItem& item, std::size_t line, QueueColumn column,
                wording::QueueUnit unit);
  // Under the grid: why cells of the latest session did not run on the best engine, and loops too
  // short to trust.
  void ShowNotes();
  // A tooltip open over a cell shows the cell's text as it is now.
  void FollowOpenToolTip();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void EnableControls();
  bool Mixed() const;
  std::vector<QueueColumn> Columns() const;

  core::MeasuringCore& core_;
  run::QueueSession& session_;
  std::vector<QueueLine> lines_;
  // What the running session measures, in order: the line and column of each of its tests.
  std::vector<std::pair<std::size_t, QueueColumn>> placed_;
  std::string runningDrive_;  // as the picker showed it when the session started
  // The latest session started from this window (counted from 1; 0 before the first), when it
  // started, and the index into placed_ of the test it measures now, while it runs.
  std::uint64_t sessionNumber_ = 0;
  std::int64_t sessionStartedUnixMs_ = 0;
  // What the running session's records carry: its run, the program and machine, and the drive.
  std::string sessionRunId_;
  history::Provenance sessionProvenance_;
  drives::Drive sessionDrive_;
  std::optional<std::string> zfsVersion_;
  std::optional<std::size_t> measuring_;
  // The cell whose tooltip was last asked for, and where: a tooltip left open follows it.
  std::optional<std::pair<int, int>> toolTipCell_;
  QPoint toolTipAt_;

  toolkit::TDriveComboBox* cboDrive_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  SustainedPanel* sustained_ = nullptr;
  QComboBox* cboFileSize_ = nullptr;
  QSpinBox* spnLoops_ = nullptr;
  QDoubleSpinBox* spnSeconds_ = nullptr;
  QComboBox* cboPreset_ = nullptr;
  QCheckBox* chkMixed_ = nullptr;
  QSpinBox* spnReadShare_ = nullptr;
  QComboBox* cboOrder_ = nullptr;
  QComboBox* cboBlockSize_ = nullptr;
  QSpinBox* spnDepth_ = nullptr;
  QSpinBox* spnThreads_ = nullptr;
  QPushButton* cmdAddTest_ = nullptr;
  QPushButton* cmdRemoveTest_ = nullptr;
  QComboBox* cboUnit_ = nullptr;
  QTableWidget* tblResults_ = nullptr;
  QPushButton* cmdStartAll_ = nullptr;
  QPushButton* cmdStartOne_ = nullptr;
  QPushButton* cmdStop_ = nullptr;
  QPushButton* cmdCopy_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
  QProgressBar* prgProgress_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QLabel* lblNotes_ = nullptr;
  QAction* actCopyText_ = nullptr;
  QAction* actCopyMarkdown_ = nullptr;
  QAction* actCopyJson_ = nullptr;
  bool editing_ = false;  // the custom editor is being filled from a line
  // Last: ends first, so the session tells nothing to a window half gone.
  core::Listening listening_;
};

}  // namespace ui
