#include "app/startup.h"

#include <QGuiApplication>
#include <QString>
#include <memory>

#include "app/version.h"
#include "toolkit/after_first_paint.h"
#include "toolkit/application.h"
#include "desktop/desktop_companion.h"
#include "toolkit/ending_signals.h"
#include "toolkit/font_setup.h"
#include "toolkit/form.h"
#include "ui/aboutform.h"
#include "ui/app_icon.h"
#include "ui/mainform.h"
#include "ui/run_history.h"
#include "history/history_writer.h"
#include "system/host_facts.h"

namespace app {

int RunProgram(int argc, char** argv, const std::function<void(TfrmMain&)>& onShown) {
  platform::Application application(argc, argv);
  try {
    application.Initialize();
    // SIGTERM, SIGINT, SIGHUP and SIGQUIT close the main window as its close box does.
    const platform::EndingSignals endingSignals([] {
      if (frmMain != nullptr) frmMain->close();
    });
    application.SetTitle(QStringLiteral("Korvalo"));
    // The windows speak Japanese; so do the toolkit's own dialogs and menus in them.
    application.UseToolkitLanguage(QStringLiteral("ja"));
    QApplication::setWindowIcon(ui::ApplicationIcon(ui::kTitleBarIconSizes));
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(korvalo::kAppId.data(), static_cast<qsizetype>(korvalo::kAppId.size())));
    platform::RegisterFontSubstitutes();

    const std::unique_ptr<TfrmMain> mainForm = platform::CreateForm<TfrmMain>();
    frmMain = mainForm.get();
    const auto aboutForm = std::make_unique<TfrmAbout>(mainForm.get());
    frmAbout = aboutForm.get();
    // The desktop learns of runs: the machine stays awake, the taskbar shows the progress, and a
    // long run that ends unseen leaves a notice. Destroyed before the window, releasing all.
    desktop::DesktopCompanion desktop(mainForm.get());
    QObject::connect(mainForm.get(), &TfrmMain::RunStarted, &desktop,
                     &desktop::DesktopCompanion::OnRunStarted);
    QObject::connect(mainForm.get(), &TfrmMain::RunProgress, &desktop,
                     &desktop::DesktopCompanion::OnRunProgress);
    QObject::connect(mainForm.get(), &TfrmMain::RunEnded, &desktop,
                     &desktop::DesktopCompanion::OnRunEnded);

    // Every reported row goes into the run history in the user's data folder.
    ui::RunHistory runHistory(
        *mainForm, history::HistoryFilePath(),
        {std::string(korvalo::kFileVersion), platform::HostName(), platform::KernelRelease()});

    mainForm->show();
    // Once the window is on screen: the icon's other sizes (for task lists and larger scales),
    // and the busy cursor for the first run.
    platform::AfterFirstPaint(*mainForm, [&application] {
      QApplication::setWindowIcon(ui::ApplicationIcon());
      application.LoadBusyCursor();
    });
    if (onShown) onShown(*mainForm);
    application.Run();
    // Ended by a signal: the window has removed the work files; the process ends as killed by it.
    endingSignals.RaiseIfReceived();
    // Workers still running end with the process, here, before any destructor could race them.
    mainForm->Run().EndProcessIfWorkersRun();
    frmAbout = nullptr;
    frmMain = nullptr;
  } catch (...) {
    platform::ShowCurrentException();
  }
  return 0;
}

}  // namespace app
