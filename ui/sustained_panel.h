// The deep-queue window's sustained write: one file written front to back on the window's drive,
// far beyond what a drive's fast cache holds, until a limit (by default until its speed has
// settled after a fall), then optionally a rest and a second write that shows how much of the fast
// part came back. Before it writes, it says how much it will write at most and that a flash drive
// wears, and asks; the default write first writes a few seconds to say how long it may take. While
// it runs, the live chart of its series, its stage and its time left; at its end, the levels in
// words, the average, the slowest 1 %, the recovery and how it ended, the chart keeping the levels.
// The write runs in the measuring core (run::SustainedSession); the core's history keeps its
// record. Nothing here waits on the drive: the free space is asked off the GUI thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/measuring_core.h"
#include "drives/drive_space.h"
#include "drives/drive_table.h"
#include "engine/sustained_write.h"
#include "run/sustained_session.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace ui {

class SustainedChart;

class SustainedPanel final : public QWidget {
  Q_OBJECT

 public:
  // The drive the window has chosen, with the name it shows for it; none while none is.
  struct ChosenDrive {
    drives::Drive drive;
    std::string shown;
  };
  using DriveChoice = std::function<std::optional<ChosenDrive>()>;

  // Starts writes on `core`, which must outlive the panel; listens to them while it lives.
  SustainedPanel(core::MeasuringCore& core, DriveChoice drive, QWidget* parent = nullptr);

  // What the write was asked for, by the panel's controls (the drive's folder as given).
  run::SustainedOrder OrderFor(const drives::Drive& drive) const;
  // The latest result as text, as its context menu copies it; empty before the first end.
  QString ResultText() const;
  // Asks the question before the write (open until answered); none while not asking.
  QMessageBox* Question() const { return question_; }

  // The limits a write can have, as the limit's list offers them.
  enum class Limit { UntilSteady, Size, ShareOfFree, Time };

 protected:
  // A question open as the window closes is answered キャンセル: nothing is written, and the next
  // start asks again.
  void hideEvent(QHideEvent* event) override;

 private:
  // Where a start has got to: the trial's write, the free space asked, the question open, the
  // write itself.
  enum class Step { Idle, Trial, AskingSpace, Asking, Writing };

  void BuildControls();
  void ConnectControls();
  void ShowLimitValue();
  void Start();
  void Stop();
  void TrialEnded(const run::SustainedSessionEnd& end);
  void AskSpace();
  void Ask(const std::optional<drives::DriveSpace>& space);
  void Answered(bool start);
  void Ticked(const run::SustainedSessionProgress& progress);
  void Ended(const run::SustainedSessionEnd& end);
  void ShowResult(const run::SustainedSessionEnd& end);
  void ShowLive(const run::SustainedSessionProgress& progress);
  void EnableControls();
  void SayIdle(const QString& text);
  Limit ChosenLimit() const;

  core::MeasuringCore& core_;
  run::SustainedSession& session_;
  DriveChoice drive_;
  Step step_ = Step::Idle;
  // What a start asked for, kept through its trial and question.
  run::SustainedOrder order_;
  std::string shownDrive_;
  std::optional<double> trialRate_;
  bool stopAsked_ = false;
  // The fill's series while its recovery rests and writes, drawn beside the recovery's.
  std::vector<engine::SustainedPoint> fill_;
  // The value each limit had last, so switching back finds it.
  double limitValues_[4] = {0, 100, 50, 600};
  int shownLimit_ = 0;

  QComboBox* cboBlockSize_ = nullptr;
  QSpinBox* spnDepth_ = nullptr;
  QComboBox* cboLimit_ = nullptr;
  QDoubleSpinBox* spnLimit_ = nullptr;
  QCheckBox* chkRecovery_ = nullptr;
  QSpinBox* spnRest_ = nullptr;
  QPushButton* cmdStart_ = nullptr;
  QPushButton* cmdStop_ = nullptr;
  SustainedChart* chart_ = nullptr;
  QProgressBar* prgProgress_ = nullptr;
  QLabel* lblStage_ = nullptr;
  QLabel* lblResult_ = nullptr;
  QAction* actCopy_ = nullptr;
  QMessageBox* question_ = nullptr;
  // Last: ends first, so the session tells nothing to a panel half gone.
  core::Listening listening_;
};

}  // namespace ui
