// The strip below the main window's client area: one line of status text, a note from the run
// history (how the last rows compare with their previous runs, or that the history could not be
// written), the stop button and the history button.
// While a run goes on it asks about four times a second to be refreshed; otherwise it keeps no
// timer running and draws nothing by itself.
#pragma once

#include <QStatusBar>
#include <QTimer>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace ui {

class StatusStrip final : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kHeight = 24;
  static constexpr int kRefreshMs = 250;

  explicit StatusStrip(QWidget* parent = nullptr);

  // Runs the refresh timer and enables the stop button while `running`, and hides the history
  // button meanwhile (its room goes to the progress); the other way round otherwise.
  void SetRunning(bool running);
  bool Refreshing() const { return refresh_.isActive(); }

  // Shows `text` (UTF-8) unless it is shown already.
  void ShowText(const std::string& text);
  // Shows the first of `texts` that fits the strip whole, else the last.
  void ShowFirstFitting(const std::vector<std::string>& texts);
  QString Text() const;

  QPushButton* StopButton() const { return cmdStop_; }
  QPushButton* HistoryButton() const { return cmdHistory_; }
  QPushButton* ChartButton() const { return cmdChart_; }

  // Shows the history's note (UTF-8; empty hides it), elided to the room it has; the whole text
  // is its tooltip.
  void ShowHistoryNote(const std::string& text);
  QString HistoryNote() const;

 signals:
  // Time to show the run's state again.
  void RefreshDue();
  // The stop button was pressed.
  void StopClicked();
  // The history button was pressed.
  void HistoryClicked();
  // The chart button was pressed.
  void ChartClicked();

 private:
  QLabel* text_;
  QLabel* note_;
  QString noteText_;
  QPushButton* cmdStop_;
  QPushButton* cmdHistory_;
  QPushButton* cmdChart_;
  QTimer refresh_;
};

}  // namespace ui
