// The strip below the main window's client area: one line of status text, a note from the run
// history (how the last rows compare with their previous runs, or that the history could not be
// written), the stop button and the history button.
// It shows what it is told, at each tick of the run's owner while a run goes on, and draws
// nothing by itself. A run's progress keeps one form for the whole run.
#pragma once

#include <QStatusBar>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace toolkit {
class Announcement;
}

namespace ui {

class StatusStrip final : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kHeight = 24;
  // The buttons' height, and their margin from the window's right edge (the margin the window's
  // buttons keep from its left edge); they sit in the middle of the strip's height.
  static constexpr int kButtonHeight = kHeight - 6;
  static constexpr int kRightMargin = 8;

  explicit StatusStrip(QWidget* parent = nullptr);

  // Enables the stop button while `running`; disables it otherwise, when the run's form is
  // forgotten too. The other buttons stay: opening a window starts nothing.
  void SetRunning(bool running);
  bool Running() const { return running_; }
  // While no rows run, enables the stop button for a deep-queue session (or a sustained write) that
  // can still be asked to stop (the strip shows its progress, so its stop belongs beside it).
  void OfferSessionStop(bool offered);

  // Shows `text` (UTF-8) unless it is shown already.
  void ShowText(const std::string& text);
  // Chooses the form a running run's state is shown in, from the widest text each form can come
  // to for the run's rows (wording::WidestRunningTexts): the first form whose widest text fits
  // the strip, else the last. Once rows run it only ever moves to a later, shorter form (rows
  // added to a run, say), never back, so the strip's text does not change its layout from one
  // look to the next.
  void ChooseForm(const std::vector<std::string>& widest);
  // Shows the run's state given in its forms, longest first (wording::StatusTexts): the chosen
  // form, or the last where there are fewer. While rows run, a chosen form that does not fit (a
  // note took room) gives way to the next one for the rest of the run; between runs the first
  // form that fits is shown. Where none fits, the last is cut off with "…". The first, fullest
  // form is the text's tooltip (shown also when Tab reaches the text) and accessible name, and the
  // strip's accessible description (its accessible name is 状態).
  void ShowStatus(const std::vector<std::string>& texts);
  // Has a screen reader say the fullest form of the state shown now, once: at the end of a run,
  // which the description's change alone does not make it say.
  void AnnounceStatus();
  // The index of the form chosen for the run going on; 0 between runs.
  std::size_t Form() const { return form_; }
  QString Text() const;

  QPushButton* StopButton() const { return cmdStop_; }
  QPushButton* HistoryButton() const { return cmdHistory_; }
  QPushButton* ChartButton() const { return cmdChart_; }
  QPushButton* QueueButton() const { return cmdQueue_; }

  // Shows the history's note (UTF-8; empty hides it) in the room the state's text leaves, elided
  // (hidden where that is too little to read); the whole text is its tooltip.
  void ShowHistoryNote(const std::string& text);
  QString HistoryNote() const;

 signals:
  // The stop button was pressed.
  void StopClicked();
  // The history button was pressed.
  void HistoryClicked();
  // The chart button was pressed.
  void ChartClicked();
  // The deep-queue button was pressed.
  void QueueClicked();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The widest the note gets, the least it is shown in, and the gap before it while hidden.
  static constexpr int kNoteWidth = 220;
  static constexpr int kNoteLeast = 48;
  static constexpr int kNoteGap = 6;

  // The room the state's text and the note share.
  int SharedRoom() const;
  bool Fits(const QString& text) const;
  // Gives the note what the state's text leaves.
  void FitNote();
  // Lays the text out for the label's width, ahead of its painting.
  void LayOutText();
  // Looks up the fonts for the glyphs of the strip's texts, once: before any run, while memory is
  // at hand (a font library that meets a failed allocation crashes rather than failing).
  void LookUpFonts();

  QLabel* text_;
  QLabel* note_;
  QString noteText_;
  QPushButton* cmdStop_;
  QPushButton* cmdHistory_;
  QPushButton* cmdChart_;
  QPushButton* cmdQueue_;
  toolkit::Announcement* announcement_;
  bool running_ = false;
  bool fontsLookedUp_ = false;
  std::size_t form_ = 0;
};

}  // namespace ui
