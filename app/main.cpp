// Start-up: the application object, the title, the window font, the main window and the hidden
// About dialog, then the message loop.
#include <memory>

#include "platform/qt/application.h"
#include "platform/qt/font_setup.h"
#include "platform/qt/form.h"
#include "ui/aboutform.h"
#include "ui/mainform.h"

int main(int argc, char** argv) {
  platform::Application application(argc, argv);
  try {
    application.Initialize();
    application.SetTitle(QStringLiteral("Korvalo"));
    platform::RegisterFontSubstitutes();

    const std::unique_ptr<TfrmMain> mainForm = platform::CreateForm<TfrmMain>();
    frmMain = mainForm.get();
    const auto aboutForm = std::make_unique<TfrmAbout>(mainForm.get());
    frmAbout = aboutForm.get();

    mainForm->show();
    application.Run();
    frmAbout = nullptr;
    frmMain = nullptr;
  } catch (...) {
    platform::ShowCurrentException();
  }
  return 0;
}
