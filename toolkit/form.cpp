#include "toolkit/form.h"

#include <QLayout>

#include "toolkit/font_setup.h"
#include "toolkit/title_bar.h"

namespace toolkit {

TForm::TForm(QWidget* parent) : QMainWindow(parent) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // Under Wayland the title bar would be the toolkit's, with a maximise button.
  UseOwnTitleBarWhereNeeded(*this);
  setFont(WindowFont());
  // The colour of a form is the button face.
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

TForm::~TForm() = default;

sys::LRESULT TForm::WndProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) {
  return DefaultHandler(message, wParam, lParam);
}

sys::LRESULT TForm::DefaultHandler(sys::UINT, sys::WPARAM, sys::LPARAM) { return 0; }

void TForm::SetClientSize(int width, int height) {
  if (QWidget* client = centralWidget()) client->setFixedSize(width, height);
  // The layout then fixes the window at client plus menu bar, whatever the menu bar holds.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  layout()->activate();
}

void TForm::Created() {
  if (created_) return;
  created_ = true;
  FormCreate();
}

}  // namespace toolkit
