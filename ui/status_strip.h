// The strip below the main window's client area: one line of status text and the stop button.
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

  // Runs the refresh timer and enables the stop button while `running`; stops both otherwise.
  void SetRunning(bool running);
  bool Refreshing() const { return refresh_.isActive(); }

  // Shows `text` (UTF-8) unless it is shown already.
  void ShowText(const std::string& text);
  // Shows the first of `texts` that fits the strip whole, else the last.
  void ShowFirstFitting(const std::vector<std::string>& texts);
  QString Text() const;

  QPushButton* StopButton() const { return cmdStop_; }

 signals:
  // Time to show the run's state again.
  void RefreshDue();
  // The stop button was pressed.
  void StopClicked();

 private:
  QLabel* text_;
  QPushButton* cmdStop_;
  QTimer refresh_;
};

}  // namespace ui
