// Start-up: the application object, the title, the window font and icon, the main window and
// the hidden About dialog, then the message loop.
#include <QGuiApplication>
#include <QString>
#include <memory>

#include "app/version.h"
#include "platform/qt/application.h"
#include "platform/qt/font_setup.h"
#include "platform/qt/form.h"
#include "ui/aboutform.h"
#include "ui/app_icon.h"
#include "ui/mainform.h"

int main(int argc, char** argv) {
  platform::Application application(argc, argv);
  try {
    application.Initialize();
    application.SetTitle(QStringLiteral("Korvalo"));
    QApplication::setWindowIcon(ui::ApplicationIcon());
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(korvalo::kAppId.data(), static_cast<qsizetype>(korvalo::kAppId.size())));
    platform::RegisterFontSubstitutes();

    const std::unique_ptr<TfrmMain> mainForm = platform::CreateForm<TfrmMain>();
    frmMain = mainForm.get();
    const auto aboutForm = std::make_unique<TfrmAbout>(mainForm.get());
    frmAbout = aboutForm.get();

    mainForm->show();
    application.Run();
    // Workers still running end with the process, here, before any destructor could race them.
    mainForm->EndProcessIfWorkersRun();
    frmAbout = nullptr;
    frmMain = nullptr;
  } catch (...) {
    platform::ShowCurrentException();
  }
  return 0;
}
