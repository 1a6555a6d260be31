// The About dialog: product name, version and notice, closed with its OK button.
#pragma once

#include <QDialog>

#include "ui_aboutform.h"

class QKeyEvent;

// The controls (Panel1, ProductName, Version, Label1, Copyright, OKButton) come from the
// window description aboutform.ui and are members by their names.
class TfrmAbout : public QDialog, public Ui::TfrmAbout {
  Q_OBJECT

 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  // Centres the dialog on the screen, then shows it modally until OKButton (QDialog::Accepted)
  // or the close box (QDialog::Rejected) ends it. Callable again for every showing.
  int ShowModal();

 protected:
  // Escape does nothing; every other key behaves as in any dialog (Enter presses OK).
  void keyPressEvent(QKeyEvent* event) override;
};

// Created hidden at start-up, after the main window, and reused for every showing.
extern TfrmAbout* frmAbout;
