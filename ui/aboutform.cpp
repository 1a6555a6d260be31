#include "ui/aboutform.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QString>

#include "toolkit/font_setup.h"
#include "toolkit/title_bar.h"
#include "ui/window_centring.h"

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setupUi(this);

  // A dialog border: a title with the close box only, and a size nobody can change.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(305, 178);
  // Under Wayland the title bar would be the toolkit's, with minimise and maximise buttons.
  toolkit::UseOwnTitleBarWhereNeeded(*this);

  // The main window's font and colour. (A .ui font cannot say "12 pixels".)
  setFont(toolkit::WindowFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  // The labels size themselves to their texts. Their designed sizes fit the original form
  // font; where the substitute font draws a text wider or taller, the label grows from its
  // designed corner rather than cut the text off. It never shrinks.
  for (QLabel* label : {ProductName, Version, Label1, Copyright}) {
    label->resize(label->size().expandedTo(label->sizeHint()));
  }

  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

int TfrmAbout::ShowModal() {
  // Centred before the first showing creates the native window, the position is the frame's:
  // moved once it exists but has no frame yet, it would be taken for the client area's, and the
  // window manager would hang the title bar above the middle. The frame's size follows once the
  // dialog is on screen, and CentreOnScreen centres it again then.
  ui::CentreOnScreen(*this);
  return exec();
}

void TfrmAbout::keyPressEvent(QKeyEvent* event) {
  // The cancel key is what QDialog would turn into reject().
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
